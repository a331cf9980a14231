// Cursors and automatic measurements: refused parameters, the command orders, the values
// read back, and replies that hold no number.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "config_bench.h"

namespace {

using qvtest::Bench;
using qvtest::Link;
using qvtest::Refusal;

// Calls the cursor and measurement functions against a scripted instrument and compares the exact
// text sent, the returned status and the values stored. A test scripts replies through bench.inst,
// makes the call, then takes the traffic with bench.sent(), which starts afresh after each look,
// so loops can check one call at a time. Calls that run through end with *ESR?, so its presence or
// absence in the expected text shows how far a call got. Refusals are tables of lambdas that must
// produce a status without traffic. The last two tests build their own Bench over Link::Loop,
// where a reply needs no line end.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Added to the expected traffic where a call must reach its closing status check, and left out
// where it must stop earlier.
const std::string esr = "*ESR?\r";

// GoogleTest builds a new fixture for each test, so replies scripted in one test cannot answer
// queries in another.
class Measure : public ::testing::Test {
protected:
    Bench bench;
};

// ---- Refused parameters --------------------------------------------------------------

struct CursorValues {
    // Each field starts with its own marker, a value that no scripted reply or difference
    // produces. A field that was never stored therefore shows, and so does a value stored in the
    // wrong place.
    double time1 = -101, time2 = -102, deltaTime = -103, time3 = -104;
    double voltage1 = -105, voltage2 = -106, deltaVoltage = -107, voltage3 = -108;
    ViStatus read(ViSession vi, ViInt16 reference) {
        // The third time comes after the time difference and the third voltage after the voltage
        // difference, so the pointers are not in plain cursor order.
        return dvQV4200_readCursors(vi, reference, &time1, &time2, &deltaTime, &time3, &voltage1,
                                    &voltage2, &deltaVoltage, &voltage3);
    }
};

ViStatus measure(ViSession vi, ViInt16 measurement, ViInt16 reference, ViInt16 secondSource) {
    double value = 0;
    return dvQV4200_readMeasurement(vi, measurement, reference, &value, secondSource);
}

// Each function refuses in its parameters' order, before anything is sent.
TEST_F(Measure, RefusesBeforeSending) {
    const Refusal cases[] = {
        {"setCursors mode 3",
         [](ViSession vi) { return dvQV4200_setCursors(vi, 3, 0, 0, 0, 0, 0); },
         VI_ERROR_PARAMETER2},
        {"setCursors mode -1",
         [](ViSession vi) { return dvQV4200_setCursors(vi, -1, 9, 9, -1, -1, -1); },
         VI_ERROR_PARAMETER2},
        {"setCursors reference 4",
         [](ViSession vi) { return dvQV4200_setCursors(vi, 0, 4, 0, 0, 0, 0); },
         VI_ERROR_PARAMETER3},
        {"setCursors autoOff 2",
         [](ViSession vi) { return dvQV4200_setCursors(vi, 0, 0, 2, 0, 0, 0); },
         VI_ERROR_PARAMETER4},
        {"setCursors position 1 above 2000 with the cursors off",
         [](ViSession vi) { return dvQV4200_setCursors(vi, 0, 0, 0, 2000.5, 0, 0); },
         VI_ERROR_PARAMETER5},
        {"setCursors position 1 below 0",
         [](ViSession vi) { return dvQV4200_setCursors(vi, 1, 0, 0, -0.001, 0, 0); },
         VI_ERROR_PARAMETER5},
        {"setCursors position 2 NaN",
         [](ViSession vi) { return dvQV4200_setCursors(vi, 2, 0, 0, 0, nan, 0); },
         VI_ERROR_PARAMETER6},
        {"setCursors position 2 before position 3",
         [](ViSession vi) { return dvQV4200_setCursors(vi, 2, 0, 0, 0, 2001, 2001); },
         VI_ERROR_PARAMETER6},
        {"readCursors reference 4", [](ViSession vi) { return CursorValues{}.read(vi, 4); },
         VI_ERROR_PARAMETER2},
        {"readCursors reference -1", [](ViSession vi) { return CursorValues{}.read(vi, -1); },
         VI_ERROR_PARAMETER2},
        {"readMeasurement measurement 19 before reference 7",
         [](ViSession vi) { return measure(vi, 19, 7, 0); }, VI_ERROR_PARAMETER2},
        {"readMeasurement measurement -1", [](ViSession vi) { return measure(vi, -1, 0, 0); },
         VI_ERROR_PARAMETER2},
        {"readMeasurement reference 4", [](ViSession vi) { return measure(vi, 0, 4, 9); },
         VI_ERROR_PARAMETER3},
        {"readMeasurement second source 4, though not a phase",
         [](ViSession vi) { return measure(vi, 0, 0, 4); }, VI_ERROR_PARAMETER4},
    };
    qvtest::expectRefusedSilently(bench, cases);
}

// ---- dvQV4200_setCursors -------------------------------------------------------------

TEST_F(Measure, SetCursorsSendsTheModeItsPositionsAndTheInverseAutoState) {
    struct Case {
        const char* what;
        ViInt16 mode, reference;
        ViBoolean autoOff;
        double p1, p2, p3;
        const char* expected;
    };
    // References count from 0 and traces from 1, so reference 1 goes out as INT2. The limits 0 and
    // 2000 are themselves accepted, and numbers go out in short form: 2000.0 becomes 2000 and 12.5
    // stays 12.5.
    const Case cases[] = {
        {"off: reference and automatic state only", 0, 1, VI_FALSE, 5, 6, 7,
         "DISP:CURS:REF INT2\rDISP:CURS:STAT OFF;PHASE:STAT OFF\rDISP:CURS:AUTO:STAT 1\r"},
        {"cursors: two positions, the third neither checked nor sent", 1, 0, VI_TRUE, 0.0, 2000.0,
         -1.0,
         "DISP:CURS:REF INT1\rDISP:CURS:STAT ON;PHASE:STAT OFF\rDISP:CURS:TIME1:POS 0\r"
         "DISP:CURS:TIME2:POS 2000\rDISP:CURS:AUTO:STAT 0\r"},
        {"cursors with a NaN third position", 1, 3, VI_FALSE, 12.5, 7.25, nan,
         "DISP:CURS:REF INT4\rDISP:CURS:STAT ON;PHASE:STAT OFF\rDISP:CURS:TIME1:POS 12.5\r"
         "DISP:CURS:TIME2:POS 7.25\rDISP:CURS:AUTO:STAT 1\r"},
        {"phase cursors: three positions", 2, 2, VI_TRUE, 100.25, 1999, 2000,
         "DISP:CURS:REF INT3\rDISP:CURS:STAT OFF;PHASE:STAT ON\rDISP:CURS:TIME1:POS 100.25\r"
         "DISP:CURS:TIME2:POS 1999\rDISP:CURS:TIME3:POS 2000\rDISP:CURS:AUTO:STAT 0\r"},
    };
    qvtest::passStatusChecks(bench.inst);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dvQV4200_setCursors(bench.vi, c.mode, c.reference, c.autoOff, c.p1, c.p2, c.p3),
                  VI_SUCCESS);
        EXPECT_EQ(bench.sent(), c.expected + esr);
    }
}

