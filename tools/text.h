// Text from the instrument as the tool shows it: control characters escaped, so that a
// reply can never drive the user's terminal.
#ifndef QV4200_TOOL_TEXT_H
#define QV4200_TOOL_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace qv4200 {

// Printable ASCII as it is; \r \n \t and a backslash as C escapes; every other byte
// (other control characters, DEL, bytes above 0x7E) as \xHH.
std::string printable(std::string_view bytes);

// The first `shown` bytes in hex and the count of the rest: "23 31 ... (2493 more)".
std::string hexSummary(const unsigned char* data, std::size_t count, std::size_t shown = 32);

// Whether `text` ends in `suffix` (given in small letters), letters compared without
// regard to case: file extensions.
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix);

// Whether `a` and `b` are the same text, letters (ASCII) compared without regard to case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// `text` in small letters (ASCII): choices the user may type in either case.
std::string lowered(std::string_view text);

// `text` without the line ends (carriage returns and line feeds) at its end.
std::string_view withoutLineEnd(std::string_view text);

}  // namespace qv4200

#endif
