// The trace a channel captures of its input, read back through its record by a decoder
// of our own that follows the record format (record_reader.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "input_signal.h"
#include "record.h"
#include "record_reader.h"
#include "waveform_synthesis.h"

namespace qvsim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace recordreader;

const Signal sine1k{Waveshape::Sine, 1000, 1, 0, 0, 1};

struct CaptureCase {
    const char* name;
    Signal signal;
    ChannelSetup vertical;
    int timebase;
};

// Every sample decodes to the signal's volts at its instant within half a count.
TEST(Capture, DecodedVoltsMatchTheSignalWithinOneQuantisationStep) {
    const CaptureCase cases[] = {
        {"1 kHz sine on 1 V/div", sine1k, {8, 0.0, 1, Coupling::Dc}, 18},
        {"sine on 2.5 mV/div",
         {Waveshape::Sine, 1000, 0.008, 0, 0, 1},
         {0, 0.0, 1, Coupling::Dc},
         18},
        {"sine on 200 V/div",
         {Waveshape::Sine, 50, 500, 0, 0, 1},
         {15, 0.0, 100, Coupling::Dc},
         22},
        {"square with offset setting",
         {Waveshape::Square, 1e6, 0.3, 0.2, 0, 1},
         {4, 0.2, 1, Coupling::Dc},
         9},
        {"triangle, probe 10",
         {Waveshape::Triangle, 2000, 3, 0, 0, 1},
         {10, 0.0, 10, Coupling::Dc},
         17},
        {"text layout: 4 kV range",
         {Waveshape::Sine, 60, 1500, 0, 0, 1},
         {16, 0.0, 100, Coupling::Dc},
         22},
        {"text layout: 8 kV range with offset",
         {Waveshape::Sine, 60, 3000, 1000, 0, 1},
         {17, 1000.0, 1000, Coupling::Dc},
         22},
        {"noise", {Waveshape::Noise, 0, 0.01, 0, 0, 5}, {2, 0.0, 1, Coupling::Dc}, 30},
    };
    for (const auto& c : cases) {
        const Trace t =
            captureTrace(c.signal, 2, c.vertical, TimebaseSetup{c.timebase, -1e-9}, 0.5);
        const Bytes answer = traceAnswer(t);
        const auto d = decode(answer);
        ASSERT_TRUE(d.has_value()) << c.name;
        ASSERT_EQ(d->points, 2500) << c.name;
        EXPECT_NEAR(d->sampleInterval,
                    secondsPerDivision[static_cast<std::size_t>(c.timebase)] / 250,
                    1e-9 * d->sampleInterval)
            << c.name;
        const double step =
            rangeRows[static_cast<std::size_t>(c.vertical.rangeRow)].voltsPerDivision / 32768;
        EXPECT_NEAR(d->voltsPerCount, step, step * 1e-9) << c.name;
        double worst = 0;
        for (std::size_t i = 0; i < 2500; ++i) {
            const double dt = secondsPerDivision[static_cast<std::size_t>(c.timebase)] / 250;
            const double v = valueAt(c.signal, 0.5 - 1e-9 + static_cast<double>(i) * dt);
            worst = std::max(worst, std::fabs(d->volts[i] - v));
        }
        EXPECT_LE(worst, step * 0.5 + 1e-12) << c.name;
    }
}

TEST(Capture, CouplingRemovesTheMeanOrGrounds) {
    const Signal s{Waveshape::Square, 1000, 0.5, 1.0, 0, 1};
    const Trace ac = captureTrace(s, 1, {8, 0.0, 1, Coupling::Ac}, {18, 0.0}, 0.0);
    const Trace gro = captureTrace(s, 1, {8, 0.0, 1, Coupling::Ground}, {18, 0.0}, 0.0);
    const auto [lo, hi] = std::minmax_element(ac.counts.begin(), ac.counts.end());
    EXPECT_EQ(*hi, zeroLevel + 16384);  // +0.5 V
    EXPECT_EQ(*lo, zeroLevel - 16384);
    EXPECT_TRUE(std::all_of(gro.counts.begin(), gro.counts.end(),
                            [](std::int32_t c) { return c == zeroLevel; }));
}

