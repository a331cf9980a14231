// The template notation shared by Fmt and Scan: a reader that splits a template into
// literal runs and conversions ("%i[b2]", "%s[t10]", ...), and the number syntax both
// directions accept. Internal to the run-time.
#ifndef DVQV4200_RUNTIME_TEMPLATES_H
#define DVQV4200_RUNTIME_TEMPLATES_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rt::detail {

enum class Kind { Text, Integer, Hex, Real };  // %s %i %x %f

// The modifiers a conversion may carry between brackets; each may appear once.
enum Modifier : unsigned {
    modBytes = 1U << 0,       // bN: the integer's width in bytes
    modUnsigned = 1U << 1,    // u
    modWidth = 1U << 2,       // wN or w*: field width, or a count taken from the arguments
    modPad = 1U << 3,         // pC: fill character of a field narrower than its width
    modTerminator = 1U << 4,  // tN: text ends at byte N; t-: no terminator at all
    modQuiet = 1U << 5,       // q
    modIndex = 1U << 6,       // iN: a source is read from byte N
};

inline constexpr int noTerminator = -1;  // t-

struct Conversion {
    Kind kind = Kind::Text;
    unsigned modifiers = 0;          // Modifier bits present
    int bytes = 4;                   // bN, 4 when absent
    int width = 0;                   // wN
    bool widthFromArgument = false;  // w*
    char pad = ' ';                  // pC
    int terminator = 0;              // tN (0..255) or noTerminator
    std::size_t index = 0;           // iN

    bool only(unsigned allowed) const { return (modifiers & ~allowed) == 0; }
};

struct Token {
    enum class Type { Literal, Conversion, Invalid } type = Type::Invalid;
    std::string_view literal;  // Type::Literal
    Conversion conversion;     // Type::Conversion
};

// Walks a template from its start: literal runs up to the next "%", then one conversion.
class TemplateReader {
public:
    explicit TemplateReader(std::string_view text) : text_(text) {}
    bool atEnd() const { return pos_ >= text_.size(); }
    Token next();
    std::string_view rest() const { return text_.substr(pos_); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// A template split at its separator ('<' for Fmt, '>' for Scan): the target (Fmt) or
// source (Scan) conversion, and the part that follows it. A template that does not start
// with a conversion followed by the separator has no head: it is all body.
struct SplitTemplate {
    bool valid = true;  // false: the head's conversion cannot be read
    bool hasHead = false;
    Conversion head;
    std::string_view body;
};
SplitTemplate splitTemplate(std::string_view templ, char separator);

// The blanks a number may be preceded by.
constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Reads a decimal real at the start of text (no blanks skipped): an optional sign,
// digits with an optional point, an optional exponent. Returns the bytes it used, 0 when
// the text holds no number there or its value is out of a double's range.
std::size_t readReal(std::string_view text, double* value);

// Reads a decimal integer at the start of text (no blanks skipped): an optional sign and
// at least one digit. Returns the bytes it used, 0 when there is none or it does not fit
// 64 bits.
std::size_t readInteger(std::string_view text, std::int64_t* value);

}  // namespace rt::detail

#endif  // DVQV4200_RUNTIME_TEMPLATES_H
