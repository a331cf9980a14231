#include "measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace qvsim {
namespace {

constexpr int histogramBins = 256;
constexpr double dwellShare = 0.1;  // a level needs a tenth of the samples in its bin
constexpr double hysteresis = 0.1;  // of the amplitude, around the middle level
constexpr double notANumber = 9.91e37;

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// min and max are the extremes, low and high the levels the trace dwells on. A flat trace has all
// four equal and an amplitude of zero, which the edge and crossing code tests for before using it.
struct Levels {
    double min, max, low, high;
    double amplitude() const { return high - low; }
};

// The level of one half of the histogram: the mean of the samples in its fullest bin
// when they are a tenth of the trace or more, else `fallback`.
double dwellLevel(std::span<const double> v, double min, double max, int firstBin, int lastBin,
                  double fallback) {
    std::array<int, histogramBins> counts{};
    std::array<double, histogramBins> sums{};
    // Needs max > min, or the width is zero and the bin index below is meaningless; levelsOf
    // checks this before calling.
    const double width = (max - min) / histogramBins;
    for (double x : v) {
        // The largest sample lands exactly on the upper end, index 256, and is put into bin 255.
        const int bin = std::min(histogramBins - 1, static_cast<int>((x - min) / width));
        ++counts[static_cast<std::size_t>(bin)];
        sums[static_cast<std::size_t>(bin)] += x;
    }
    int best = firstBin;
    // The comparison is strict, so of equally full bins the lowest wins.
    for (int b = firstBin; b <= lastBin; ++b)
        if (counts[static_cast<std::size_t>(b)] > counts[static_cast<std::size_t>(best)]) best = b;
    const auto n = static_cast<std::size_t>(best);
    // With 1000 samples the bin needs at least 100 of them. Passing this test also means the count
    // is not zero in the division below.
    if (counts[n] < dwellShare * static_cast<double>(v.size())) return fallback;
    // The mean of the samples themselves gives a finer level than the bin's position, which is
    // only known to 1/256 of the span.
    return sums[n] / counts[n];
}

Levels levelsOf(std::span<const double> v) {
    // The iterators are dereferenced at once, so the trace must not be empty; measure and phase
    // check that first.
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    Levels l{*lo, *hi, *lo, *hi};
    if (l.max > l.min) {
        l.low = dwellLevel(v, l.min, l.max, 0, histogramBins / 2 - 1, l.min);
        l.high = dwellLevel(v, l.min, l.max, histogramBins / 2, histogramBins - 1, l.max);
    }
    return l;
}

// Where, in samples, the segment from i - 1 to i meets `level`.
double meet(std::span<const double> v, std::size_t i, double level) {
    // Needs i >= 1. With -1 at sample 3 and 3 at sample 4, level 0 is met at 3 + 1/4 = 3.25. Two
    // equal samples give the earlier one instead of a division by zero.
    const double a = v[i - 1], b = v[i];
    return static_cast<double>(i - 1) + (b == a ? 0.0 : (level - a) / (b - a));
}

struct Crossing {
    double at;  // samples
    bool rising;
};

// Crossings of the middle level, with hysteresis: a crossing counts once the trace
// has gone past the band on the other side, and is placed at the last time it met the
// middle level on the way.
std::vector<Crossing> middleCrossings(std::span<const double> v, const Levels& l) {
    std::vector<Crossing> out;
    if (!(l.amplitude() > 0.0)) return out;
    const double mid = (l.low + l.high) / 2.0;
    // Half of the band lies on each side: with LOW 0 and HIGH 2 the middle is 1, and the trace has
    // to reach 1.1 or 0.9 to change state.
    const double band = hysteresis * l.amplitude() / 2.0;
    // From Unknown the first excursion only sets the state, so a trace that starts high does not
    // begin with a rising edge. After that the states take turns, so rising and falling crossings
    // strictly alternate; widthSamples and the pulse count rely on this.
    enum class State { Unknown, Below, Above } state = State::Unknown;
    double lastUp = 0.0, lastDown = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) {
            // These come before the state test because one step may both pass the middle and leave
            // the band. Samples 0 and 2 with middle 1 give a crossing at 0.5. Noise around the
            // middle overwrites the position until the band is left.
            if (v[i - 1] < mid && v[i] >= mid) lastUp = meet(v, i, mid);
            if (v[i - 1] >= mid && v[i] < mid) lastDown = meet(v, i, mid);
        }
        if (v[i] >= mid + band) {
            if (state == State::Below) out.push_back({lastUp, true});
            state = State::Above;
        } else if (v[i] <= mid - band) {
            if (state == State::Above) out.push_back({lastDown, false});
            state = State::Below;
        }
    }
    return out;
}

std::vector<double> crossingTimes(const std::vector<Crossing>& c, bool rising) {
    std::vector<double> out;
    for (const Crossing& x : c)
        if (x.rising == rising) out.push_back(x.at);
    return out;
}

