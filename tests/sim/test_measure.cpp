// The automatic measurements on known signals, the phase between two traces, the
// answer text and the voltage under a cursor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "measure.h"
#include "input_signal.h"

namespace qvsim {
namespace {

constexpr double dt = 4e-6;  // 1 ms per division, 250 samples a division
// 2500 samples of 4 us span 10 ms: ten periods at 1 kHz and five at 500 Hz, which are the pulse
// counts expected below.
constexpr std::size_t samples = 2500;

// Samples of a signal from t0 on, unquantised.
std::vector<double> sampled(const Signal& s, double t0 = -0.25e-3) {
    std::vector<double> v(samples);
    // The time is computed from the index rather than by adding dt again and again, so rounding
    // errors do not build up. The default start is a quarter of a 1 kHz period before time zero.
    for (std::size_t i = 0; i < samples; ++i) v[i] = valueAt(s, t0 + static_cast<double>(i) * dt);
    return v;
}

// A pulse train: `high` for `width` samples out of every `period`, `low` otherwise,
// with one sample of overshoot after each rising edge and of undershoot after each
// falling one.
std::vector<double> pulses(std::size_t period, std::size_t width, double low, double high,
                           double overshoot = 0.0, double undershoot = 0.0) {
    std::vector<double> v(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        // Adding the period before subtracting keeps the unsigned value from wrapping below zero.
        // With period 1000 and width 250 the first sample has phase 875, which is low; edges rise
        // at samples 125, 1125 and 2125 and fall at 375, 1375 and 2375.
        const std::size_t phase = (i + period - width / 2) % period;  // start mid-low
        v[i] = phase < width ? high : low;
        // The spikes replace the first sample after an edge, so they have to be written after the
        // plain level.
        if (phase == 0) v[i] = high + overshoot;
        if (phase == width) v[i] = low - undershoot;
    }
    return v;
}

// One expected measurement. A tolerance of 0 asks for the exact value, which is used for counts.
struct Case {
    const char* name;
    std::vector<double> volts;
    Measurement what;
    double expected;
    double tolerance;
};

// After the shape come frequency, peak amplitude, offset and phase in degrees. An amplitude of 2
// with an offset of 0.5 therefore runs from -1.5 to 2.5 V.
const Signal sine{Waveshape::Sine, 1000, 1, 0, 0, 1};
const Signal square{Waveshape::Square, 1000, 1, 0, 0, 1};
const Signal triangle{Waveshape::Triangle, 1000, 1, 0, 0, 1};
const Signal offsetSquare{Waveshape::Square, 1000, 2, 0.5, 0, 1};
const Signal offsetSine{Waveshape::Sine, 500, 1, 0.3, 0, 1};
// Rise time is taken from 10 % to 90 % of the amplitude. On a sine from -1 to 1 V that is -0.8 to
// 0.8 V, about 0.295 ms at 1 kHz.
const double sineRise = 2 * std::asin(0.8) / (2 * std::numbers::pi * 1000);

TEST(Measure, KnownSignals) {
    const auto s = sampled(sine);
    const auto q = sampled(square);
    const auto t = sampled(triangle);
    const auto os = sampled(offsetSquare);
    const auto oi = sampled(offsetSine);
    // The square's edge lies between two neighbouring samples, so interpolating from 10 % to 90 %
    // gives 0.8 of a sample, 3.2 us. The triangle climbs for 0.5 ms, of which 80 % is 0.4 ms.
    // AcValue is taken around the mean: an offset of 0.3 V leaves the sine at 1/sqrt(2). Widths of
    // square signals are only good to one sample.
    const Case cases[] = {
        {"sine min", s, Measurement::Minimum, -1, 1e-6},
        {"sine max", s, Measurement::Maximum, 1, 1e-6},
        {"sine ptp", s, Measurement::PeakToPeak, 2, 1e-6},
        {"sine low", s, Measurement::Low, -1, 1e-6},
        {"sine high", s, Measurement::High, 1, 1e-6},
        {"sine ampl", s, Measurement::Amplitude, 2, 1e-6},
        {"sine rms", s, Measurement::AcValue, 1 / std::numbers::sqrt2, 1e-4},
        {"sine mean", s, Measurement::VoltageValue, 0, 1e-4},
        {"sine rise overshoot", s, Measurement::RiseOvershoot, 0, 1e-9},
        {"sine fall overshoot", s, Measurement::FallOvershoot, 0, 1e-9},
        {"sine rise time", s, Measurement::RiseTime, sineRise, 0.005 * sineRise},
        {"sine fall time", s, Measurement::FallTime, sineRise, 0.005 * sineRise},
        {"sine positive width", s, Measurement::PositiveWidth, 0.5e-3, 1e-7},
        {"sine negative width", s, Measurement::NegativeWidth, 0.5e-3, 1e-7},
        {"sine period", s, Measurement::Period, 1e-3, 1e-8},
        {"sine frequency", s, Measurement::Frequency, 1000, 0.01},
        {"sine duty", s, Measurement::PositiveDuty, 50, 0.01},
        {"sine pulses", s, Measurement::PulseCount, 10, 0},
        {"square low", q, Measurement::Low, -1, 1e-12},
        {"square high", q, Measurement::High, 1, 1e-12},
        {"square rise time within a sample", q, Measurement::RiseTime, 0.8 * dt, 1e-12},
        {"square fall time within a sample", q, Measurement::FallTime, 0.8 * dt, 1e-12},
        {"square width", q, Measurement::PositiveWidth, 0.5e-3, dt},
        {"square frequency", q, Measurement::Frequency, 1000, 0.01},
        {"square duty", q, Measurement::PositiveDuty, 50, 1},
        {"square rms", q, Measurement::AcValue, 1, 1e-3},
        {"offset square high", os, Measurement::High, 2.5, 1e-12},
        {"offset square low", os, Measurement::Low, -1.5, 1e-12},
        {"offset square amplitude", os, Measurement::Amplitude, 4, 1e-12},
        {"offset square mean", os, Measurement::VoltageValue, 0.5, 0.01},
        {"offset square rms", os, Measurement::AcValue, 2, 0.01},
        {"triangle rise time", t, Measurement::RiseTime, 0.4e-3, dt},
        {"triangle fall time", t, Measurement::FallTime, 0.4e-3, dt},
        {"triangle low", t, Measurement::Low, -1, 1e-6},
        {"triangle rms", t, Measurement::AcValue, 1 / std::numbers::sqrt3, 1e-3},
        {"offset sine mean", oi, Measurement::VoltageValue, 0.3, 1e-3},
        {"offset sine rms around the mean", oi, Measurement::AcValue, 1 / std::numbers::sqrt2,
         1e-3},
        {"offset sine period", oi, Measurement::Period, 2e-3, 1e-8},
        {"offset sine pulses", oi, Measurement::PulseCount, 5, 0},
    };
    for (const Case& c : cases) {
        const auto value = measure(c.what, c.volts, dt);
        // A missing value ends the test here, before it would be dereferenced; the name tells
        // which row it was.
        ASSERT_TRUE(value.has_value()) << c.name;
        EXPECT_NEAR(*value, c.expected, c.tolerance) << c.name;
    }
}

TEST(Measure, PulseTrainWidthsDutyAndOvershoot) {
    // 1000-sample period, 250 high: 25 % duty; overshoot and undershoot of 0.1 V on a
    // 0 to 1 V pulse are 10 % of the amplitude.
    const auto v = pulses(1000, 250, 0.0, 1.0, 0.1, 0.1);
    // Widths come out as whole samples although the edges are interpolated. The rise from 0 to 1.1
    // V and the fall from 1 to -0.1 V both cross 0.5 V after 0.5/1.1 of a sample, so the fractions
    // cancel. High and low have to be the levels where the signal stays, as each spike lasts a
    // single sample.
    const Case cases[] = {
        {"high ignores the overshoot", v, Measurement::High, 1.0, 1e-12},
        {"low ignores the undershoot", v, Measurement::Low, 0.0, 1e-12},
        {"max", v, Measurement::Maximum, 1.1, 1e-12},
        {"min", v, Measurement::Minimum, -0.1, 1e-12},
        {"rise overshoot", v, Measurement::RiseOvershoot, 10, 1e-9},
        {"fall overshoot", v, Measurement::FallOvershoot, 10, 1e-9},
        {"positive width", v, Measurement::PositiveWidth, 250 * dt, 1e-12},
        {"negative width", v, Measurement::NegativeWidth, 750 * dt, 1e-12},
        {"duty", v, Measurement::PositiveDuty, 25, 1e-9},
        {"period", v, Measurement::Period, 1000 * dt, 1e-12},
        {"pulses", v, Measurement::PulseCount, 3, 0},
    };
    for (const Case& c : cases) {
        const auto value = measure(c.what, c.volts, dt);
        ASSERT_TRUE(value.has_value()) << c.name;
        EXPECT_NEAR(*value, c.expected, c.tolerance) << c.name;
    }
}

// Without hysteresis every wiggle of the noise around the middle level would count as
// an edge.
TEST(Measure, NoiseOnASineDoesNotAddEdges) {
    auto v = sampled(sine);
    // Near its zero crossing the sine moves about 0.025 V from one sample to the next, so noise of
    // 0.02 V can turn the direction around between samples.
    const Signal noise{Waveshape::Noise, 0, 0.02, 0, 0, 11};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] += valueAt(noise, static_cast<double>(i) * dt);
    // The tolerance is wider than for the plain sine, because noise shifts the crossings even when
    // it adds none.
    EXPECT_NEAR(*measure(Measurement::Frequency, v, dt), 1000, 5);
    EXPECT_EQ(*measure(Measurement::PulseCount, v, dt), 10);
    EXPECT_NEAR(*measure(Measurement::PositiveDuty, v, dt), 50, 1);
}

// Levels exist on a flat trace, and amplitude, AC value and pulse count are a real 0. Times need
// edges and overshoot needs an amplitude to be a percentage of, so those have no value at all.
TEST(Measure, WhatADcLevelHasAndHasNot) {
    const std::vector<double> dc(samples, 0.25);
    // Comparing the optional with a number also fails when it is empty, so no separate check is
    // needed.
    EXPECT_EQ(measure(Measurement::Minimum, dc, dt), 0.25);
    EXPECT_EQ(measure(Measurement::High, dc, dt), 0.25);
    EXPECT_EQ(measure(Measurement::Amplitude, dc, dt), 0.0);
    EXPECT_EQ(measure(Measurement::VoltageValue, dc, dt), 0.25);
    EXPECT_EQ(measure(Measurement::AcValue, dc, dt), 0.0);
    EXPECT_EQ(measure(Measurement::PulseCount, dc, dt), 0.0);
    for (Measurement m :
         {Measurement::Frequency, Measurement::Period, Measurement::RiseTime, Measurement::FallTime,
          Measurement::PositiveWidth, Measurement::NegativeWidth, Measurement::PositiveDuty,
          Measurement::RiseOvershoot, Measurement::FallOvershoot})
        EXPECT_FALSE(measure(m, dc, dt).has_value()) << measurementKeywords[static_cast<int>(m)];
}

TEST(Measure, OneEdgeGivesATimeButNoPeriod) {
    std::vector<double> step(samples, 0.0);
    // The single edge lies between samples 999 and 1000, so the interpolated rise time is again
    // 0.8 of a sample.
    std::fill(step.begin() + 1000, step.end(), 1.0);
    EXPECT_NEAR(*measure(Measurement::RiseTime, step, dt), 0.8 * dt, 1e-15);
    EXPECT_FALSE(measure(Measurement::FallTime, step, dt).has_value());
    // A period needs two edges in the same direction and a width needs a rise followed by a fall.
    // The pulse count is 0 rather than missing, since a pulse that never ends is not counted.
    EXPECT_FALSE(measure(Measurement::Period, step, dt).has_value());
    EXPECT_FALSE(measure(Measurement::PositiveWidth, step, dt).has_value());
    EXPECT_EQ(measure(Measurement::PulseCount, step, dt), 0.0);
}

TEST(Measure, NothingFromAnEmptyOrBrokenTrace) {
    const std::vector<double> empty;
    std::vector<double> broken = sampled(sine);
    // A single NaN spoils the whole trace. It makes each measurement fail, even those that could
    // be found from the other samples.
    broken[7] = std::nan("");
    for (int m = 0; m < 19; ++m) {
        EXPECT_FALSE(measure(static_cast<Measurement>(m), empty, dt).has_value()) << m;
        EXPECT_FALSE(measure(static_cast<Measurement>(m), broken, dt).has_value()) << m;
    }
    // Phase has no value even on a good trace, because it compares two traces; the phase function
    // takes both.
    EXPECT_FALSE(measure(Measurement::Phase, sampled(sine), dt).has_value());
}

TEST(Measure, KeywordsNameTheNineteenMeasurements) {
    // The list is in the order of the enum, and the index is cast to Measurement below. A new or
    // moved enumerator needs the same change here.
    const char* keywords[] = {"MIN",  "MAX",       "PTP",       "LOW",      "HIGH",  "AMPL", "AC",
                              "VOLT", "RISE:OVER", "FALL:OVER", "RTIME",    "FTIME", "PWID", "NWID",
                              "PER",  "FREQ",      "PDUT",      "PUL:COUN", "PHAS"};
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(findMeasurement(keywords[i]), static_cast<Measurement>(i)) << keywords[i];
    }
    EXPECT_EQ(findMeasurement("pul:coun"), Measurement::PulseCount);
    EXPECT_EQ(findMeasurement("Freq"), Measurement::Frequency);
    // The whole keyword has to match: neither a longer word nor the first half of "RISE:OVER" is
    // taken.
    EXPECT_FALSE(findMeasurement("FREQU").has_value());
    EXPECT_FALSE(findMeasurement("RISE").has_value());
    EXPECT_FALSE(findMeasurement("").has_value());
}

