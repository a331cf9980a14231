// Fmt: builds command texts from a template and typed arguments.
//
// A text that does not fit its target fails the whole call: a command cut short would
// reach the instrument as another command. On any failure the target holds the empty
// text (when it has room for the zero byte) and NumFmtdBytes() is 0.
#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>

#include "runtime.h"
#include "templates.h"

namespace rt {
namespace {

using detail::Conversion;
using detail::Kind;
using detail::Token;

thread_local int lastFormattedBytes = 0;

constexpr int failed = -1;

// Appends to a text target, always keeping one byte for the terminating zero.
class TextWriter {
public:
    explicit TextWriter(std::span<char> target)
        : target_(target),
          limit_(target.empty() ? 0 : std::min<std::size_t>(target.size() - 1, INT_MAX)) {}

    bool put(std::string_view bytes) {
        if (bytes.size() > limit_ - used_) return false;
        // memmove: the raw data of a command may come from the target's own buffer.
        std::memmove(target_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        return true;
    }
    bool put(char c, std::size_t count) {
        if (count > limit_ - used_) return false;
        std::fill_n(target_.data() + used_, count, c);
        used_ += count;
        return true;
    }
    int finish() {
        target_[used_] = '\0';
        return static_cast<int>(used_);
    }

private:
    std::span<char> target_;
    std::size_t limit_;
    std::size_t used_ = 0;
};

// The integer's value as the caller holds it, and whether it can be written in a
// conversion of `bytes` bytes: anything from the signed lowest to the unsigned highest of
// that width, so that a narrower argument (a 16-bit channel for "%i") is taken as C takes
// a promoted one, and a wider one only when no digit of its value would be lost.
struct IntegerValue {
    bool negative;
    std::uint64_t magnitude;  // |value|
};
IntegerValue valueOf(const FmtArg::Integer& arg) {
    if (arg.isUnsigned) return {false, static_cast<std::uint64_t>(arg.value)};
    if (arg.value >= 0) return {false, static_cast<std::uint64_t>(arg.value)};
    return {true, std::uint64_t{0} - static_cast<std::uint64_t>(arg.value)};
}
bool fitsBytes(IntegerValue v, int bytes) {
    const unsigned bits = 8U * static_cast<unsigned>(bytes);
    if (v.negative) return v.magnitude <= (std::uint64_t{1} << (bits - 1));
    return bits >= 64 || v.magnitude <= (std::uint64_t{1} << bits) - 1;
}

bool writeDecimal(TextWriter& out, const FmtArg::Integer& arg, const Conversion& c) {
    const IntegerValue v = valueOf(arg);
    if (!fitsBytes(v, c.bytes)) return false;
    std::array<char, 24> digits{};
    char* p = digits.data();
    if (v.negative) *p++ = '-';
    const auto result = std::to_chars(p, digits.data() + digits.size(), v.magnitude);
    return out.put(std::string_view(digits.data(), result.ptr - digits.data()));
}

// Hexadecimal of the value's bit pattern in the conversion's width (a negative status
// code shows as its 32-bit pattern), upper-case, filled to the field width.
bool writeHex(TextWriter& out, const FmtArg::Integer& arg, const Conversion& c) {
    const IntegerValue v = valueOf(arg);
    if (!fitsBytes(v, c.bytes)) return false;
    const unsigned bits = 8U * static_cast<unsigned>(c.bytes);
    const std::uint64_t mask = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    const std::uint64_t pattern =
        (v.negative ? std::uint64_t{0} - v.magnitude : v.magnitude) & mask;
    std::array<char, 16> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), pattern, 16);
    const std::size_t length = result.ptr - digits.data();
    std::transform(digits.data(), result.ptr, digits.data(), [](char d) {
        return d >= 'a' && d <= 'f' ? static_cast<char>(d - 'a' + 'A') : d;
    });
    const std::size_t width = static_cast<std::size_t>(c.width);
    if (width > length && !out.put(c.pad, width - length)) return false;
    return out.put(std::string_view(digits.data(), length));
}

// The shortest text that reads back as the same double, in the plain or exponent form,
// whichever is shorter: 4e-08, 0.08, 2.5, -6400. Every such text is an SCPI <NRf>.
bool writeReal(TextWriter& out, double value) {
    if (!std::isfinite(value)) return false;  // no instrument reads "inf" or "nan"
    std::array<char, 32> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    if (result.ec != std::errc{}) return false;
    return out.put(std::string_view(digits.data(), result.ptr - digits.data()));
}

// The arguments in order; a conversion that finds none, or one of another kind, fails.
class Arguments {
public:
    explicit Arguments(std::span<const FmtArg> args) : args_(args) {}
    template <typename T>
    const T* take() {
        if (next_ >= args_.size()) return nullptr;
        return std::get_if<T>(&args_[next_++].value);
    }
    bool allUsed() const { return next_ == args_.size(); }

private:
    std::span<const FmtArg> args_;
    std::size_t next_ = 0;
};

bool isRawCopy(const Conversion& c) {
    constexpr unsigned raw = detail::modTerminator | detail::modWidth | detail::modQuiet;
    return c.only(raw) &&
           (c.modifiers & (detail::modTerminator | detail::modWidth)) ==
               (detail::modTerminator | detail::modWidth) &&
           c.terminator == detail::noTerminator && c.widthFromArgument;
}

bool writeConversion(TextWriter& out, const Conversion& c, Arguments& args) {
    switch (c.kind) {
        case Kind::Text: {
            if (c.modifiers == 0) {
                const auto* text = args.take<FmtArg::Bytes>();
                return text != nullptr && text->data != nullptr && out.put(text->data);
            }
            if (!isRawCopy(c)) return false;
            // "%s[t-w*q]": the count, then the bytes, copied whatever their values.
            const auto* count = args.take<FmtArg::Integer>();
            const auto* data = args.take<FmtArg::Bytes>();
            if (count == nullptr || data == nullptr) return false;
            const IntegerValue n = valueOf(*count);
            if (n.negative || n.magnitude > INT_MAX) return false;
            if (n.magnitude > 0 && data->data == nullptr) return false;
            return out.put(std::string_view(data->data, static_cast<std::size_t>(n.magnitude)));
        }
        case Kind::Integer: {
            if (!c.only(detail::modBytes)) return false;
            const auto* value = args.take<FmtArg::Integer>();
            return value != nullptr && writeDecimal(out, *value, c);
        }
        case Kind::Hex: {
            if (!c.only(detail::modBytes | detail::modUnsigned | detail::modWidth |
                        detail::modPad) ||
                c.widthFromArgument) {
                return false;
            }
            const auto* value = args.take<FmtArg::Integer>();
            return value != nullptr && writeHex(out, *value, c);
        }
        case Kind::Real: {
            if (c.modifiers != 0) return false;
            const auto* value = args.take<double>();
            return value != nullptr && writeReal(out, *value);
        }
    }
    return false;
}

int formatText(std::span<char> target, std::string_view templ, std::span<const FmtArg> args) {
    if (target.empty()) return failed;
    const detail::SplitTemplate split = detail::splitTemplate(templ, '<');
    if (split.hasHead && (split.head.kind != Kind::Text || split.head.modifiers != 0)) {
        return failed;
    }
    TextWriter out(target);
    Arguments arguments(args);
    detail::TemplateReader reader(split.body);
    while (!reader.atEnd()) {
        const Token token = reader.next();
        switch (token.type) {
            case Token::Type::Literal:
                if (!out.put(token.literal)) return failed;
                break;
            case Token::Type::Conversion:
                if (!writeConversion(out, token.conversion, arguments)) return failed;
                break;
            case Token::Type::Invalid:
                return failed;
        }
    }
    if (!arguments.allUsed()) return failed;  // the template and the call disagree
    return out.finish();
}

}  // namespace

