#include "acquisition.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numeric>

namespace qv4200 {

// Compares doubles exactly, so axes must be identical, not merely close. With no traces the result
// is true, and `front()` is not reached.
bool Acquisition::commonTimeAxis() const {
    return std::all_of(traces.begin(), traces.end(), [&](const Trace& t) {
        const Trace& f = traces.front();
        return t.sampleInterval == f.sampleInterval && t.timeOrigin == f.timeOrigin &&
               t.originIsTrigger == f.originIsTrigger;
    });
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    // The buffer holds the longest text this format makes.
    (void)std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Example: 1, -1, 1, -1, 1 at 1 s apart gives rising crossings at 1.5 and 3.5 s and a falling one
// at 2.5 s, hence 1 / 2 s = 0.5 Hz.
std::optional<double> estimateFrequency(std::span<const double> values, double sampleInterval) {
    if (values.size() < 3 || sampleInterval <= 0.0) return std::nullopt;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const double mid = (*lo + *hi) / 2.0;
    const double hysteresis = (*hi - *lo) / 10.0;
    if (hysteresis <= 0.0) return std::nullopt;
    // Crossings of the middle level, each direction armed by a swing past the
    // hysteresis band; the crossing time is interpolated between the samples around it.
    std::vector<double> rising, falling;
    int side = 0;  // -1 below the band, +1 above it
    for (std::size_t i = 1; i < values.size(); ++i) {
        const double v0 = values[i - 1], v1 = values[i];
        // Equal neighbours divide by zero here, but both tests below need v0 and v1 to differ, so
        // that result is never stored.
        const double when = (static_cast<double>(i - 1) + (mid - v0) / (v1 - v0)) * sampleInterval;
        if (side < 0 && v0 < mid && v1 >= mid) rising.push_back(when);
        if (side > 0 && v0 > mid && v1 <= mid) falling.push_back(when);
        // Updated after the tests, so a crossing is armed by earlier samples and not by the one
        // that completes it.
        if (v1 < mid - hysteresis) side = -1;
        if (v1 > mid + hysteresis) side = +1;
    }
    const auto& edges = rising.size() >= falling.size() ? rising : falling;
    if (edges.size() >= 2) {
        return static_cast<double>(edges.size() - 1) / (edges.back() - edges.front());
    }
    // One crossing each way lies half a period apart, hence the factor of two.
    if (rising.size() == 1 && falling.size() == 1 && rising.front() != falling.front()) {
        return 1.0 / (2.0 * std::fabs(rising.front() - falling.front()));
    }
    return std::nullopt;
}

TraceSummary summarize(const Trace& trace) {
    TraceSummary s;
    s.points = trace.values.size();
    // The extremes of an empty range cannot be dereferenced, and the mean would divide by zero.
    if (trace.values.empty()) return s;
    const auto [lo, hi] = std::minmax_element(trace.values.begin(), trace.values.end());
    s.min = *lo;
    s.max = *hi;
    s.peakToPeak = s.max - s.min;
    s.mean = std::accumulate(trace.values.begin(), trace.values.end(), 0.0) /
             static_cast<double>(trace.values.size());
    s.frequency = estimateFrequency(trace.values, trace.sampleInterval);
    return s;
}

}  // namespace qv4200