struct PhaseCase {
    double secondPhase;  // degrees of the second sine's own phase
    double expected;     // measured: positive when the second lags
};

TEST(Measure, PhaseBetweenTwoTraces) {
    const auto reference = sampled(sine);
    // Results stay above -180 and go up to 180. A lag of 270 degrees is reported as -90, and -180
    // and 180 both give 180.
    const PhaseCase cases[] = {
        {0, 0}, {-90, 90}, {90, -90}, {-45, 45}, {-180, 180}, {180, 180}, {-270, -90}, {30, -30},
    };
    for (const auto& c : cases) {
        // The second trace differs in shape, size and offset, so the result has to come from where
        // each trace crosses its own middle level. A square's crossing is placed halfway between
        // two samples, at most 0.72 degrees off, which the tolerance of 1 allows.
        const auto second = sampled(Signal{Waveshape::Square, 1000, 0.2, 0.1, c.secondPhase, 1});
        const auto degrees = phase(reference, second, dt);
        ASSERT_TRUE(degrees.has_value()) << c.secondPhase;
        EXPECT_NEAR(*degrees, c.expected, 1.0) << c.secondPhase;  // 1.44 degrees a sample
    }
    const std::vector<double> dc(samples, 1.0);
    // A flat trace on either side, or an empty one, has no edges to compare.
    EXPECT_FALSE(phase(reference, dc, dt).has_value());
    EXPECT_FALSE(phase(dc, reference, dt).has_value());
    EXPECT_FALSE(phase({}, reference, dt).has_value());
}