// The third position of the phase cursors is looked at only after the reference went out.
TEST_F(Measure, SetCursorsRefusesThePhasePositionAfterTheReference) {
    qvtest::passStatusChecks(bench.inst);
    // One value above the range, one below it, and NaN. Ordered comparisons with NaN are false, so
    // a check written as "below 0 or above 2000" would let it through.
    for (const double position3 : {2000.5, -1.0, nan}) {
        SCOPED_TRACE(position3);
        EXPECT_EQ(dvQV4200_setCursors(bench.vi, 2, 1, 0, 1, 2, position3), VI_ERROR_PARAMETER7);
        // The reference has already reached the instrument and is not taken back. No state,
        // position or status query follows it.
        EXPECT_EQ(bench.sent(), "DISP:CURS:REF INT2\r");
    }
}

// ---- dvQV4200_readCursors ------------------------------------------------------------

// The positions; each test answers the phase state itself, once.
void answerCursorQueries(qvtest::ScriptedInstrument& inst) {
    // The exponent form checks that the whole number is parsed: stopping at the E would give 1.5
    // and not 150.
    inst.on("DISP:CURS:TIME1:POS?\r", "1.5E+2\r");
    inst.on("DISP:CURS:TIME2:POS?\r", "120.25\r");  // left of cursor 1
    inst.on("DISP:CURS:TIME3:POS?\r", "300\r");
    inst.on("DISP:CURS:VOLT1:POS?\r", "-0.5\r");
    inst.on("DISP:CURS:VOLT2:POS?\r", "2.25\r");
    inst.on("DISP:CURS:VOLT3:POS?\r", "4\r");
    qvtest::passStatusChecks(inst);
}

