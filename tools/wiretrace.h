// The wire trace of --trace: every write and read with its time, direction, byte count
// and text (binary shortened to hex). It rides on qvisa's trace extension; with another
// VISA there is none.
#ifndef QV4200_TOOL_WIRETRACE_H
#define QV4200_TOOL_WIRETRACE_H

#include <cstdio>
#include <string>

namespace qv4200 {

// Watches the wire for the length of a session: writes trace lines to `out` (when not
// null) and feeds the progress display.
void startWireWatch(FILE* out);
void stopWireWatch();

// How a trace line shows bytes: printable text with C escapes, or, for data that is
// mostly binary, the first bytes in hex and the count of the rest.
std::string showBytes(const unsigned char* data, std::size_t count);

}  // namespace qv4200

#endif
