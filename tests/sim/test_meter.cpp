// Multimeter readings: the exact answer bytes for each function, range and prefix, auto
// and fixed ranging, and a reading of every text back into base units the way a client
// does (a number, then one prefix byte).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "meter.h"
#include "input_signal.h"

namespace qvsim {
namespace {

// A steady voltage is a signal with frequency and amplitude 0 and the level in the fourth field,
// the one the sines below use for their DC part.
MeterInput dc(double volts) {
    return MeterInput{Signal{Waveshape::Dc, 0, 0, volts, 0, 1}};
}

MeterSetup autoSetup(MeterFunction f, MeterCoupling c = MeterCoupling::Dc) {
    MeterSetup s;
    s.function = f;
    s.coupling = c;
    s.autoRange = true;
    return s;
}

// One index goes into all three range fields, so the same helper serves volts, ohms and farads and
// the function decides which field counts. Indices are keyword positions: voltage 0 is the 400 mV
// range, on which 1.234 V overloads, and 3 is the 400 V range, which shows it as "1.2V".
MeterSetup fixedSetup(MeterFunction f, int range) {
    MeterSetup s = autoSetup(f);
    s.autoRange = false;
    s.voltRange = s.ohmRange = s.capaRange = range;
    return s;
}

MeterInput component(double ohms, double farads = 100e-9) {
    MeterInput in;
    in.resistance = ohms;
    in.capacitance = farads;
    return in;
}

// The number and the byte after it, scaled by the prefix bytes G M k m 0xB5 p.
double clientValue(const std::string& text) {
    // strtod takes the longest number and leaves end on the byte after it. The exponent of an
    // overload text is part of that number, so "9.91E+37Ohm" stops at 'O', while "4.700kOhm" stops
    // at 'k'.
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // Plain char may be signed, and byte 0xB5 would then be negative and never equal the case
    // label 0xB5. The cast keeps the micro prefix recognisable on every platform.
    switch (static_cast<unsigned char>(*end)) {
        case 'G':
            v *= 1e9;
            break;
        case 'M':
            v *= 1e6;
            break;
        case 'k':
            v *= 1e3;
            break;
        case 'm':
            v *= 1e-3;
            break;
        case 0xB5:
            v *= 1e-6;
            break;
        case 'p':
            v *= 1e-12;
            break;
        // Here the byte is already the unit ('V', 'O', 'F' or the degree sign), so the number is
        // in base units as it stands.
        default:
            break;
    }
    return v;
}

struct TextCase {
    const char* name;
    MeterInput input;
    MeterSetup setup;
    const char* text;
    bool overRange;
};

TEST(Meter, AnswerTexts) {
    const MeterInput sine{Signal{Waveshape::Sine, 1000, 1, 0, 0, 1}};
    // AC and DC parts add as squares: sqrt(1*1 + 1*1/2) = 1.2247, read as "1.225V". AC alone gives
    // 1/sqrt(2), "0.707V".
    const MeterInput offsetSine{Signal{Waveshape::Sine, 1000, 1, 1, 0, 1}};
    MeterInput diode;
    diode.diodeVoltage = 0.62;
    MeterInput sensor;
    sensor.temperature = -12.34;
    // Micro and degree texts are split into two literals because a hex escape takes every hex
    // digit that follows: "\xB5F" would be one oversized escape, not a byte and an 'F'. Several
    // rows sit on an edge. 0.4001 V no longer fits the 400 mV range and loses its last digit on
    // the 4 V range, giving "0.400V". -1e-6 V is -0.001 mV, which rounds to zero and must drop its
    // sign. 4700 Ohm is 0.0047 MOhm, "0.00MOhm" with two decimals, and is no overload.
    const TextCase cases[] = {
        {"DC millivolts", dc(0.25), autoSetup(MeterFunction::Voltage), "250.0mV", false},
        {"negative millivolts", dc(-0.0123), autoSetup(MeterFunction::Voltage), "-12.3mV", false},
        {"volts, 4 V range", dc(1.234), autoSetup(MeterFunction::Voltage), "1.234V", false},
        {"40 V range", dc(12.5), autoSetup(MeterFunction::Voltage), "12.50V", false},
        {"400 V range", dc(230.1), autoSetup(MeterFunction::Voltage), "230.1V", false},
        {"800 V range", dc(600), autoSetup(MeterFunction::Voltage), "600V", false},
        {"just above 400 mV", dc(0.4001), autoSetup(MeterFunction::Voltage), "0.400V", false},
        {"zero", dc(0.0), autoSetup(MeterFunction::Voltage), "0.0mV", false},
        {"tiny negative is not -0", dc(-1e-6), autoSetup(MeterFunction::Voltage), "0.0mV", false},
        {"AC of a sine", sine, autoSetup(MeterFunction::Voltage, MeterCoupling::Ac), "0.707V",
         false},
        {"AC of a small sine", MeterInput{Signal{Waveshape::Sine, 50, 0.5, 0, 0, 1}},
         autoSetup(MeterFunction::Voltage, MeterCoupling::Ac), "353.6mV", false},
        {"DC of a sine", sine, autoSetup(MeterFunction::Voltage, MeterCoupling::Dc), "0.0mV",
         false},
        {"ACDC of an offset sine", offsetSine,
         autoSetup(MeterFunction::Voltage, MeterCoupling::AcDc), "1.225V", false},
        {"ohms", component(47), autoSetup(MeterFunction::Resistance), "47.00Ohm", false},
        {"kilo-ohms", component(4700), autoSetup(MeterFunction::Resistance), "4.700kOhm", false},
        {"100 kilo-ohms", component(150e3), autoSetup(MeterFunction::Resistance), "150.0kOhm",
         false},
        {"mega-ohms", component(2.2e6), autoSetup(MeterFunction::Resistance), "2.200MOhm", false},
        {"32 MOhm range", component(15e6), autoSetup(MeterFunction::Resistance), "15.00MOhm",
         false},
        {"picofarads", component(0, 4.7e-9), autoSetup(MeterFunction::Capacitance), "4700pF",
         false},
        {"tens of nanofarads in microfarads", component(0, 22e-9),
         autoSetup(MeterFunction::Capacitance),
         "0.02200\xB5"
         "F",
         false},
        {"microfarads", component(0, 4.7e-6), autoSetup(MeterFunction::Capacitance),
         "4.700\xB5"
         "F",
         false},
        {"millifarads", component(0, 1e-3), autoSetup(MeterFunction::Capacitance), "1.000mF",
         false},
        {"continuity", component(12.3), autoSetup(MeterFunction::Continuity), "12.3Ohm", false},
        {"continuity open", component(1e9), autoSetup(MeterFunction::Continuity), "9.91E+37Ohm",
         true},
        {"diode", diode, autoSetup(MeterFunction::Diode), "0.620V", false},
        {"pt100", sensor, autoSetup(MeterFunction::Pt100),
         "-12.3\xB0"
         "C",
         false},
        {"fixed range too small", dc(1.234), fixedSetup(MeterFunction::Voltage, 0), "9.91E+37V",
         true},
        {"fixed range too small, negative", dc(-5), fixedSetup(MeterFunction::Voltage, 1),
         "9.91E+37V", true},
        {"fixed range larger than needed", dc(1.234), fixedSetup(MeterFunction::Voltage, 3), "1.2V",
         false},
        {"fixed ohm range", component(4700), fixedSetup(MeterFunction::Resistance, 1),
         "9.91E+37Ohm", true},
        {"4.7 kOhm on the 80 Ohm range", component(4700), fixedSetup(MeterFunction::Resistance, 0),
         "9.91E+37Ohm", true},
        {"4.7 kOhm on the 32 MOhm range: below its resolution", component(4700),
         fixedSetup(MeterFunction::Resistance, 6), "0.00MOhm", false},
        {"just at full scale is no overload", component(80),
         fixedSetup(MeterFunction::Resistance, 0), "80.00Ohm", false},
        {"capacitance beyond its fixed range", component(0, 1e-6),
         fixedSetup(MeterFunction::Capacitance, 0), "9.91E+37F", true},
        {"fixed capacitance range", component(0, 4.7e-9), fixedSetup(MeterFunction::Capacitance, 3),
         "0.005\xB5"
         "F",
         false},
        {"fixed range ignored by continuity", component(12.3),
         fixedSetup(MeterFunction::Continuity, 5), "12.3Ohm", false},
        {"beyond every range", dc(1000), autoSetup(MeterFunction::Voltage), "9.91E+37V", true},
        {"pt100 beyond its range",
         [] {
             MeterInput hot;
             hot.temperature = 900;
             return hot;
         }(),
         autoSetup(MeterFunction::Pt100),
         "9.91E+37\xB0"
         "C",
         true},
    };
    for (const TextCase& c : cases) {
        const MeterReading r = meterReading(c.input, c.setup);
        EXPECT_EQ(r.text, c.text) << c.name;
        EXPECT_EQ(r.overRange, c.overRange) << c.name;
        // The value must be the rounded number that the text shows, not the input: for 0.4001 V it
        // has to be 0.4, since an error of 1e-4 is far outside the tolerance of 1e-9. The
        // tolerance turns relative above 1 so that the overload number 9.91E+37 can be compared as
        // well.
        EXPECT_NEAR(clientValue(r.text), r.value, 1e-9 * std::max(1.0, std::fabs(r.value)))
            << c.name;
    }
}

TEST(Meter, MicroIsTheSingleByteB5) {
    const MeterReading r =
        meterReading(component(0, 4.7e-6), autoSetup(MeterFunction::Capacitance));
    // Five characters of "4.700", one prefix byte and 'F' make 7. A micro sign in UTF-8 takes two
    // bytes and would give 8. The assertion also guards the two index accesses that follow.
    ASSERT_EQ(r.text.size(), 7u);
    EXPECT_EQ(static_cast<unsigned char>(r.text[5]), 0xB5);
    EXPECT_EQ(r.text[6], 'F');
}

// Across every capacitance and resistance decade, a client that knows only the prefix
// bytes gets the value back to the reading's resolution: no 'n' or 'u' is ever sent.
TEST(Meter, EveryTextReadsBackInBaseUnits) {
    // A factor of 1.7 meets each decade at different digits, so both the change from picofarads to
    // microfarads and the rounding within a range are exercised.
    for (double farads = 1e-12; farads < 5e-3; farads *= 1.7) {
        const MeterReading r =
            meterReading(component(0, farads), autoSetup(MeterFunction::Capacitance));
        EXPECT_FALSE(r.overRange) << farads;
        EXPECT_EQ(r.text.find('n'), std::string::npos) << r.text;
        EXPECT_EQ(r.text.find('u'), std::string::npos) << r.text;
        // Small capacitances are shown in whole picofarads, so 1.7 pF reads "2pF" and may be off
        // by half a picofarad. That floor governs below 250 pF; above it the relative 2e-3 does.
        EXPECT_NEAR(clientValue(r.text), farads, std::max(farads * 2e-3, 0.5e-12)) << r.text;
    }
    for (double ohms = 0.5; ohms < 32e6; ohms *= 2.3) {
        const MeterReading r = meterReading(component(ohms), autoSetup(MeterFunction::Resistance));
        // The 80 Ohm range has two decimals, hence an error of up to 0.005 Ohm, which governs
        // below 5 Ohm. An overload text would read back as 9.91E+37 and fail here too.
        EXPECT_NEAR(clientValue(r.text), ohms, std::max(ohms * 1e-3, 0.005)) << r.text;
    }
    for (double volts = -799; volts < 800; volts += 13.7) {
        const MeterReading r = meterReading(dc(volts), autoSetup(MeterFunction::Voltage));
        // The 800 V range shows whole volts, so half a volt may be lost to rounding. The sweep
        // starts at -799 to cover negative readings within that range as well.
        EXPECT_NEAR(clientValue(r.text), volts, std::max(std::fabs(volts) * 1e-3, 0.5)) << r.text;
    }
}

TEST(Meter, RangeKeywordLookup) {
    // The result is the position in the table, the same index that fixedSetup takes. Lookup goes
    // by the text and not by its numeric value: "0.4" is not found although it equals "400E-3",
    // which is position 0.
    EXPECT_EQ(findKeyword(voltRangeKeywords, "400E-3"), 0);
    EXPECT_EQ(findKeyword(voltRangeKeywords, "800"), 4);
    EXPECT_EQ(findKeyword(ohmRangeKeywords, "8.0e+3"), 2);
    EXPECT_EQ(findKeyword(capaRangeKeywords, "5.00E-3"), 6);
    EXPECT_EQ(findKeyword(meterFunctionKeywords, "pt100"), 5);
    EXPECT_EQ(findKeyword(meterCouplingKeywords, "ACDC"), 2);
    EXPECT_FALSE(findKeyword(voltRangeKeywords, "0.4").has_value());
    EXPECT_FALSE(findKeyword(meterFunctionKeywords, "OHM").has_value());
}

}  // namespace
}  // namespace qvsim
