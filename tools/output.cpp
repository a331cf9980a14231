/*
 * Prints messages and per-trace summaries on standard output and writes traces as CSV files. Each
 * summary is computed from the samples at the time it is printed, and a CSV file that cannot be
 * opened or written ends in a ToolError with the usage exit code.
 */
#include "output.h"

#include <cstdio>
#include <fstream>

#include "commands.h"
#include "scales.h"

namespace qv4200 {

void say(const Session& session, const std::string& line) {
    if (!session.quiet()) std::printf("%s\n", line.c_str());
}

void writeCsvFile(const std::string& fileName, std::span<const Trace> traces) {
    std::ofstream out(fileName);
    if (!out) throw ToolError(exitUsage, "cannot write " + fileName);
    writeCsv(out, traces);
    // Buffered data may reach the disk only at this flush, so a full disk can show up here
    // although the open succeeded.
    if (!out.flush()) throw ToolError(exitUsage, "cannot write " + fileName);
}

void printSummaries(const Session& session, std::span<const Trace> traces) {
    for (const Trace& t : traces) {
        const TraceSummary s = summarize(t);
        std::printf("CH%d: %zu points, sample interval %s\n", t.channel, s.points,
                    engineering(s.sampleInterval, "s").c_str());
        std::printf("     min %s  max %s  peak-to-peak %s  mean %s  frequency %s\n",
                    engineering(s.min, "V").c_str(), engineering(s.max, "V").c_str(),
                    engineering(s.peakToPeak, "V").c_str(), engineering(s.mean, "V").c_str(),
                    s.frequency ? engineering(*s.frequency, "Hz").c_str() : "-");
    }
    (void)session;
}

}  // namespace qv4200
