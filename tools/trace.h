// A trace as the tool handles it: volts with the sample interval, and what the
// instrument was set to when it was taken.
#ifndef QV4200_TOOL_TRACE_H
#define QV4200_TOOL_TRACE_H

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv4200 {

struct Trace {
    int channel = 1;  // 1..4
    std::vector<double> volts;
    double sampleInterval = 0.0;             // seconds
    double startTime = 0.0;                  // time of the first sample, seconds
    std::optional<double> voltsPerDivision;  // the channel's vertical scale, when known
};

struct TraceSummary {
    std::size_t points = 0;
    double sampleInterval = 0.0;
    double min = 0.0, max = 0.0, peakToPeak = 0.0, mean = 0.0;
    std::optional<double> frequency;  // from the crossings of the mid level
};

TraceSummary summarize(const Trace& trace);

// The estimated frequency: rising crossings of the middle level (with a hysteresis of a
// tenth of the peak-to-peak), averaged over whole periods. Nothing for fewer than two.
std::optional<double> estimateFrequency(std::span<const double> volts, double sampleInterval);

// CSV: "time_s,CH1_V,CH2_V" then one row per sample; traces of different lengths
// leave the missing cells empty.
void writeCsv(std::ostream& out, std::span<const Trace> traces);

}  // namespace qv4200

#endif
