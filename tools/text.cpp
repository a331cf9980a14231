#include <algorithm>
#include "text.h"

#include <cctype>
#include <cstdio>

namespace qv4200 {

std::string printable(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char hex[8];
                    // The buffer holds the longest text this format makes.
                    (void)std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

std::string hexSummary(const unsigned char* data, std::size_t count, std::size_t shown) {
    std::string out;
    shown = count < shown ? count : shown;
    for (std::size_t i = 0; i < shown; ++i) {
        char hex[8];
        // The buffer holds the longest text this format makes.
        (void)std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", data[i]);
        out += hex;
    }
    if (shown < count) out += " ... (" + std::to_string(count - shown) + " more)";
    return out;
}

// "ABC\r\n" gives "ABC", and text made only of line ends gives an empty view. Line ends further
// inside stay. The view is valid only as long as the caller's text.
std::string_view withoutLineEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

}  // namespace qv4200
