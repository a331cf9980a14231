// Trace files as the tool shows them. A file on the PC is decoded here, with no
// instrument: its record says its sample interval and volts per division, and a
// text-header record also its source, range, offset and horizontal offset. A file in
// the instrument's memory is decoded by the driver, which gives the volts and the
// sample interval only.
#ifndef QV4200_TOOL_RECORD_FILE_H
#define QV4200_TOOL_RECORD_FILE_H

#include <string>

#include "acquisition.h"

namespace qv4200 {

// The trace of a PC trace file, labelled by what its record says: its channel when the
// record names it (else the file's name), its time axis at the record's horizontal
// offset when it gives one (else at the first sample). An unreadable file or one that
// holds no waveform record ends with ToolError(exitInstrument).
Trace readPcTraceFile(const std::string& path);

// Labels a trace the driver read from a file in the instrument's memory: the file's
// name, a time axis from the first sample, and a vertical scale fitted to it in 1-2-5
// steps.
void describeInstrumentFile(Trace& trace, const std::string& name);

}  // namespace qv4200

#endif
