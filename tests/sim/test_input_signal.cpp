// The simulator's input signals: values in time, deterministic noise, trigger crossings,
// the start signals and the start-option parser.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "input_signal.h"

namespace qvsim {
namespace {

// Checks the signal model by passing small hand-built signals to the valuing, averaging, crossing
// and parsing functions and comparing the answers with closed-form results, a numerical
// integration or pinned numbers. Most tests walk a table and stream the row's name or text into
// the failure message, so a failing row can be found without a debugger. The helper here fixes the
// seed at 1, so noise cases that need another seed spell the signal out field by field. The tests
// share no state and can run in any order.
Signal make(Waveshape shape, double freq, double amp, double offset = 0.0, double phase = 0.0) {
    return Signal{shape, freq, amp, offset, phase, 1};
}

// One instant of one signal: `t` is in seconds, and the phase inside `signal` is in degrees.
struct ValueCase {
    const char* name;
    Signal signal;
    double t;
    double expected;
};

TEST(SignalValue, ShapesAtKnownInstants) {
    // The square rows stay clear of the jumps, where rounding of `t` would decide the sign. Worked
    // row: amplitude 2 around offset 1 in the low half gives 1 - 2 = -1. The late row lies ten
    // million periods in; it sits on a peak, where the slope is zero, so the rounding of so large
    // a `t` stays far below the tolerance.
    const ValueCase cases[] = {
        {"sine at 0", make(Waveshape::Sine, 1000, 1), 0.0, 0.0},
        {"sine quarter period", make(Waveshape::Sine, 1000, 1), 0.25e-3, 1.0},
        {"sine three quarters", make(Waveshape::Sine, 1000, 1), 0.75e-3, -1.0},
        {"sine with offset", make(Waveshape::Sine, 1000, 2, 0.5), 0.25e-3, 2.5},
        {"sine phase 90 starts at peak", make(Waveshape::Sine, 1000, 1, 0, 90), 0.0, 1.0},
        {"sine 50 Hz", make(Waveshape::Sine, 50, 1), 5e-3, 1.0},
        {"sine late instant keeps precision", make(Waveshape::Sine, 1000, 1), 1e4 + 0.25e-3, 1.0},
        {"square first half", make(Waveshape::Square, 1000, 1), 0.1e-3, 1.0},
        {"square second half", make(Waveshape::Square, 1000, 1), 0.6e-3, -1.0},
        {"square with offset", make(Waveshape::Square, 1000, 2, 1), 0.6e-3, -1.0},
        {"square phase 180", make(Waveshape::Square, 1000, 1, 0, 180), 0.1e-3, -1.0},
        {"triangle rising", make(Waveshape::Triangle, 1000, 1), 0.125e-3, 0.5},
        {"triangle peak", make(Waveshape::Triangle, 1000, 1), 0.25e-3, 1.0},
        {"triangle falling through zero", make(Waveshape::Triangle, 1000, 1), 0.5e-3, 0.0},
        {"triangle falling", make(Waveshape::Triangle, 1000, 1), 0.625e-3, -0.5},
        {"triangle rising again", make(Waveshape::Triangle, 1000, 1), 0.875e-3, -0.5},
        {"dc ignores time", make(Waveshape::Dc, 1000, 3, 0.25), 123.456, 0.25},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(valueAt(c.signal, c.t), c.expected, 1e-9) << c.name;
    }
}

TEST(SignalValue, NoiseIsReproducibleAndDependsOnSeedAndTime) {
    const Signal a{Waveshape::Noise, 0, 0.1, 0.0, 0, 7};
    Signal b = a;
    b.seed = 8;
    // Exact equality is meant: the value depends on the signal and the instant alone, so a
    // generator that advances with each call would fail here.
    EXPECT_EQ(valueAt(a, 1.5e-3), valueAt(a, 1.5e-3));
    EXPECT_NE(valueAt(a, 1.5e-3), valueAt(a, 1.6e-3));
    EXPECT_NE(valueAt(a, 1.5e-3), valueAt(b, 1.5e-3));
    // Frequency and phase mean nothing to noise.
    EXPECT_EQ(valueAt(a, 0.0), valueAt(Signal{Waveshape::Noise, 5, 0.1, 0.0, 3, 7}, 0.0));
    // The generator is our own, so these values hold with every standard library: a
    // seeded simulator answers the same on every machine.
    EXPECT_DOUBLE_EQ(valueAt(a, 0.0), -0.12252009396183366);
    EXPECT_DOUBLE_EQ(valueAt(a, 1.5e-3), 0.059486477933412385);
}

TEST(SignalValue, NoiseHasItsOffsetAsMeanAndItsAmplitudeAsRms) {
    const Signal s{Waveshape::Noise, 0, 0.2, 0.5, 0, 42};
    // With 20000 samples the standard error of the mean is about 0.2 / 141 = 0.0014, so the 0.01
    // allowed below is some seven times that. The seed is fixed, so the outcome does not vary
    // between runs.
    constexpr int n = 20000;
    double sum = 0, squares = 0, peak = 0;
    for (int i = 0; i < n; ++i) {
        // The offset is taken off first, so the sums below measure the deviation from it and the
        // RMS excludes the DC part.
        const double v = valueAt(s, i * 1e-6) - 0.5;
        sum += v;
        squares += v * v;
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(std::sqrt(squares / n), 0.2, 0.006);
    // The noise is bounded, unlike a true Gaussian: for an RMS of 0.2 no sample may exceed about
    // 0.693. A plain uniform distribution of the same RMS would stop at about 0.346 and fail the
    // next check.
    EXPECT_LE(peak, 0.2 * 2 * std::sqrt(3.0));
    EXPECT_GT(peak, 0.2 * 2.0);  // it does reach beyond two standard deviations
}

// Mean and AC RMS against a numerical integration of valueAt over whole periods.
TEST(SignalValue, MeanAndAcRmsMatchTheWaveform) {
    const Signal signals[] = {
        make(Waveshape::Sine, 1000, 1),        make(Waveshape::Sine, 250, 2, -0.3, 30),
        make(Waveshape::Square, 1000, 1, 0.5), make(Waveshape::Triangle, 500, 1.5, 1),
        make(Waveshape::Dc, 0, 0, 0.25),
    };
    for (const Signal& s : signals) {
        // DC has frequency 0 and no period; any span serves for it, and 1 s avoids the division by
        // zero.
        const double period = s.frequency > 0 ? 1.0 / s.frequency : 1.0;
        constexpr int n = 100000;
        double sum = 0, squares = 0;
        // Samples are taken at the middle of each slice, so none falls on a jump of the square and
        // both halves get equally many. The mean must be complete before the second loop can take
        // deviations from it.
        for (int i = 0; i < n; ++i) sum += valueAt(s, (i + 0.5) * period / n);
        const double mean = sum / n;
        for (int i = 0; i < n; ++i) {
            const double d = valueAt(s, (i + 0.5) * period / n) - mean;
            squares += d * d;
        }
        EXPECT_NEAR(meanValue(s), mean, 1e-4) << static_cast<int>(s.shape);
        EXPECT_NEAR(acRmsValue(s), std::sqrt(squares / n), 1e-4) << static_cast<int>(s.shape);
    }
}

// `expected` is empty when the signal has no crossing to report; otherwise it is the first one at
// or after `notBefore`, in seconds.
struct CrossingCase {
    const char* name;
    Signal signal;
    double level;
    bool rising;
    double notBefore;
    std::optional<double> expected;
};

TEST(SignalCrossing, FindsTheNextCrossingInTheAskedDirection) {
    // Angular frequency of the 1 kHz rows, in radians per second. A unit sine reaches 0.5 at
    // asin(0.5) / w, about 83.3 us, and falls back through it at about 416.7 us.
    const double w = 2 * std::numbers::pi * 1000;
    // From 0.1 ms the rising zero at 0 has already passed, so the next is a whole period on, at 1
    // ms. A square never takes the value 0, yet its jump across that level counts. The offset
    // triangle climbs from 1 to 2 in 0.25 ms and so meets 1.5 at 0.125 ms.
    const CrossingCase cases[] = {
        {"sine rising zero", make(Waveshape::Sine, 1000, 1), 0.0, true, 0.1e-3, 1e-3},
        {"sine falling zero", make(Waveshape::Sine, 1000, 1), 0.0, false, 0.1e-3, 0.5e-3},
        {"sine rising half", make(Waveshape::Sine, 1000, 1), 0.5, true, 0.0, std::asin(0.5) / w},
        {"sine falling half", make(Waveshape::Sine, 1000, 1), 0.5, false, 0.0,
         (std::numbers::pi - std::asin(0.5)) / w},
        {"square jump", make(Waveshape::Square, 1000, 1), 0.0, true, 0.2e-3, 1e-3},
        {"square falling jump", make(Waveshape::Square, 1000, 1), 0.0, false, 0.0, 0.5e-3},
        {"triangle with offset", make(Waveshape::Triangle, 1000, 1, 1), 1.5, true, 0.0, 0.125e-3},
        {"level above the peak", make(Waveshape::Sine, 1000, 1), 1.5, true, 0.0, std::nullopt},
        {"dc", make(Waveshape::Dc, 0, 0, 1), 0.5, true, 0.0, std::nullopt},
        {"noise", Signal{Waveshape::Noise, 0, 1, 0, 0, 3}, 0.0, true, 0.0, std::nullopt},
        {"zero frequency", make(Waveshape::Sine, 0, 1), 0.0, true, 0.0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto t = nextCrossing(c.signal, c.level, c.rising, c.notBefore);
        // Fatal, because the comparison below dereferences both optionals; a mismatch therefore
        // also ends the remaining rows.
        ASSERT_EQ(t.has_value(), c.expected.has_value()) << c.name;
        if (!t) continue;
        EXPECT_NEAR(*t, *c.expected, 1e-12) << c.name;
        EXPECT_GE(*t, c.notBefore) << c.name;
    }
}

TEST(SignalDefaults, StartSignalsOfTheFourChannels) {
    const Signal one = defaultSignal(1), two = defaultSignal(2), three = defaultSignal(3),
                 four = defaultSignal(4);
    EXPECT_EQ(one.shape, Waveshape::Sine);
    EXPECT_EQ(one.frequency, 1000.0);
    EXPECT_EQ(one.amplitude, 1.0);
    EXPECT_EQ(one.offset, 0.0);
    EXPECT_EQ(two.shape, Waveshape::Square);
    EXPECT_EQ(two.frequency, 1000.0);
    EXPECT_EQ(two.amplitude, 1.0);
    EXPECT_EQ(three.shape, Waveshape::Triangle);
    EXPECT_EQ(three.amplitude, 0.5);
    EXPECT_EQ(four.shape, Waveshape::Dc);
    EXPECT_EQ(valueAt(four, 0.3), 0.25);
    // Channel numbers just outside 1 to 4 still yield a usable signal, one that reads zero.
    EXPECT_EQ(valueAt(defaultSignal(0), 0.3), 0.0);
    EXPECT_EQ(valueAt(defaultSignal(5), 0.3), 0.0);
}

struct ParseCase {
    const char* text;
    Signal expected;
};

TEST(SignalParse, AcceptsShapeAndKeyValuePairs) {
    // Keys left out take 1000 Hz, amplitude 1, offset 0, phase 0 and seed 1, whatever the shape,
    // which is why the DC row still expects a frequency. Case and blanks around names and values
    // do not matter, and a repeated key keeps its last value. The largest 64-bit seed must survive
    // exactly, which it would not if read through a double.
    const ParseCase cases[] = {
        {"sine,freq=1e3,amp=1,offset=0,phase=0", {Waveshape::Sine, 1000, 1, 0, 0, 1}},
        {"square,freq=1000", {Waveshape::Square, 1000, 1, 0, 0, 1}},
        {"dc,offset=0.5", {Waveshape::Dc, 1000, 1, 0.5, 0, 1}},
        {"noise,amp=0.1,seed=7", {Waveshape::Noise, 1000, 0.1, 0, 0, 7}},
        {" Triangle , freq = 250 , amp=+2 ,phase=-45", {Waveshape::Triangle, 250, 2, 0, -45, 1}},
        {"SINE,OFFSET=-1.5", {Waveshape::Sine, 1000, 1, -1.5, 0, 1}},
        {"sine", {Waveshape::Sine, 1000, 1, 0, 0, 1}},
        {"sine,freq=2e3,freq=5", {Waveshape::Sine, 5, 1, 0, 0, 1}},
        {"noise,seed=18446744073709551615",
         {Waveshape::Noise, 1000, 1, 0, 0, 18446744073709551615ULL}},
    };
    for (const auto& c : cases) {
        const SignalParse p = parseSignal(c.text);
        ASSERT_TRUE(p.signal.has_value()) << c.text << ": " << p.error;
        EXPECT_TRUE(p.error.empty()) << c.text;
        EXPECT_EQ(p.signal->shape, c.expected.shape) << c.text;
        EXPECT_EQ(p.signal->frequency, c.expected.frequency) << c.text;
        EXPECT_EQ(p.signal->amplitude, c.expected.amplitude) << c.text;
        EXPECT_EQ(p.signal->offset, c.expected.offset) << c.text;
        EXPECT_EQ(p.signal->phase, c.expected.phase) << c.text;
        EXPECT_EQ(p.signal->seed, c.expected.seed) << c.text;
    }
}

TEST(SignalParse, RefusesMalformedTextWithAReason) {
    // Doubled and trailing commas count as empty fields and are refused. So are "nan" and "inf",
    // which the C library's number parsing would accept. Frequency and amplitude may not be
    // negative, whereas offset and phase may.
    const char* cases[] = {
        "",
        "   ",
        "saw",
        "sine,freq",
        "sine,freq=",
        "sine,=3",
        "sine,freq=abc",
        "sine,freq=1e3x",
        "sine,freq=-1",
        "sine,amp=-0.5",
        "sine,amp=nan",
        "sine,amp=inf",
        "sine,volume=3",
        "noise,seed=-1",
        "noise,seed=1.5",
        "sine,,amp=1",
        "sine,amp=1,",
        "sine amp=1",
    };
    for (const char* text : cases) {
        const SignalParse p = parseSignal(text);
        EXPECT_FALSE(p.signal.has_value()) << '"' << text << '"';
        EXPECT_FALSE(p.error.empty()) << '"' << text << '"';
    }
}

TEST(SignalParse, NamesTheOffendingKey) {
    // Only the presence of the offending word is checked, so the rest of the message can be
    // reworded freely.
    EXPECT_NE(parseSignal("sine,volume=3").error.find("volume"), std::string::npos);
    EXPECT_NE(parseSignal("saw,freq=1").error.find("saw"), std::string::npos);
}

}  // namespace
}  // namespace qvsim
