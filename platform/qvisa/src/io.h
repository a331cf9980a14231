// The message-level reads and writes under viRead/viWrite and the formatted I/O. The
// caller holds the session's operation lock.
#ifndef QVISA_IO_H
#define QVISA_IO_H

#include <cstddef>
#include <span>

#include "session.h"

namespace qvisa {

// Reads one reply into `out`, as viRead: pending bytes first, then the link, until END,
// the termination character, the count or the deadline. `got` is the number of bytes
// placed, also on failure. Reports the bytes to the trace.
ViStatus readMessage(Session& s, std::span<std::byte> out, std::size_t& got);

// Writes one message, as viWrite: END with the last chunk when VI_ATTR_SEND_END_EN, and on
// a serial line the termination character appended when VI_ATTR_ASRL_END_OUT says so.
// `sent` counts the caller's bytes that went out. Reports the bytes to the trace.
ViStatus writeMessage(Session& s, std::span<const std::byte> bytes, std::size_t& sent);

}  // namespace qvisa

#endif  // QVISA_IO_H
