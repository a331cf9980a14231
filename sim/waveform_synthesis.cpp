#include "waveform_synthesis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace qvsim {
namespace {

// The quantisation with its per-trace constants worked out once: round to the nearest
// count (halves away from zero) and clip to the acquisition span around the centre. A
// clipped count lies within 1e9 + 12 divisions of the zero level, well inside 32 bits.
struct Quantiser {
    Quantiser(double voltsPerCount, double offset)
        : countsPerVolt(1.0 / voltsPerCount),
          centre(centreCounts(offset, voltsPerCount)),
          low(centre - acquisitionHalfSpan),
          high(centre + acquisitionHalfSpan) {}
    std::int32_t operator()(double volts) const {
        const double count = volts * countsPerVolt;
        return count == count ? number(volts) : zeroLevel + static_cast<std::int32_t>(centre);
    }
    // For a voltage that is a number (not NaN; infinities clip): no branch, so that a
    // loop over a trace's samples runs as vector code.
    std::int32_t number(double volts) const {
        const double count = std::min(std::max(volts * countsPerVolt, low), high);
        return zeroLevel + static_cast<std::int32_t>(count + std::copysign(0.5, count));
    }
    double countsPerVolt, centre, low, high;
};

// The fraction of a period of a number of cycles.
double fraction(double cycles) {
    return cycles - std::floor(cycles);
}

// The same for 0 <= cycles < 2^31, through a 32-bit conversion that vector code has.
double smallFraction(double cycles) {
    return cycles - static_cast<double>(static_cast<std::int32_t>(cycles));
}

// The phase of a periodic signal's samples: sample i is `base + i x step` periods after
// a period's start. Whole periods in a step change nothing, so the step is kept below 1
// and a trace's phases stay below 2501 periods.
struct Phases {
    double base, step;
    double operator()(int i) const { return smallFraction(base + static_cast<double>(i) * step); }
};

// A sine's samples, a division at a time: sample k of a division that begins at angle A
// is sin(A + k w) = sin A cos kw + cos A sin kw. The division's angle is taken exactly
// from the phase, so that rounding cannot build up across the trace; cos kw and sin kw
// are worked out once per trace by rotation, and the samples of a division do not
// depend on each other.
void sineSamples(double amplitude, double level, const Phases& phases, const Quantiser& quantise,
                 std::array<std::int32_t, traceSamples>& out) {
    constexpr std::size_t run = samplesPerDivision;
    static_assert(traceSamples % run == 0);
    const double turn = 2.0 * std::numbers::pi;
    const double stepAngle = turn * phases.step;
    const double c = std::cos(stepAngle), s = std::sin(stepAngle);
    std::array<double, run> cosines, sines;
    double cosine = 1.0, sine = 0.0;
    for (std::size_t k = 0; k < run; ++k) {
        cosines[k] = amplitude * cosine;
        sines[k] = amplitude * sine;
        const double next = sine * c + cosine * s;
        cosine = cosine * c - sine * s;
        sine = next;
    }
    for (std::size_t first = 0; first < traceSamples; first += run) {
        const double angle = turn * phases(static_cast<int>(first));
        const double sinA = std::sin(angle), cosA = std::cos(angle);
        std::int32_t* to = out.data() + first;
        for (std::size_t k = 0; k < run; ++k)
            to[k] = quantise.number(level + (sinA * cosines[k] + cosA * sines[k]));
    }
}

// A periodic signal's samples, each from its own phase (no sample depends on another).
// False, with nothing written, unless the phases, the amplitude and the level are finite
// numbers; then no sample is NaN.
bool periodicSamples(const Signal& signal, double start, double dt, double shift,
                     const Quantiser& quantise, std::array<std::int32_t, traceSamples>& out) {
    const Phases phases{fraction(signal.frequency * start + signal.phase / 360.0),
                        fraction(signal.frequency * dt)};
    const double a = signal.amplitude;
    const double level = signal.offset - shift;
    if (!std::isfinite(phases.base) || !std::isfinite(phases.step) || !std::isfinite(a) ||
        !std::isfinite(level))
        return false;
    switch (signal.shape) {
        case Waveshape::Sine:
            sineSamples(a, level, phases, quantise, out);
            return true;
        // The shapes' pieces are chosen by arithmetic rather than by branches, which
        // would keep the loops from running as vector code: the square is +1 in the
        // first half period and -1 in the second; the triangle rises as 4u to a quarter
        // period, falls as 2 - 4u to three quarters and rises as 4u - 4 to the end.
        case Waveshape::Square:
            for (int i = 0; i < traceSamples; ++i) {
                const double firstHalf = static_cast<double>(phases(i) < 0.5);
                out[std::size_t(i)] = quantise.number(level + a * (2.0 * firstHalf - 1.0));
            }
            return true;
        case Waveshape::Triangle:
            for (int i = 0; i < traceSamples; ++i) {
                const double u = phases(i);
                const double shape = std::max(std::min(4.0 * u, 2.0 - 4.0 * u), 4.0 * u - 4.0);
                out[std::size_t(i)] = quantise.number(level + a * shape);
            }
            return true;
        case Waveshape::Dc:
        case Waveshape::Noise:
            break;
    }
    return false;
}

}  // namespace

std::int32_t voltsToCount(double volts, double voltsPerCount, double offset) {
    return Quantiser(voltsPerCount, offset)(volts);
}

Trace captureTrace(const Signal& signal, int channel, const ChannelSetup& vertical,
                   const TimebaseSetup& horizontal, double triggerTime) {
    Trace trace;
    trace.channel = channel;
    trace.vertical = vertical;
    trace.vertical.rangeRow = clampRow(vertical.rangeRow, rangeRows.size());
    trace.horizontal = horizontal;
    trace.horizontal.row = clampRow(horizontal.row, timebaseRows.size());
    const double dt = trace.sampleInterval();
    const Quantiser quantise(trace.voltsPerCount(), vertical.offset);
    const double start = triggerTime + horizontal.horizontalOffset;
    if (vertical.coupling == Coupling::Ground) {
        trace.counts.fill(quantise(0.0));
        return trace;
    }
    // AC coupling removes the signal's mean value.
    const double shift = vertical.coupling == Coupling::Ac ? meanValue(signal) : 0.0;
    const bool periodic = isPeriodic(signal) && std::isfinite(start) && start >= 0.0;
    if (periodic && periodicSamples(signal, start, dt, shift, quantise, trace.counts)) return trace;
    for (std::size_t i = 0; i < traceSamples; ++i)
        trace.counts[i] = quantise(valueAt(signal, start + static_cast<double>(i) * dt) - shift);
    return trace;
}

}  // namespace qvsim
