#include "trace.h"

#include <algorithm>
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
    const double hysteresis = (*hi - *lo) / 10.0;
    if (hysteresis <= 0.0) {
        return std::nullopt;
    }
    // Rising crossings: below mid - h, then at or above mid. The crossing time is
    // interpolated between the two samples around mid.
    std::vector<double> crossings;
    bool armed = false;
    for (std::size_t i = 1; i < volts.size(); ++i) {
        if (volts[i] < mid - hysteresis) {
            armed = true;
        } else if (armed && volts[i] >= mid && volts[i - 1] < mid) {
            const double fraction = (mid - volts[i - 1]) / (volts[i] - volts[i - 1]);
            crossings.push_back((static_cast<double>(i - 1) + fraction) * sampleInterval);
            armed = false;
        }
    }
    if (crossings.size() < 2) {
        return std::nullopt;
    }
    const double periods = static_cast<double>(crossings.size() - 1);
    return periods / (crossings.back() - crossings.front());
}

TraceSummary summarize(const Trace& trace) {
    TraceSummary s;
    s.points = trace.volts.size();
    s.sampleInterval = trace.sampleInterval;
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
    const Trace* clock = nullptr;
    for (const auto& t : traces) {
        if (t.volts.size() == rows) {
            clock = &t;
            break;
        }
    }
    char cell[40];
    for (std::size_t i = 0; i < rows; ++i) {
        std::snprintf(cell, sizeof cell, "%.9g",
                      clock->startTime + static_cast<double>(i) * clock->sampleInterval);
        out << cell;
        for (const auto& t : traces) {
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