// The third cursor is asked between the time and the voltage positions, and only with
// the phase cursors on; without them the caller's third values stay.
TEST_F(Measure, ReadCursorsAsksTheThirdOnlyWithPhaseCursors) {
    struct Case {
        const char* phaseState;
        ViInt16 reference;
        std::string expected;
        double time3, voltage3;
    };
    const Case cases[] = {
        {"0\r", 2,
         "DISP:CURS:REF INT3\rDISP:CURS:TIME1:POS?\rDISP:CURS:TIME2:POS?\r"
         "DISP:CURS:PHAS:STAT?\rDISP:CURS:VOLT1:POS?\rDISP:CURS:VOLT2:POS?\r" +
             esr,
         -104, -108},
        {"1\r", 0,
         "DISP:CURS:REF INT1\rDISP:CURS:TIME1:POS?\rDISP:CURS:TIME2:POS?\r"
         "DISP:CURS:PHAS:STAT?\rDISP:CURS:TIME3:POS?\rDISP:CURS:VOLT3:POS?\r"
         "DISP:CURS:VOLT1:POS?\rDISP:CURS:VOLT2:POS?\r" +
             esr,
         300, 4},
    };
    answerCursorQueries(bench.inst);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phaseState);
        bench.inst.on("DISP:CURS:PHAS:STAT?\r", c.phaseState, 1);
        CursorValues v;
        EXPECT_EQ(v.read(bench.vi, c.reference), VI_SUCCESS);
        EXPECT_EQ(bench.sent(), c.expected);
        EXPECT_EQ(v.time1, 150);
        EXPECT_EQ(v.time2, 120.25);
        EXPECT_EQ(v.deltaTime, -29.75);
        EXPECT_EQ(v.voltage1, -0.5);
        EXPECT_EQ(v.voltage2, 2.25);
        EXPECT_EQ(v.deltaVoltage, 2.75);
        EXPECT_EQ(v.time3, c.time3);
        EXPECT_EQ(v.voltage3, c.voltage3);
    }
}

// A phase state that holds no integer is a failed read: guessing "off" would leave stale
// third-cursor values looking current.
TEST_F(Measure, ReadCursorsRefusesAPhaseStateWithoutANumber) {
    answerCursorQueries(bench.inst);
    // One reply is a word and the other an empty line; neither holds a digit to parse.
    for (const char* reply : {"ON\r", "\r"}) {
        SCOPED_TRACE(reply);
        bench.inst.on("DISP:CURS:PHAS:STAT?\r", reply, 1);
        // Built anew in each pass, so the markers checked below are intact before the call.
        CursorValues v;
        EXPECT_EQ(v.read(bench.vi, 1), VI_ERROR_INSTR_INTERPRETING_RESPONSE);
        // The call stops at the phase state: no voltage is asked for and no status check is sent.
        EXPECT_EQ(bench.sent(),
                  "DISP:CURS:REF INT2\rDISP:CURS:TIME1:POS?\rDISP:CURS:TIME2:POS?\r"
                  "DISP:CURS:PHAS:STAT?\r");
        // Nothing is written, not even the positions read before the failure.
        EXPECT_EQ(v.time1, -101);
        EXPECT_EQ(v.time2, -102);
        EXPECT_EQ(v.deltaTime, -103);
        EXPECT_EQ(v.time3, -104);
        EXPECT_EQ(v.deltaVoltage, -107);
    }
}

// ---- dvQV4200_readMeasurement --------------------------------------------------------

