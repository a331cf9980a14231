/*
 * Finds the end of a program message in a byte stream, splits the message into units and completes
 * their headers. MessageFramer works byte by byte and keeps its state between calls, whereas Lexer
 * makes one forward pass over a whole message with a single position that its methods share. For
 * each unit header() runs before parameters(), and each of them leaves the position where the next
 * step expects it. HeaderPath then carries the level from one unit to the next, so units must be
 * resolved in message order.
 */
#include "program_message.h"

#include <cctype>

#include "errors.h"

namespace qvsim {

namespace {

constexpr std::uint8_t cr = 0x0D;
constexpr std::uint8_t lf = 0x0A;

// IEEE 488.2 white space: every control byte but the line feed, and the blank.
bool isWhite(std::uint8_t b) {
    return b <= 0x20 && b != lf && b != cr;
}
bool isLetter(std::uint8_t b) {
    return std::isalpha(b) != 0;
}
bool isDigit(std::uint8_t b) {
    return b >= '0' && b <= '9';
}
bool isQuote(std::uint8_t b) {
    return b == '"' || b == '\'';
}

class Lexer {
public:
    explicit Lexer(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    ParsedMessage run() {
        ParsedMessage out;
        while (true) {
            skipWhite();
            if (atEnd()) break;
            if (peek() == ';') {  // an empty unit, as in "*CLS;;*ESE 1" or a trailing ";"
                ++pos_;
                continue;
            }
            ProgramUnit unit;
            if (auto error = header(unit)) {
                out.error = error;
                break;
            }
            if (auto error = parameters(unit)) {
                out.error = error;
                break;
            }
            // Reached only when header and parameters both parsed, so a malformed unit is never
            // returned in part.
            out.units.push_back(std::move(unit));
            if (!atEnd()) ++pos_;  // the ";" that ended the unit
        }
        return out;
    }

private:
    bool atEnd() const { return pos_ >= bytes_.size(); }
    std::uint8_t peek() const { return bytes_[pos_]; }
    void skipWhite() {
        while (!atEnd() && isWhite(peek())) ++pos_;
    }

    std::optional<SyntaxError> header(ProgramUnit& unit) {
        if (peek() == '*') {
            unit.common = true;
            ++pos_;
            // Common mnemonics take letters only: "*ESE1" stops at the digit and fails the
            // separator check below.
            HeaderNode node;
            while (!atEnd() && isLetter(peek())) node.mnemonic.push_back(char(bytes_[pos_++]));
            if (node.mnemonic.empty()) return SyntaxError{errors::syntaxError};
            unit.nodes.push_back(std::move(node));
        } else {
            if (peek() == ':') {
                unit.absolute = true;
                ++pos_;
            }
            while (true) {
                // Also catches a colon with nothing after it, as in "INP:". As a node starts with
                // a letter, removing its digits never leaves the mnemonic empty.
                if (atEnd() || !isLetter(peek())) return SyntaxError{errors::syntaxError};
                HeaderNode node;
                while (!atEnd() && (isLetter(peek()) || isDigit(peek()) || peek() == '_'))
                    node.mnemonic.push_back(char(bytes_[pos_++]));
                // Trailing digits are the node's numeric suffix: "STAT2" is STAT with 2.
                std::size_t digits = node.mnemonic.size();
                // For "TRACE12" the count goes from 7 down to 5, giving "TRACE" with suffix 12.
                // Digits inside a name stay: "A1B2" is "A1B" with 2.
                while (digits > 0 && std::isdigit(std::uint8_t(node.mnemonic[digits - 1])))
                    --digits;
                if (digits < node.mnemonic.size()) {
                    std::string_view number = std::string_view(node.mnemonic).substr(digits);
                    // Six digits keep the value at 999999 or less, well within an int. Leading
                    // zeros count towards the six.
                    if (number.size() > 6) return SyntaxError{errors::headerSuffixOutOfRange};
                    int value = 0;
                    for (char c : number) value = value * 10 + (c - '0');
                    node.suffix = value;
                    // Must come after the digits are converted, since `number` is a view into this
                    // string.
                    node.mnemonic.resize(digits);
                }
                unit.nodes.push_back(std::move(node));
                if (atEnd() || peek() != ':') break;
                ++pos_;
            }
        }
        if (!atEnd() && peek() == '?') {
            unit.query = true;
            ++pos_;
        }
        if (!atEnd() && !isWhite(peek()) && peek() != ';')
            return SyntaxError{errors::headerSeparatorError};
        return std::nullopt;
    }

    std::optional<SyntaxError> parameters(ProgramUnit& unit) {
        skipWhite();
        if (atEnd() || peek() == ';') return std::nullopt;
        while (true) {
            skipWhite();
            Parameter p;
            std::optional<SyntaxError> error;
            // Checked on each pass, so that "1,,2", a leading comma and a trailing comma all
            // report a missing parameter.
            if (atEnd() || peek() == ',' || peek() == ';')
                return SyntaxError{errors::missingParameter};
            // The first byte picks the form. A "#" counts as a block only with a digit after it,
            // so "#H1F" is read as text.
            if (isQuote(peek()))
                error = quoted(p);
            else if (peek() == '#' && pos_ + 1 < bytes_.size() && isDigit(bytes_[pos_ + 1]))
                error = block(p);
            else
                error = text(p);
            if (error) return error;
            unit.parameters.push_back(std::move(p));
            skipWhite();
            if (atEnd() || peek() == ';') return std::nullopt;
            // After a closing quote or a block's last byte only blanks may precede the separator;
            // "'a' b" ends here.
            if (peek() != ',') return SyntaxError{errors::syntaxError};
            ++pos_;
        }
    }

    std::optional<SyntaxError> quoted(Parameter& p) {
        p.kind = Parameter::Kind::String;
        const std::uint8_t quote = bytes_[pos_++];
        while (true) {
            if (atEnd()) return SyntaxError{errors::invalidStringData};
            std::uint8_t b = bytes_[pos_++];
            // Only the quote that opened the string can close it; the other kind, and any ";" or
            // ",", is content.
            if (b == quote) {
                if (!atEnd() && peek() == quote) {  // a doubled quote stands for one
                    p.text.push_back(char(quote));
                    ++pos_;
                    continue;
                }
                return std::nullopt;
            }
            p.text.push_back(char(b));
        }
    }

    std::optional<SyntaxError> block(Parameter& p) {
        p.kind = Parameter::Kind::Block;
        ++pos_;  // "#"
        // The caller has checked that this byte is a digit. In "#15hello" it is 1, so one length
        // digit follows, which gives 5 data bytes.
        const int n = bytes_[pos_++] - '0';
        if (n == 0) return SyntaxError{errors::invalidBlockData};  // indefinite length
        if (bytes_.size() - pos_ < std::size_t(n)) return SyntaxError{errors::invalidBlockData};
        std::uint64_t length = 0;
        for (int i = 0; i < n; ++i) {
            std::uint8_t d = bytes_[pos_++];
            if (!isDigit(d)) return SyntaxError{errors::invalidBlockData};
            length = length * 10 + (d - '0');
        }
        // Comparing with the bytes left, rather than adding the length to the position, cannot
        // overflow. The data is taken by count, so separators inside it have no effect.
        if (bytes_.size() - pos_ < length) return SyntaxError{errors::invalidBlockData};
        p.block.assign(bytes_.begin() + std::ptrdiff_t(pos_),
                       bytes_.begin() + std::ptrdiff_t(pos_ + length));
        pos_ += length;
        return std::nullopt;
    }

    std::optional<SyntaxError> text(Parameter& p) {
        p.kind = Parameter::Kind::Text;
        // Blanks inside the text are kept; the leading ones were skipped by the caller and the
        // trailing ones are removed below.
        while (!atEnd() && peek() != ',' && peek() != ';') {
            if (isQuote(peek())) return SyntaxError{errors::syntaxError};
            p.text.push_back(char(bytes_[pos_++]));
        }
        while (!p.text.empty() && isWhite(std::uint8_t(p.text.back()))) p.text.pop_back();
        return std::nullopt;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

}  // namespace

ParsedMessage parseProgramMessage(std::span<const std::uint8_t> message) {
    return Lexer(message).run();
}

// After "STAT:OPER:ENAB 1" the level is STAT:OPER, so "COND?" resolves to STAT:OPER:COND, while
// ":COND?" starts from the root.
std::vector<HeaderNode> HeaderPath::resolve(const ProgramUnit& unit) {
    if (unit.common) return unit.nodes;
    std::vector<HeaderNode> full;
    if (!unit.absolute) full = level_;
    full.insert(full.end(), unit.nodes.begin(), unit.nodes.end());
    // Needs at least one node in the header, which the parser ensures by refusing an empty one.
    level_.assign(full.begin(), full.end() - 1);
    return full;
}

bool MessageFramer::terminates(std::uint8_t byte) {
    // Comes before the state switch so that it also applies inside a string or block. Neither the
    // state nor this flag is cleared here, so reset() is needed before the next message.
    if (stale_ && (byte == cr || byte == lf)) return true;
    switch (state_) {
        case State::Normal:
            if (byte == cr || byte == lf) return true;
            if (isQuote(byte)) {
                quote_ = byte;
                state_ = State::Quoted;
            } else if (byte == '#') {
                state_ = State::BlockDigitCount;
            }
            return false;
        case State::Quoted:
            if (byte == quote_) state_ = State::Normal;  // a doubled quote reopens at once
            return false;
        case State::BlockDigitCount:
            if (byte >= '1' && byte <= '9') {
                lengthDigits_ = byte - '0';
                remaining_ = 0;
                state_ = State::BlockLength;
                return false;
            }
            state_ = State::Normal;  // not a definite-length block after all
            // The byte is judged again as ordinary input, since it may be a terminator, a quote or
            // another "#". The state is Normal by now, so the call goes only one level deep.
            return terminates(byte);
        case State::BlockLength:
            if (!isDigit(byte)) {
                state_ = State::Normal;
                return terminates(byte);
            }
            // For "#3512" the value grows 5, 51, 512 as the digit count falls from 3 to 0.
            remaining_ = remaining_ * 10 + (byte - '0');
            if (--lengthDigits_ > 0) return false;
            if (remaining_ > capacity_) {
                // No block this long fits: the header cannot be right.
                refused_ = true;
                state_ = State::Normal;
            } else {
                // An empty block goes straight back to Normal, because counting down from 0 in
                // BlockData would wrap around.
                state_ = remaining_ == 0 ? State::Normal : State::BlockData;
            }
            return false;
        case State::BlockData:
            if (--remaining_ == 0) state_ = State::Normal;
            return false;
    }
    return false;
}

void MessageFramer::quiet() {
    // In the Normal state a terminator ends the message anyway, so the flag is left alone and a
    // string opened later is still read as data.
    if (state_ != State::Normal) stale_ = true;
}

// Starts afresh with the same capacity, clearing the stale and refused flags too.
void MessageFramer::reset() {
    *this = MessageFramer{capacity_};
}

}  // namespace qvsim
