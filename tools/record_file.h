// What a trace file says about its trace beyond the volts the driver decodes: a
// text-header record names its source ("SOURce INT2"), its range and its horizontal
// offset ("DELay"); a fixed-header record says none of these.
#ifndef QV4200_TOOL_RECORD_FILE_H
#define QV4200_TOOL_RECORD_FILE_H

#include <string>

#include "acquisition.h"

namespace qv4200 {

// Labels `trace` with its channel when the record names it, else with the file's name;
// places its time axis at the record's horizontal offset when the record gives one, else
// at its first sample; and gives it the record's vertical scale, or one fitted to it in
// 1-2-5 steps. Only a PC file can be looked into (`onPc`).
void describeFromFile(Trace& trace, const std::string& name, bool onPc);

}  // namespace qv4200

#endif
