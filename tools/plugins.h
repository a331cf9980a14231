// Outputs that live in plugins (see plugin_api.h), loaded when called.
#ifndef QV4200_TOOL_PLUGINS_H
#define QV4200_TOOL_PLUGINS_H

#include <string>

#include "acquisition.h"

namespace qv4200 {

// Both throw ToolError: exitInstrument when the plugin cannot be loaded or fails.
void writeHdf5(const std::string& path, const Acquisition& acquisition);
// `path` is where the picture goes; `format` the name the user gave (.png or .svg).
void plotAcquisition(const std::string& path, const std::string& format,
                     const Acquisition& acquisition);

// A usage error unless `path` ends in .png or .svg.
void checkPlotName(const std::string& path);

}  // namespace qv4200

#endif