// Each measurement's query and the trace it names; the phase names both traces.
TEST_F(Measure, MeasurementQueriesAndTheirTraces) {
    struct Case {
        ViInt16 measurement, reference, secondSource;
        const char* query;
        const char* reply;
        double value;
    };
    const Case cases[] = {
        {0, 0, 3, "DISP:CURS:REF INT1\rMEAS:MIN? INT1\r", "2.5E-3\r", 2.5e-3},
        {1, 1, 3, "DISP:CURS:REF INT2\rMEAS:MAX? INT2\r", "2.5E-3\r", 2.5e-3},
        {2, 2, 3, "DISP:CURS:REF INT3\rMEAS:PTP? INT3\r", "2.5E-3\r", 2.5e-3},
        {3, 3, 3, "DISP:CURS:REF INT4\rMEAS:LOW? INT4\r", "2.5E-3\r", 2.5e-3},
        {4, 0, 3, "DISP:CURS:REF INT1\rMEAS:HIGH? INT1\r", "2.5E-3\r", 2.5e-3},
        {5, 1, 3, "DISP:CURS:REF INT2\rMEAS:AMPL? INT2\r", "2.5E-3\r", 2.5e-3},
        {6, 2, 3, "DISP:CURS:REF INT3\rMEAS:AC? INT3\r", "2.5E-3\r", 2.5e-3},
        {7, 3, 3, "DISP:CURS:REF INT4\rMEAS:VOLT? INT4\r", "2.5E-3\r", 2.5e-3},
        {8, 0, 3, "DISP:CURS:REF INT1\rMEAS:RISE:OVER? INT1\r", "2.5E-3\r", 2.5e-3},
        {9, 1, 3, "DISP:CURS:REF INT2\rMEAS:FALL:OVER? INT2\r", "2.5E-3\r", 2.5e-3},
        {10, 2, 3, "DISP:CURS:REF INT3\rMEAS:RTIME? INT3\r", "2.5E-3\r", 2.5e-3},
        {11, 3, 3, "DISP:CURS:REF INT4\rMEAS:FTIME? INT4\r", "2.5E-3\r", 2.5e-3},
        {12, 0, 3, "DISP:CURS:REF INT1\rMEAS:PWID? INT1\r", "2.5E-3\r", 2.5e-3},
        {13, 1, 3, "DISP:CURS:REF INT2\rMEAS:NWID? INT2\r", "2.5E-3\r", 2.5e-3},
        {14, 2, 3, "DISP:CURS:REF INT3\rMEAS:PER? INT3\r", "2.5E-3\r", 2.5e-3},
        {15, 3, 3, "DISP:CURS:REF INT4\rMEAS:FREQ? INT4\r", "2.5E-3\r", 2.5e-3},
        {16, 0, 3, "DISP:CURS:REF INT1\rMEAS:PDUT? INT1\r", "2.5E-3\r", 2.5e-3},
        {17, 1, 3, "DISP:CURS:REF INT2\rMEAS:PUL:COUN? INT2\r", "2.5E-3\r", 2.5e-3},
        {18, 1, 3, "DISP:CURS:REF INT2\rMEAS:PHAS? INT2,INT4\r", "-45.5\r", -45.5},
    };
    qvtest::passStatusChecks(bench.inst);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const std::string query = std::string(c.query).substr(std::string(c.query).find("MEAS:"));
        bench.inst.on(query, c.reply, 1);
        double value = 0;
        EXPECT_EQ(
            dvQV4200_readMeasurement(bench.vi, c.measurement, c.reference, &value, c.secondSource),
            VI_SUCCESS);
        EXPECT_EQ(bench.sent(), c.query + esr);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(Measure, MeasurementWithoutANumberSkipsTheStatusCheck) {
    qvtest::passStatusChecks(bench.inst);
    for (const char* reply : {"\r", "NONE\r"}) {
        SCOPED_TRACE(reply);
        bench.inst.on("MEAS:PTP? INT1\r", reply, 1);
        // A marker that must survive: when the reply cannot be parsed, the caller's variable is
        // left alone.
        double value = 7;
        EXPECT_EQ(dvQV4200_readMeasurement(bench.vi, 2, 0, &value, 0),
                  VI_ERROR_INSTR_INTERPRETING_RESPONSE);
        EXPECT_EQ(bench.sent(), "DISP:CURS:REF INT1\rMEAS:PTP? INT1\r");
        EXPECT_EQ(value, 7);
    }
}

// The value is stored when it is parsed, before the instrument's verdict.
TEST_F(Measure, MeasurementValueIsStoredEvenWhenTheStatusCheckFails) {
    bench.inst.on("MEAS:FREQ? INT1\r", "1.25E+3\r");
    // The status reply is scripted here in place of passStatusChecks, because a nonzero register
    // is what makes the call fail after the value has been parsed.
    bench.inst.on("*ESR?\r", "32\r");
    double value = 0;
    EXPECT_EQ(dvQV4200_readMeasurement(bench.vi, 15, 0, &value, 0),
              DVQV4200_ERROR_INSTRUMENT_SPECIFIC);
    EXPECT_EQ(value, 1250);
}

// Only the bytes of this reply are parsed (replies here end with END, not with a line
// end): a short reply after a long one must not pick up the digits the long one left
// behind, and a reply that fills the whole reply buffer is parsed within it.
TEST(MeasureOverLoop, EachReplyIsParsedWithinItsOwnBytes) {
    struct Case {
        const char* what;
        ViInt16 measurement;
        const char* query;
        std::vector<std::string> replies;  // one call each
        std::vector<double> values;
    };
    const Case cases[] = {
        {"a short reply after a long one", 1, "MEAS:MAX? INT1\r", {"123456", "7"}, {123456, 7}},
        {"a reply of the whole buffer",
         0,
         "MEAS:MIN? INT1\r",
         {"-1.5" + std::string(508, ' ')},
         {-1.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench(Link::Loop);
        for (const std::string& reply : c.replies) bench.inst.on(c.query, reply, 1);
        qvtest::passStatusChecks(bench.inst);
        for (const double expected : c.values) {
            double value = 0;
            EXPECT_EQ(dvQV4200_readMeasurement(bench.vi, c.measurement, 0, &value, 0), VI_SUCCESS);
            EXPECT_EQ(value, expected);
        }
    }
}

}  // namespace