// The acquisition spans 12 divisions either side of the screen's centre line.
TEST(Capture, ClipsToTwelveDivisionsAroundTheCentreLine) {
    const Signal big{Waveshape::Sine, 1000, 20, 0, 0, 1};
    struct Case {
        double offset;
        double low, high;
    } cases[] = {{0.0, -12.0, 12.0}, {2.0, -10.0, 14.0}, {-5.0, -17.0, 7.0}};
    for (const auto& c : cases) {
        const Trace t = captureTrace(big, 1, {8, c.offset, 1, Coupling::Dc}, {18, 0.0}, 0.0);
        const auto d = decode(traceAnswer(t));
        ASSERT_TRUE(d.has_value());
        const auto [lo, hi] = std::minmax_element(d->volts.begin(), d->volts.end());
        EXPECT_DOUBLE_EQ(*lo, c.low) << c.offset;
        EXPECT_DOUBLE_EQ(*hi, c.high) << c.offset;
    }
    const Trace t = captureTrace(big, 1, {8, 0.0, 1, Coupling::Dc}, {18, 0.0}, 0.0);
    const auto [lo, hi] = std::minmax_element(t.counts.begin(), t.counts.end());
    EXPECT_EQ(*lo, 0);
    EXPECT_EQ(*hi, 786432);
}

TEST(Capture, QuantisationOfSingleValues) {
    const double step = 1.0 / 32768;
    EXPECT_EQ(voltsToCount(0.0, step, 0.0), zeroLevel);
    EXPECT_EQ(voltsToCount(0.4 * step, step, 0.0), zeroLevel);
    EXPECT_EQ(voltsToCount(0.6 * step, step, 0.0), zeroLevel + 1);
    EXPECT_EQ(voltsToCount(-0.6 * step, step, 0.0), zeroLevel - 1);
    EXPECT_EQ(voltsToCount(1e30, step, 0.0), 786432);
    EXPECT_EQ(voltsToCount(-1e30, step, 0.0), 0);
    EXPECT_EQ(voltsToCount(std::nan(""), step, 0.0), zeroLevel);
    EXPECT_EQ(voltsToCount(std::nan(""), step, 1.0), zeroLevel + 32768);
    // An offset far outside any range still gives counts that fit 32 bits.
    EXPECT_GT(voltsToCount(1e30, step, 1e30), 0);
}

// The horizontal offset places the screen's left edge relative to the trigger: at
// -5 divisions the trigger instant is sample 1250.
TEST(Capture, HorizontalOffsetPlacesTheTrigger) {
    const double trigger = 3.0;  // a rising zero crossing of the 1 kHz sine
    const Trace t = captureTrace(sine1k, 1, {8, 0.0, 1, Coupling::Dc}, {18, -5e-3}, trigger);
    EXPECT_LT(t.volts(1249), 0.0);
    EXPECT_NEAR(t.volts(1250), 0.0, 1.0 / 32768);
    EXPECT_GT(t.volts(1251), 0.0);
    const Trace late = captureTrace(sine1k, 1, {8, 0.0, 1, Coupling::Dc}, {18, 0.25e-3}, trigger);
    EXPECT_NEAR(late.volts(0), 1.0, 1.0 / 32768);  // a quarter period after the trigger
}

TEST(Capture, SameTriggerTimeGivesTheSameTrace) {
    const Signal noise{Waveshape::Noise, 0, 0.1, 0, 0, 9};
    const ChannelSetup v{4, 0.0, 1, Coupling::Dc};
    const Trace a = captureTrace(noise, 1, v, {18, 0.0}, 12.25);
    const Trace b = captureTrace(noise, 1, v, {18, 0.0}, 12.25);
    const Trace c = captureTrace(noise, 1, v, {18, 0.0}, 12.5);
    EXPECT_EQ(a.counts, b.counts);
    EXPECT_NE(a.counts, c.counts);
    EXPECT_EQ(traceAnswer(a), traceAnswer(b));
}

}  // namespace
}  // namespace qvsim
