#include "deliver.h"

#include <cstdio>

#include "output_file.h"
#include "plugins.h"
#include "quantity.h"
#include "writers.h"

namespace qv4200 {

void checkOutputs(const Outputs& outputs) {
    if (!outputs.data.empty()) checkedOutput(outputs.data, outputs.force);
    if (!outputs.plot.empty()) {
        checkPlotName(outputs.plot);
        refuseExisting(outputs.plot, outputs.force);
    }
}

void deliver(bool quiet, const Acquisition& acquisition, const Outputs& outputs) {
    if (!outputs.data.empty()) {
        writeAcquisition(outputs.data, acquisition, outputs.force);
        if (outputs.data != "-") sayTo(quiet, "written to " + outputs.data);
    }
    if (!outputs.plot.empty()) {
        OutputFile file(outputs.plot, outputs.force);
        // Nothing is written to the stream yet; the plot is written by path.
        (void)std::fflush(file.stream());
        plotAcquisition(file.temporaryPath().string(), outputs.plot, acquisition);
        file.commit();
        sayTo(quiet, "plot written to " + outputs.plot);
    }
    printSummaries(quiet, acquisition);
}

void printSummaries(bool quiet, const Acquisition& a) {
    if (quiet) return;
    for (const Trace& t : a.traces) {
        const TraceSummary s = summarize(t);
        // A failure to write to stderr has nowhere to be reported.
        (void)std::fprintf(
            stderr, "%s%s: %zu points, sample interval %s, first sample at %s from the %s\n",
            t.label.c_str(), a.simulated ? " (simulated)" : "", s.points,
            engineering(t.sampleInterval, "s").c_str(), engineering(t.timeOrigin, "s").c_str(),
            t.originIsTrigger ? "trigger" : "start of the record");
        (void)std::fprintf(stderr, "     min %s  max %s  peak-to-peak %s  mean %s  frequency %s\n",
                           engineering(s.min, "V").c_str(), engineering(s.max, "V").c_str(),
                           engineering(s.peakToPeak, "V").c_str(), engineering(s.mean, "V").c_str(),
                           s.frequency ? engineering(*s.frequency, "Hz").c_str() : "n/a");
    }
}

}  // namespace qv4200