TEST(MeasureAnswer, NumberTextThatReadsBack) {
    // 9.91E+37 is the number SCPI uses for "not a number". A missing value, an infinity and a NaN
    // all answer it, so a controller always reads a valid number.
    struct {
        std::optional<double> value;
        const char* text;
    } cases[] = {
        {1000.0, "1.000000E+03"},       {-1.23e-4, "-1.230000E-04"},    {0.0, "0.000000E+00"},
        {0.70710678, "7.071068E-01"},   {std::nullopt, "9.910000E+37"}, {HUGE_VAL, "9.910000E+37"},
        {std::nan(""), "9.910000E+37"},
    };
    for (const auto& c : cases) {
        const std::string text = measurementAnswer(c.value);
        EXPECT_EQ(text, c.text);
        // Only finite values can be read back. For 0 the tolerance is 0 as well, so it has to come
        // back exactly.
        if (c.value && std::isfinite(*c.value)) {
            EXPECT_NEAR(std::strtod(text.c_str(), nullptr), *c.value, 1e-6 * std::fabs(*c.value));
        }
    }
}

TEST(MeasureCursor, VoltsUnderATimeCursor) {
    const std::vector<double> v{0.0, 1.0, 2.0, 3.0};
    // The time is divided by the sample interval and rounded: 1.4 ms at 1 ms a sample is sample 1,
    // and 1.6 ms is sample 2. Times before or after the trace take the first or last sample.
    EXPECT_EQ(voltsAtTime(v, 1e-3, 0.0), 0.0);
    EXPECT_EQ(voltsAtTime(v, 1e-3, 2e-3), 2.0);
    EXPECT_EQ(voltsAtTime(v, 1e-3, 1.4e-3), 1.0);  // nearest sample
    EXPECT_EQ(voltsAtTime(v, 1e-3, 1.6e-3), 2.0);
    EXPECT_EQ(voltsAtTime(v, 1e-3, 2000.0), 3.0);  // beyond the screen: the last sample
    EXPECT_EQ(voltsAtTime(v, 1e-3, -1.0), 0.0);
    // NaN is neither below nor above the trace, so limiting the index cannot handle it and it
    // gives no value. An empty trace has no sample to fall back on.
    EXPECT_FALSE(voltsAtTime(v, 1e-3, std::nan("")).has_value());
    EXPECT_FALSE(voltsAtTime({}, 1e-3, 0.0).has_value());
}

}  // namespace
}  // namespace qvsim
