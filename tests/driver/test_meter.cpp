// The multimeter: configuration commands and which range goes out, and readings scaled by
// the unit prefix after the number.
#include <gtest/gtest.h>

#include <string>

#include "config_bench.h"

namespace {

using qvtest::Bench;
using qvtest::Link;
using qvtest::Refusal;

// Checks the text sent when the multimeter is configured and the scaling of its readings.
// Configuration cases go through configure() and compare the whole command sequence, ending with
// *ESR? on success. Reading cases script one reply to MEAS:DMM?, then compare the stored number,
// and mostly the traffic too. The Meter fixture gives each test a new Bench; the last test builds
// one over Link::Loop, where a reply can end right after its last digit.
const std::string esr = "*ESR?\r";

class Meter : public ::testing::Test {
protected:
    Bench bench;
};

// ---- dvQV4200_Meterconfig ------------------------------------------------------------

ViStatus configure(ViSession vi, ViInt16 input, ViInt16 function, ViInt16 coupling,
                   ViBoolean autoRange, ViInt16 volt, ViInt16 ohm, ViInt16 capa) {
    // The session counts as parameter 1, so input is parameter 2 and capa is parameter 8. The
    // statuses in the table below follow that count.
    return dvQV4200_Meterconfig(vi, input, function, coupling, autoRange, volt, ohm, capa);
}

TEST_F(Meter, ConfigRefusesEveryRangeWhateverTheFunction) {
    // Inputs run from 1 to 4, functions from 0 to 5, couplings from 0 to 2, volt ranges from 0 to
    // 4 and the other two ranges from 0 to 6. The last case sets every earlier argument to its
    // upper limit, so it also shows that those limits pass. Where several arguments are wrong, the
    // first one decides.
    const Refusal cases[] = {
        {"input 0", [](ViSession vi) { return configure(vi, 0, 0, 0, 0, 0, 0, 0); },
         VI_ERROR_PARAMETER2},
        {"input 5 before everything else",
         [](ViSession vi) { return configure(vi, 5, 6, 3, 2, 5, 7, 7); }, VI_ERROR_PARAMETER2},
        {"function 6", [](ViSession vi) { return configure(vi, 1, 6, 0, 0, 0, 0, 0); },
         VI_ERROR_PARAMETER3},
        {"coupling 3", [](ViSession vi) { return configure(vi, 1, 0, 3, 0, 0, 0, 0); },
         VI_ERROR_PARAMETER4},
        {"auto range 2", [](ViSession vi) { return configure(vi, 1, 0, 0, 2, 0, 0, 0); },
         VI_ERROR_PARAMETER5},
        {"volt range 5", [](ViSession vi) { return configure(vi, 1, 0, 0, 0, 5, 0, 0); },
         VI_ERROR_PARAMETER6},
        {"volt range -1 with resistance",
         [](ViSession vi) { return configure(vi, 1, 1, 0, 0, -1, 0, 0); }, VI_ERROR_PARAMETER6},
        {"ohm range 7", [](ViSession vi) { return configure(vi, 1, 1, 0, 0, 0, 7, 0); },
         VI_ERROR_PARAMETER7},
        {"capa range 7 with volts and auto ranging",
         [](ViSession vi) { return configure(vi, 1, 0, 0, 1, 0, 0, 7); }, VI_ERROR_PARAMETER8},
        {"capa range -1", [](ViSession vi) { return configure(vi, 4, 5, 2, 1, 4, 6, -1); },
         VI_ERROR_PARAMETER8},
    };
    qvtest::expectRefusedSilently(bench, cases);
}

TEST_F(Meter, ConfigSendsTheRangeOfTheFunctionOnlyWithFixedRanging) {
    struct Case {
        const char* what;
        ViInt16 input, function, coupling;
        ViBoolean autoRange;
        ViInt16 volt, ohm, capa;
        const char* expected;
    };
    // The function picks which of the three range arguments is used, and the others only have to
    // be valid. Volt range 1 on input 2 gives RANG2:VOLT 4.00, while ohm range 2 on input 3 gives
    // RANG:OHM 8.0E+3 without the 3. With automatic ranging the sequence ends at RANG2:AUTO 1,
    // since no fixed range applies.
    const Case cases[] = {
        {"volts, fixed", 2, 0, 1, 0, 1, 6, 6,
         "FUNC VOLT\rINP2:DMM:COUP DC\rRANG2:AUTO 0\rRANG2:VOLT 4.00\r"},
        {"volts, automatic", 2, 0, 1, 1, 1, 6, 6, "FUNC VOLT\rINP2:DMM:COUP DC\rRANG2:AUTO 1\r"},
        {"resistance: no input number", 3, 1, 0, 0, 4, 2, 0,
         "FUNC RES\rINP3:DMM:COUP AC\rRANG3:AUTO 0\rRANG:OHM 8.0E+3\r"},
        {"capacitance: no input number", 4, 3, 2, 0, 0, 0, 0,
         "FUNC CAPA\rINP4:DMM:COUP ACDC\rRANG4:AUTO 0\rRANG:CAPA 5.00E-9\r"},
        {"continuity has no range", 1, 2, 1, 0, 4, 6, 6,
         "FUNC CONT\rINP1:DMM:COUP DC\rRANG1:AUTO 0\r"},
        {"diode has no range", 1, 4, 1, 0, 4, 6, 6, "FUNC DIOD\rINP1:DMM:COUP DC\rRANG1:AUTO 0\r"},
        {"PT100 has no range", 1, 5, 1, 0, 4, 6, 6, "FUNC PT100\rINP1:DMM:COUP DC\rRANG1:AUTO 0\r"},
    };
    qvtest::passStatusChecks(bench.inst);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(configure(bench.vi, c.input, c.function, c.coupling, c.autoRange, c.volt, c.ohm,
                            c.capa),
                  VI_SUCCESS);
        EXPECT_EQ(bench.sent(), c.expected + esr);
    }
}

