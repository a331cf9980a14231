// Oscilloscope-style pictures of traces: a graticule of 10 by 8 divisions, axes in
// engineering units, one colour per channel, a title with the settings.
#ifndef QV4200_TOOL_PLOT_H
#define QV4200_TOOL_PLOT_H

#include <span>
#include <string>

#include "trace.h"

namespace qv4200 {

struct PlotOptions {
    std::string title;
    int width = 1000;  // pixels (SVG: points)
    int height = 700;
    double secondsPerDivision = 0.0;  // 0: from the traces (a tenth of their length)
};

// Writes a PNG or an SVG, chosen by the file name's extension. Returns an empty string,
// or what went wrong.
std::string plotTraces(const std::string& fileName, std::span<const Trace> traces,
                       const PlotOptions& options);

}  // namespace qv4200

#endif
