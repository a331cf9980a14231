// What every output is built on: who measured (identity, resource, time, whether it was
// the simulator), the settings the instrument acquired with, and each trace with
// its time axis, unit and label. Writers take it as it is: none recomputes a scale, an
// origin or a label.
#ifndef QV4200_TOOL_ACQUISITION_H
#define QV4200_TOOL_ACQUISITION_H

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qv4200 {

// A setting as the record and the instrument report it, in the words a user would write it ("timebase", "200us").
using Setting = std::pair<std::string, std::string>;

struct Trace {
    std::string label;           // "CH1", or a file's name when the record names no channel
    std::optional<int> channel;  // 1..4 when known
    std::string unit = "V";
    std::vector<double> values;
    double sampleInterval = 0.0;  // seconds
    // Time of sample 0 in seconds: relative to the trigger when `originIsTrigger`, else
    // the axis starts at the first sample (a record that does not say where it lay).
    double timeOrigin = 0.0;
    bool originIsTrigger = true;
    std::optional<double> voltsPerDivision;  // the vertical scale on the screen
    std::optional<double> offset;            // volts on the screen's centre line
    std::optional<double> triggerLevel;      // when the trace is the trigger source
    bool clipped = false;  // a sample lies at the record's full scale
    std::vector<Setting> settings;           // this channel's, as recorded and read back

    double time(std::size_t i) const {
        return timeOrigin + static_cast<double>(i) * sampleInterval;
    }
    // What `timeOrigin` counts from, as the data files name it.
    const char* originName() const { return originIsTrigger ? "trigger" : "first sample"; }
};

struct Acquisition {
    std::string identity;  // the instrument's "*IDN?" answer, escaped for display
    std::string resource;
    std::string acquiredAt;  // UTC, ISO 8601
    bool simulated = false;
    std::optional<double> secondsPerDivision;
    std::vector<Setting> settings;  // timebase, trigger, ... as read back
    std::vector<Trace> traces;
    // Whether the traces are what the instrument still shows from an acquisition with
    // other settings, or while it waits for a trigger: never labelled as new.
    bool stale = false;
    // What told that the acquisition is new: "the instrument's operation status", ...
    std::string freshness;

    // Whether every trace has the same time axis (one time column serves all).
    bool commonTimeAxis() const;
};

// "2024-05-01T12:00:00Z"
std::string utcNow();

struct TraceSummary {
    std::size_t points = 0;
    double min = 0.0, max = 0.0, peakToPeak = 0.0, mean = 0.0;
    std::optional<double> frequency;  // from the crossings of the mid level
};

TraceSummary summarize(const Trace& trace);

// The estimated frequency: crossings of the middle level (with a hysteresis of a tenth of
// the peak-to-peak), averaged over whole periods. Nothing for fewer than two.
std::optional<double> estimateFrequency(std::span<const double> values, double sampleInterval);

}  // namespace qv4200

#endif