// The ranges go out as the instrument's texts, 400E-3 and not 0.4.
TEST_F(Meter, RangeKeywords) {
    // The index is the range number passed to the call, so the order of each table matters.
    const char* volts[] = {"400E-3", "4.00", "40.0", "400", "800"};
    const char* ohms[] = {"80.0", "800", "8.0E+3", "80.0E+3", "800E+3", "8.0E+6", "32.0E+6"};
    const char* farads[] = {"5.00E-9", "50E-9", "500E-9", "5.00E-6", "50E-6", "500E-6", "5.00E-3"};
    // Shared by all the calls below, since each uses input 1, coupling 0 and fixed ranging.
    const std::string head = "INP1:DMM:COUP AC\rRANG1:AUTO 0\r";
    qvtest::passStatusChecks(bench.inst);
    for (ViInt16 range = 0; range < 7; ++range) {
        SCOPED_TRACE(range);
        // Volts have five ranges and the other two have seven. Without this guard, ranges 5 and 6
        // would be refused by the driver and would index past the end of volts.
        if (range < 5) {
            EXPECT_EQ(configure(bench.vi, 1, 0, 0, 0, range, 0, 0), VI_SUCCESS);
            EXPECT_EQ(bench.sent(),
                      "FUNC VOLT\r" + head + "RANG1:VOLT " + volts[range] + "\r" + esr);
        }
        EXPECT_EQ(configure(bench.vi, 1, 1, 0, 0, 0, range, 0), VI_SUCCESS);
        EXPECT_EQ(bench.sent(), "FUNC RES\r" + head + "RANG:OHM " + ohms[range] + "\r" + esr);
        EXPECT_EQ(configure(bench.vi, 1, 3, 0, 0, 0, 0, range), VI_SUCCESS);
        EXPECT_EQ(bench.sent(), "FUNC CAPA\r" + head + "RANG:CAPA " + farads[range] + "\r" + esr);
    }
}

// ---- dvQV4200_readMeterMeas ----------------------------------------------------------