// Mean distance between successive crossings of one direction, in samples.
std::optional<double> periodSamples(const std::vector<Crossing>& c) {
    for (bool rising : {true, false}) {
        const std::vector<double> t = crossingTimes(c, rising);
        // The distances between neighbours add up to last minus first: crossings at 10, 30 and 50
        // give 40 / 2 = 20 samples.
        if (t.size() >= 2) return (t.back() - t.front()) / static_cast<double>(t.size() - 1);
    }
    return std::nullopt;
}

// Mean of (next crossing - this crossing) over the crossings of one direction that are
// followed by one of the other: the positive (rising first) or negative width.
std::optional<double> widthSamples(const std::vector<Crossing>& c, bool positive) {
    double sum = 0.0;
    int n = 0;
    // Written as i + 1 < size because size - 1 would wrap on an empty list. The last crossing has
    // no successor and is left out.
    for (std::size_t i = 0; i + 1 < c.size(); ++i) {
        if (c[i].rising != positive) continue;
        sum += c[i + 1].at - c[i].at;
        ++n;
    }
    if (n == 0) return std::nullopt;
    return sum / n;
}

// Mean 10 %-90 % transition time, in samples, over every complete edge of a direction.
std::optional<double> edgeSamples(std::span<const double> v, const Levels& l, bool rising) {
    if (!(l.amplitude() > 0.0)) return std::nullopt;
    // Work on a rising edge; a falling one is a rising edge of the negated trace.
    const double sign = rising ? 1.0 : -1.0;
    // With LOW 0 and HIGH 10 a rising edge runs from 1 to 9. A falling one, negated, runs from -9
    // to -1, so start is below end in both cases.
    const double start =
        sign * (rising ? l.low + 0.1 * l.amplitude() : l.high - 0.1 * l.amplitude());
    const double end = sign * (rising ? l.low + 0.9 * l.amplitude() : l.high - 0.9 * l.amplitude());
    std::vector<double> w(v.size());
    std::transform(v.begin(), v.end(), w.begin(), [&](double x) { return sign * x; });
    bool armed = false;
    double left = 0.0, sum = 0.0;
    int edges = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        // Has to precede the end test: a step from 0 to 10 within one sample passes both marks in
        // the same segment, and gives 0.9 - 0.1 = 0.8 samples.
        if (i > 0 && w[i - 1] < start && w[i] >= start) left = meet(w, i, start);
        if (w[i] <= start) {
            // An edge counts only if the trace was at or below the start mark before it, so a
            // trace that begins halfway up adds nothing. Disarming after each edge keeps ringing
            // around the end mark from counting again.
            armed = true;
        } else if (armed && w[i] >= end) {
            sum += meet(w, i, end) - left;
            ++edges;
            armed = false;
        }
    }
    if (edges == 0) return std::nullopt;
    return sum / edges;
}

// The samples from the first to the last rising crossing, when there are two; else all.
std::span<const double> wholePeriods(std::span<const double> v, const std::vector<Crossing>& c) {
    const std::vector<double> t = crossingTimes(c, true);
    if (t.size() < 2) return v;
    const auto first = static_cast<std::size_t>(std::llround(t.front()));
    const auto last = static_cast<std::size_t>(std::llround(t.back()));
    // An empty range would make mean divide by zero, so the whole trace is used instead.
    if (last <= first || last > v.size()) return v;
    // The sample at the last crossing is left out, as it already belongs to the next period:
    // crossings at 10.4 and 50.4 give samples 10 to 49, which is 40 samples.
    return v.subspan(first, last - first);
}

double mean(std::span<const double> v) {
    double sum = 0.0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

// The mean is taken out first, so a constant offset does not count: samples switching evenly
// between 1 and 3 have mean 2 and give 1.
double acRms(std::span<const double> v) {
    const double m = mean(v);
    double sum = 0.0;
    for (double x : v) sum += (x - m) * (x - m);
    return std::sqrt(sum / static_cast<double>(v.size()));
}

std::optional<double> scaled(std::optional<double> samples, double factor) {
    if (!samples) return std::nullopt;
    return *samples * factor;
}

}  // namespace

std::optional<Measurement> findMeasurement(std::string_view keyword) {
    for (std::size_t i = 0; i < measurementKeywords.size(); ++i) {
        const std::string_view k = measurementKeywords[i];
        // The lengths are compared first because std::equal reads as many characters from the
        // keyword as the table entry has.
        if (k.size() == keyword.size() &&
            std::equal(k.begin(), k.end(), keyword.begin(),
                       [](char a, char b) { return upper(a) == upper(b); }))
            return static_cast<Measurement>(i);
    }
    return std::nullopt;
}

