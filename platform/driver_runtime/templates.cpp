#include "templates.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace rt::detail {
namespace {

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Largest number a modifier takes: far above any width or index a command needs, and
// small enough that no arithmetic on it can overflow.
constexpr int maxModifierNumber = 1'000'000;

// Reads the decimal number of a modifier at text[pos]; -1 when there is none.
int readModifierNumber(std::string_view text, std::size_t& pos) {
    int value = 0;
    const std::size_t start = pos;
    while (pos < text.size() && isDigit(text[pos])) {
        value = value * 10 + (text[pos] - '0');
        if (value > maxModifierNumber) return -1;
        ++pos;
    }
    return pos == start ? -1 : value;
}

// Reads the modifiers between '[' and ']', pos at the '['. False for anything unknown,
// repeated or unterminated.
bool readModifiers(std::string_view text, std::size_t& pos, Conversion& c) {
    ++pos;  // '['
    while (pos < text.size() && text[pos] != ']') {
        const char letter = text[pos++];
        unsigned bit = 0;
        switch (letter) {
            case 'b': {
                bit = modBytes;
                const int n = readModifierNumber(text, pos);
                if (n != 1 && n != 2 && n != 4) return false;
                c.bytes = n;
                break;
            }
            case 'u':
                bit = modUnsigned;
                break;
            case 'w':
                bit = modWidth;
                if (pos < text.size() && text[pos] == '*') {
                    c.widthFromArgument = true;
                    ++pos;
                } else {
                    c.width = readModifierNumber(text, pos);
                    if (c.width < 0) return false;
                }
                break;
            case 'p':
                bit = modPad;
                if (pos >= text.size()) return false;
                c.pad = text[pos++];
                break;
            case 't':
                bit = modTerminator;
                if (pos < text.size() && text[pos] == '-') {
                    c.terminator = noTerminator;
                    ++pos;
                } else {
                    c.terminator = readModifierNumber(text, pos);
                    if (c.terminator < 0 || c.terminator > 255) return false;
                }
                break;
            case 'q':
                bit = modQuiet;
                break;
            case 'i': {
                bit = modIndex;
                const int n = readModifierNumber(text, pos);
                if (n < 0) return false;
                c.index = static_cast<std::size_t>(n);
                break;
            }
            default:
                return false;
        }
        if ((c.modifiers & bit) != 0) return false;
        c.modifiers |= bit;
    }
    if (pos >= text.size()) return false;  // no ']'
    ++pos;
    return true;
}

// Reads one conversion, pos at its '%'.
bool readConversion(std::string_view text, std::size_t& pos, Conversion& c) {
    ++pos;  // '%'
    if (pos >= text.size()) return false;
    switch (text[pos++]) {
        case 's':
            c.kind = Kind::Text;
            break;
        case 'i':
            c.kind = Kind::Integer;
            break;
        case 'x':
            c.kind = Kind::Hex;
            break;
        case 'f':
            c.kind = Kind::Real;
            break;
        default:
            return false;
    }
    if (pos < text.size() && text[pos] == '[') return readModifiers(text, pos, c);
    return true;
}

}  // namespace

Token TemplateReader::next() {
    Token token;
    if (text_[pos_] != '%') {
        const std::size_t end = text_.find('%', pos_);
        const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
        token.type = Token::Type::Literal;
        token.literal = text_.substr(pos_, stop - pos_);
        pos_ = stop;
        return token;
    }
    if (readConversion(text_, pos_, token.conversion)) {
        token.type = Token::Type::Conversion;
    } else {
        token.type = Token::Type::Invalid;
        pos_ = text_.size();  // nothing after a conversion that cannot be read is trusted
    }
    return token;
}

SplitTemplate splitTemplate(std::string_view templ, char separator) {
    SplitTemplate split;
    split.body = templ;
    if (templ.empty() || templ.front() != '%') return split;
    std::size_t pos = 0;
    Conversion head;
    if (!readConversion(templ, pos, head)) {
        // Not a head; the body's own reader reports the bad conversion.
        return split;
    }
    if (pos < templ.size() && templ[pos] == separator) {
        split.hasHead = true;
        split.head = head;
        split.body = templ.substr(pos + 1);
    }
    return split;
}

std::size_t readReal(std::string_view text, double* value) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const std::size_t mantissa = pos;
    std::size_t digits = 0;
    while (pos < text.size() && isDigit(text[pos])) ++pos, ++digits;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && isDigit(text[pos])) ++pos, ++digits;
    }
    if (digits == 0) return 0;
    // An exponent counts only when it has digits: "5E" is the number 5 and a letter.
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        std::size_t e = pos + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
        if (e < text.size() && isDigit(text[e])) {
            while (e < text.size() && isDigit(text[e])) ++e;
            pos = e;
        }
    }
    // from_chars takes no '+': the magnitude is converted and the sign applied after.
    double magnitude = 0;
    const char* first = text.data() + mantissa;
    const char* last = text.data() + pos;
    const auto [end, error] = std::from_chars(first, last, magnitude, std::chars_format::general);
    if (error != std::errc{} || end != last) return 0;
    *value = negative ? -magnitude : magnitude;
    return pos;
}

std::size_t readInteger(std::string_view text, std::int64_t* value) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // Accumulated as a negative number, whose range holds INT64_MIN.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t accumulated = 0;
    const std::size_t start = pos;
    while (pos < text.size() && isDigit(text[pos])) {
        const int digit = text[pos] - '0';
        if (accumulated < (lowest + digit) / 10) return 0;
        accumulated = accumulated * 10 - digit;
        ++pos;
    }
    if (pos == start) return 0;
    if (!negative) {
        if (accumulated == lowest) return 0;
        accumulated = -accumulated;
    }
    *value = accumulated;
    return pos;
}

}  // namespace rt::detail
