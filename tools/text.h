// Text from the instrument as the tool shows it: control characters escaped, so that a
// reply can never drive the user's terminal.
#ifndef QV4200_TOOL_TEXT_H
#define QV4200_TOOL_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

#include "ascii.h"

namespace qv4200 {

// Printable ASCII as it is; \r \n \t and a backslash as C escapes; every other byte
// (other control characters, DEL, bytes above 0x7E) as \xHH.
std::string printable(std::string_view bytes);

// The first `shown` bytes in hex and the count of the rest: "23 31 ... (2493 more)".
std::string hexSummary(const unsigned char* data, std::size_t count, std::size_t shown = 32);

// Letters (ASCII) compared without regard to case: file extensions, choices the user
// may type in either case.
using dvqv::ascii::endsWithIgnoringCase;
using dvqv::ascii::equalsIgnoringCase;
using dvqv::ascii::startsWithIgnoringCase;

// `text` in small letters (ASCII).
inline std::string lowered(std::string_view text) { return dvqv::ascii::lowerCopy(text); }

// `text` without the line ends (carriage returns and line feeds) at its end.
std::string_view withoutLineEnd(std::string_view text);

}  // namespace qv4200

#endif
