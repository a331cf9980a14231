// From driver calls to outputs: a waveform call turned into a trace, and a finished
// acquisition handed to the writers the user asked for and summarized.
#ifndef QV4200_TOOL_DELIVER_H
#define QV4200_TOOL_DELIVER_H

#include <algorithm>
#include <string>

#include "acquisition.h"
#include "session.h"

namespace qv4200 {

// Runs `read` into room for the largest waveform any call writes; a failing status ends
// the run with `what`.
template <typename Read>
Trace takeTrace(const Link& link, const std::string& what, Read read) {
    Trace t;
    t.values.resize(DVQV4200_MAX_TRACE_POINTS);
    ViInt32 points = 0;
    ViReal64 interval = 0.0;
    link.check(read(t.values.data(), &points, &interval), what);
    t.values.resize(static_cast<std::size_t>(
        std::clamp<ViInt32>(points, 0, static_cast<ViInt32>(DVQV4200_MAX_TRACE_POINTS))));
    t.sampleInterval = interval;
    return t;
}

// Where an acquisition goes: -o (data, by extension; "-" is CSV on standard output) and
// --plot, each under the overwrite policy.
struct Outputs {
    std::string data;
    std::string plot;
    bool force = false;
};

// Before any instrument traffic: the formats are known and no file would be replaced
// without --force.
void checkOutputs(const Outputs& outputs);

// Writes the outputs, then the summary (what is said goes to standard error, unless
// `quiet`).
void deliver(bool quiet, const Acquisition& acquisition, const Outputs& outputs);

// Prints each trace's summary to standard error (unless quiet); a simulated run says so
// on every line.
void printSummaries(bool quiet, const Acquisition& acquisition);

}  // namespace qv4200

#endif