int FmtToText(std::span<char> target, std::string_view templ, std::span<const FmtArg> args) {
    const int written = formatText(target, templ, args);
    if (written < 0 && !target.empty()) target[0] = '\0';
    lastFormattedBytes = std::max(written, 0);
    return written;
}

int FmtToReal(double* target, std::string_view templ, std::span<const FmtArg> args) {
    lastFormattedBytes = 0;
    const detail::SplitTemplate split = detail::splitTemplate(templ, '<');
    if (target == nullptr || !split.hasHead || split.head.kind != Kind::Real ||
        split.head.modifiers != 0 || split.body != "%s" || args.size() != 1) {
        return failed;
    }
    const auto* text = std::get_if<FmtArg::Bytes>(&args[0].value);
    if (text == nullptr || text->data == nullptr) return failed;
    // The whole text must be the number, blanks around it aside: a keyword that reads
    // only in part would give a wrong value, not a failure.
    std::string_view source(text->data);
    while (!source.empty() && detail::isBlank(source.front())) source.remove_prefix(1);
    double value = 0;
    const std::size_t used = detail::readReal(source, &value);
    if (used == 0) return failed;
    source.remove_prefix(used);
    while (!source.empty() && detail::isBlank(source.front())) source.remove_prefix(1);
    if (!source.empty()) return failed;
    *target = value;
    lastFormattedBytes = static_cast<int>(sizeof(double));
    return 1;
}

int NumFmtdBytes() {
    return lastFormattedBytes;
}

}  // namespace rt
