// Queries the acquisition model asks on an open driver session, beside the driver's own
// calls: settings read back as text, the operation status, and a channel's waveform
// record as the bytes the instrument sent.
#ifndef QV4200_TOOL_ACQUIRE_INSTRUMENT_IO_H
#define QV4200_TOOL_ACQUIRE_INSTRUMENT_IO_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session.h"

namespace qv4200::acquire {

// The text reply to `command`, without its line end. A failure ends with ToolError.
std::string query(const Link& link, std::string_view command);

// The reply to "TRAC? INT<channel>" as received: a text header (when the instrument
// sends one) and the definite-length block of samples. Carriage returns in the samples
// do not end the read on a serial line; the bytes after the block are taken off the
// link.
std::vector<unsigned char> queryRecord(const Link& link, int channel);

// The SCPI operation condition register ("STAT:OPER:COND?"), or nothing when the
// instrument does not know that query. It is asked together with "*OPC?", whose "1"
// arrives either way, so that an instrument without it answers at once; its command
// error is then cleared from the event status register (the error queue keeps its
// "-113" entry).
std::optional<int> operationCondition(const Link& link);

// Bit 5 of the operation condition: the instrument waits for a trigger event.
inline constexpr int waitingForTrigger = 32;

}  // namespace qv4200::acquire

#endif