TEST_F(Meter, ReadingRefusesAnInputBeforeSending) {
    // Inputs are numbered from 1, as on the wire: input 3 asks for INT3. This differs from the
    // trace references, where 0 stands for INT1.
    const Refusal cases[] = {
        {"input 0",
         [](ViSession vi) {
             double reading = 0;
             return dvQV4200_readMeterMeas(vi, 0, &reading);
         },
         VI_ERROR_PARAMETER2},
        {"input 5",
         [](ViSession vi) {
             double reading = 0;
             return dvQV4200_readMeterMeas(vi, 5, &reading);
         },
         VI_ERROR_PARAMETER2},
    };
    qvtest::expectRefusedSilently(bench, cases);
}

// The byte after the number, matched exactly: the micro sign is 0xB5, and case matters.
TEST_F(Meter, ReadingIsScaledByItsUnitPrefix) {
    struct Case {
        std::string reply;
        double expected;
    };
    // Only the first byte after the number counts: 12.5mV is 12.5 times 0.001, while the V of
    // 230.1V is no prefix and changes nothing. The characters u, K and n leave the number as it
    // is. The micro sign and the F are separate literals because a hex escape takes in every hex
    // digit that follows, and F is one.
    const Case cases[] = {
        {"12.5mV\r", 0.0125},
        {"4.70k\r", 4700},
        {"230.1V\r", 230.1},
        {"1.5\xB5"
         "F\r",
         1.5e-6},
        {"1.5uF\r", 1.5},
        {"2M\r", 2e6},
        {"2K\r", 2},
        {"3G\r", 3e9},
        {"4p\r", 4e-12},
        {"-0.75\r", -0.75},
        {"6n\r", 6},
    };
    qvtest::passStatusChecks(bench.inst);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Good for one use, so the next pass gets its own reply and not this one again.
        bench.inst.on("MEAS:DMM? INT3\r", c.reply, 1);
        double reading = 0;
        EXPECT_EQ(dvQV4200_readMeterMeas(bench.vi, 3, &reading), VI_SUCCESS);
        // Compared with a small tolerance, because multiplying by a factor such as 0.001 can round
        // in the last place.
        EXPECT_DOUBLE_EQ(reading, c.expected);
        EXPECT_EQ(bench.sent(), "MEAS:DMM? INT3\r" + esr);
    }
}

TEST_F(Meter, ReadingIsScaledAlsoWhenTheStatusCheckFails) {
    bench.inst.on("MEAS:DMM? INT1\r", "12.5m\r");
    // A nonzero register makes the status check fail, yet 12.5m must already be stored as 0.0125
    // and not as the bare 12.5.
    bench.inst.on("*ESR?\r", "16\r");
    double reading = 0;
    EXPECT_EQ(dvQV4200_readMeterMeas(bench.vi, 1, &reading), DVQV4200_ERROR_INSTRUMENT_SPECIFIC);
    EXPECT_DOUBLE_EQ(reading, 0.0125);
}

// On a link whose replies end with END the number may be the whole reply: there is then
// no character to read or to scale by.
TEST(MeterOverLoop, AReplyThatEndsAfterTheNumberIsNotScaled) {
    Bench bench(Link::Loop);
    // The two replies differ by one byte. The first must not be scaled by anything beyond its end,
    // and the second shows that a prefix in the very last byte is still used: 12.5 becomes 12500.
    bench.inst.on("MEAS:DMM? INT2\r", "12.5", 1);
    bench.inst.on("MEAS:DMM? INT2\r", "12.5k", 1);
    qvtest::passStatusChecks(bench.inst);
    double reading = 0;
    EXPECT_EQ(dvQV4200_readMeterMeas(bench.vi, 2, &reading), VI_SUCCESS);
    EXPECT_EQ(reading, 12.5);
    EXPECT_EQ(dvQV4200_readMeterMeas(bench.vi, 2, &reading), VI_SUCCESS);
    EXPECT_EQ(reading, 12500);
    // The traffic is taken once for both calls, so the query and its status check appear twice.
    EXPECT_EQ(bench.sent(), "MEAS:DMM? INT2\r" + esr + "MEAS:DMM? INT2\r" + esr);
}

}  // namespace
