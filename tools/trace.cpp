/*
 * Computes figures for a sampled trace and writes traces as CSV. summarize takes the extremes and
 * the mean itself and leaves the frequency to estimateFrequency, which interpolates crossings of
 * the middle level. writeCsv works on its own, with one time column for all the traces.
 */
#include "trace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <ostream>

namespace qv4200 {

std::optional<double> estimateFrequency(std::span<const double> volts, double sampleInterval) {
    if (volts.size() < 3 || sampleInterval <= 0.0) {
        return std::nullopt;
    }
    const auto [lo, hi] = std::minmax_element(volts.begin(), volts.end());
    const double mid = (*lo + *hi) / 2.0;
    // The band reaches this far to either side of the middle: a trace from 0 to 1 V has its middle
    // at 0.5 and a band from 0.4 to 0.6. A flat trace gives 0 and has no frequency.
    const double hysteresis = (*hi - *lo) / 10.0;
    if (hysteresis <= 0.0) {
        return std::nullopt;
    }
    // Crossings of the middle level, each direction armed by a swing past the
    // hysteresis band; the crossing time is interpolated between the samples around it.
    std::vector<double> rising, falling;
    int side = 0;  // -1 below the band, +1 above it
    for (std::size_t i = 1; i < volts.size(); ++i) {
        const double v0 = volts[i - 1], v1 = volts[i];
        // From 0.2 to 0.7 V with the middle at 0.5, the crossing lies 0.3 / 0.5 = 0.6 of an
        // interval after the first sample. Equal samples make the quotient meaningless, but then
        // neither test below can hold and it is not used.
        const double when = (static_cast<double>(i - 1) + (mid - v0) / (v1 - v0)) * sampleInterval;
        if (side < 0 && v0 < mid && v1 >= mid) rising.push_back(when);
        if (side > 0 && v0 > mid && v1 <= mid) falling.push_back(when);
        if (v1 < mid - hysteresis) side = -1;
        if (v1 > mid + hysteresis) side = +1;
    }
    // Whole periods between crossings of one direction; with one crossing each way, the
    // half period between them.
    const auto& edges = rising.size() >= falling.size() ? rising : falling;
    if (edges.size() >= 2) {
        // Crossings at 1, 2 and 3 ms span two periods in 2 ms, which gives 1000 Hz.
        return static_cast<double>(edges.size() - 1) / (edges.back() - edges.front());
    }
    if (rising.size() == 1 && falling.size() == 1 && rising.front() != falling.front()) {
        // Takes both halves of the period as equally long: crossings at 0.2 and 0.7 ms give 1 / (2
        // * 0.5 ms) = 1000 Hz.
        return 1.0 / (2.0 * std::fabs(rising.front() - falling.front()));
    }
    return std::nullopt;
}

TraceSummary summarize(const Trace& trace) {
    TraceSummary s;
    s.points = trace.volts.size();
    s.sampleInterval = trace.sampleInterval;
    // An empty trace keeps zeros and no frequency. Without this return the iterators below would
    // be dereferenced at the end and the mean divided by zero.
    if (trace.volts.empty()) {
        return s;
    }
    const auto [lo, hi] = std::minmax_element(trace.volts.begin(), trace.volts.end());
    s.min = *lo;
    s.max = *hi;
    s.peakToPeak = s.max - s.min;
    s.mean = std::accumulate(trace.volts.begin(), trace.volts.end(), 0.0) /
             static_cast<double>(trace.volts.size());
    s.frequency = estimateFrequency(trace.volts, trace.sampleInterval);
    return s;
}

void writeCsv(std::ostream& out, std::span<const Trace> traces) {
    out << "time_s";
    std::size_t rows = 0;
    for (const auto& t : traces) {
        out << ",CH" << t.channel << "_V";
        rows = std::max(rows, t.volts.size());
    }
    out << '\n';
    // The first trace of the greatest length supplies the time column, so the traces should share
    // start time and interval. With any rows at all one must match; with none, clock stays null
    // but the row loop does not run.
    const Trace* clock = nullptr;
    for (const auto& t : traces) {
        if (t.volts.size() == rows) {
            clock = &t;
            break;
        }
    }
    char cell[40];
    for (std::size_t i = 0; i < rows; ++i) {
        // Each time is computed from the start instead of summed up, so rounding errors do not
        // accumulate: row 3 from -1 ms at 1 µs is -0.000997.
        std::snprintf(cell, sizeof cell, "%.9g",
                      clock->startTime + static_cast<double>(i) * clock->sampleInterval);
        out << cell;
        for (const auto& t : traces) {
            // The comma is written even when the trace has ended, which keeps later columns in
            // place.
            out << ',';
            if (i < t.volts.size()) {
                std::snprintf(cell, sizeof cell, "%.9g", t.volts[i]);
                out << cell;
            }
        }
        out << '\n';
    }
}

}  // namespace qv4200