std::optional<double> measure(Measurement what, std::span<const double> volts,
                              double sampleInterval) {
    if (volts.empty()) return std::nullopt;
    // A NaN or an infinity would spoil the levels and make the conversion to a bin index
    // undefined.
    if (std::any_of(volts.begin(), volts.end(), [](double x) { return !std::isfinite(x); }))
        return std::nullopt;
    const Levels l = levelsOf(volts);
    const auto crossings = [&] { return middleCrossings(volts, l); };
    const auto overshoot = [&](double beyond) -> std::optional<double> {
        if (!(l.amplitude() > 0.0)) return std::nullopt;
        // A trace going 0.2 V beyond HIGH with an amplitude of 4 V gives 5 percent.
        return 100.0 * beyond / l.amplitude();
    };
    switch (what) {
        case Measurement::Minimum:
            return l.min;
        case Measurement::Maximum:
            return l.max;
        case Measurement::PeakToPeak:
            return l.max - l.min;
        case Measurement::Low:
            return l.low;
        case Measurement::High:
            return l.high;
        case Measurement::Amplitude:
            return l.amplitude();
        case Measurement::AcValue:
            return acRms(wholePeriods(volts, crossings()));
        case Measurement::VoltageValue:
            return mean(wholePeriods(volts, crossings()));
        case Measurement::RiseOvershoot:
            return overshoot(l.max - l.high);
        case Measurement::FallOvershoot:
            return overshoot(l.low - l.min);
        case Measurement::RiseTime:
            return scaled(edgeSamples(volts, l, true), sampleInterval);
        case Measurement::FallTime:
            return scaled(edgeSamples(volts, l, false), sampleInterval);
        case Measurement::PositiveWidth:
            return scaled(widthSamples(crossings(), true), sampleInterval);
        case Measurement::NegativeWidth:
            return scaled(widthSamples(crossings(), false), sampleInterval);
        case Measurement::Period:
            return scaled(periodSamples(crossings()), sampleInterval);
        case Measurement::Frequency: {
            const auto period = periodSamples(crossings());
            // Written as a negated test so that a NaN interval is refused along with zero and
            // negative ones. A period of 50 samples at 20 microseconds is 1 ms, so 1000 Hz.
            if (!period || !(*period * sampleInterval > 0.0)) return std::nullopt;
            return 1.0 / (*period * sampleInterval);
        }
        case Measurement::PositiveDuty: {
            const auto c = crossings();
            const auto width = widthSamples(c, true);
            const auto period = periodSamples(c);
            if (!width || !period) return std::nullopt;
            // Both are in samples, so the interval cancels out: a width of 5 in a period of 20
            // gives 25 percent.
            return 100.0 * *width / *period;
        }
        case Measurement::PulseCount: {
            const auto c = crossings();
            double pulses = 0;
            // Crossings alternate, so a rising one with any successor is a complete pulse. No
            // pulses answers 0, not nullopt, even for a flat trace.
            for (std::size_t i = 0; i + 1 < c.size(); ++i)
                if (c[i].rising) ++pulses;
            return pulses;
        }
        case Measurement::Phase:
            break;
    }
    return std::nullopt;
}

std::optional<double> phase(std::span<const double> reference, std::span<const double> second,
                            double sampleInterval) {
    (void)sampleInterval;  // both traces share the time axis: the phase is a ratio of samples
    if (reference.empty() || second.empty()) return std::nullopt;
    // Each trace is judged against its own levels, so differing offsets and amplitudes do not
    // shift the result.
    const auto ref = middleCrossings(reference, levelsOf(reference));
    const auto other = middleCrossings(second, levelsOf(second));
    const auto period = periodSamples(ref);
    const std::vector<double> r = crossingTimes(ref, true);
    const std::vector<double> s = crossingTimes(other, true);
    // r needs its own test: the period may come from falling crossings while the reference has
    // fewer than two rising ones, or none.
    if (!period || r.empty() || s.empty()) return std::nullopt;
    // fmod keeps the sign, so one correction either way is enough. With a period of 100, first
    // crossings at 10 and 85 give 270 degrees, which becomes -90.
    double degrees = std::fmod(360.0 * (s.front() - r.front()) / *period, 360.0);
    if (degrees > 180.0) degrees -= 360.0;
    if (degrees <= -180.0) degrees += 360.0;
    return degrees;
}

std::string measurementAnswer(std::optional<double> value) {
    const double v = value && std::isfinite(*value) ? *value : notANumber;
    char text[32];
    // The buffer holds the longest text this format makes.
    (void)std::snprintf(text, sizeof text, "%.6E", v);
    return text;
}

std::optional<double> voltsAtTime(std::span<const double> volts, double sampleInterval,
                                  double seconds) {
    if (volts.empty() || std::isnan(seconds)) return std::nullopt;
    double index = sampleInterval > 0.0 ? std::round(seconds / sampleInterval) : 0.0;
    // Clamping comes before the conversion to an index, which would be undefined for a negative or
    // huge value. At an interval of 0.5 s, 1.3 s is 2.6 samples and picks sample 3. An interval
    // that is not positive picks the first sample.
    index = std::clamp(index, 0.0, static_cast<double>(volts.size() - 1));
    return volts[static_cast<std::size_t>(index)];
}

}  // namespace qvsim
