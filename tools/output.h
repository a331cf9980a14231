// What the tool prints and writes about traces.
#ifndef QV4200_TOOL_OUTPUT_H
#define QV4200_TOOL_OUTPUT_H

#include <algorithm>
#include <span>
#include <string>

#include "session.h"
#include "trace.h"

namespace qv4200 {

// Room for the samples of the largest record a trace reply or trace file can carry.
inline constexpr std::size_t maxSamples = 4096;

// Runs a driver call that writes a waveform (volts, number of points, sample interval)
// and returns it as a trace; a failing status ends the tool with `what`.
template <typename Read>
Trace takeTrace(const Session& session, const std::string& what, int channel, Read read) {
    Trace t;
    t.channel = channel;
    t.volts.resize(maxSamples);
    ViInt32 points = 0;
    ViReal64 interval = 0.0;
    session.check(read(t.volts.data(), &points, &interval), what);
    t.volts.resize(
        static_cast<std::size_t>(std::clamp<ViInt32>(points, 0, static_cast<ViInt32>(maxSamples))));
    t.sampleInterval = interval;
    return t;
}

void writeCsvFile(const std::string& fileName, std::span<const Trace> traces);
void printSummaries(const Session& session, std::span<const Trace> traces);

}  // namespace qv4200

#endif
