// viScanf: reads one reply (as viRead would, at most 4096 bytes) and converts it.
// The "#" modifier takes a target's size from the argument before it: an integer of
// the element count the target holds (a string's terminating zero included), which
// the conversion sets to the count it stored (without the zero): "%#s", "%#t", "%#[",
// "%#c", and "%#b" for a definite-length block of bytes ("%#hb" 16-bit, "%#lb"
// 32-bit words, most significant byte first). A "%s" without a size or a width stores
// at most what one reply holds.
// Numbers are read as instruments write them (scan_numbers.h). A conversion that finds no match
// stops the scan: its target and every later one keep what they held, and the call still returns
// the read's status, so a caller can preset a value for a reply that holds none.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "boundary.h"
#include "cause.h"
#include "formatted.h"
#include "io.h"
#include "scan_numbers.h"

namespace qvisa {

namespace {

constexpr std::size_t replyLimit = 4096;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

class Input {
public:
    explicit Input(std::string_view text) : text_(text) {}
    std::size_t pos() const { return pos_; }
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }
    void skipSpace() {
        while (!atEnd() && isSpace(peek())) ++pos_;
    }
    // What is left, at most `width` characters (width < 0: no limit).
    std::string_view window(int width) const {
        const std::string_view rest = text_.substr(pos_);
        return width < 0 ? rest : rest.substr(0, static_cast<std::size_t>(width));
    }
    void advance(std::size_t n) { pos_ += n; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool readReal(Input& in, int width, double& value) {
    in.skipSpace();
    const std::size_t n = scanReal(in.window(width), value);
    in.advance(n);
    return n != 0;
}

bool readInteger(Input& in, int width, long double& value) {
    in.skipSpace();
    const std::size_t n = scanInteger(in.window(width), value);
    in.advance(n);
    return n != 0;
}

bool readUnsigned(Input& in, int width, char type, long double& value) {
    if (type == 'u') return readInteger(in, width, value);
    in.skipSpace();
    const std::size_t n = scanUnsigned(in.window(width), type == 'o' ? 8 : 16, value);
    in.advance(n);
    return n != 0;
}

template <typename T>
T saturate(long double v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<long double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (v >= static_cast<long double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

enum class Length { None, Short, Long, LongLong, LongDouble };

struct Conversion {
    bool suppress = false;
    bool counted = false;  // "#": the size comes from the argument list
    int width = -1;
    Length length = Length::None;
    char type = 0;
    std::string_view set;  // "%[...]": the characters between the brackets
};

ViStatus parseConversion(const char*& p, Conversion& c) {
    if (*p == '*') {
        c.suppress = true;
        ++p;
    }
    if (*p == '#') {
        c.counted = true;
        ++p;
    }
    if (isDigit(*p)) {
        c.width = 0;
        while (isDigit(*p)) c.width = std::min(c.width * 10 + (*p++ - '0'), 1 << 20);
    }
    if (*p == 'h') {
        c.length = Length::Short;
        ++p;
    } else if (*p == 'l' && p[1] == 'l') {
        c.length = Length::LongLong;
        p += 2;
    } else if (*p == 'l') {
        c.length = Length::Long;
        ++p;
    } else if (*p == 'L') {
        c.length = Length::LongDouble;
        ++p;
    }
    if (*p == '\0') return VI_ERROR_INV_FMT;
    c.type = *p++;
    if (c.type == '[') {
        const char* start = p;
        if (*p == '^') ++p;
        if (*p == ']') ++p;
        while (*p != '\0' && *p != ']') ++p;
        if (*p != ']') return VI_ERROR_INV_FMT;
        c.set = std::string_view(start, static_cast<std::size_t>(p - start));
        ++p;
    }
    return VI_SUCCESS;
}

bool inSet(std::string_view set, char ch) {
    const bool negate = !set.empty() && set[0] == '^';
    if (negate) set.remove_prefix(1);
    bool found = false;
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (i + 2 < set.size() && set[i + 1] == '-') {
            found = found || (ch >= set[i] && ch <= set[i + 2]);
            i += 2;
        } else {
            found = found || ch == set[i];
        }
    }
    return found != negate;
}

void storeText(va_list* args, bool suppress, std::string_view text, bool terminate) {
    if (suppress) return;
    char* target = va_arg(*args, char*);
    std::copy(text.begin(), text.end(), target);
    if (terminate) target[text.size()] = '\0';
}

enum class Outcome { Converted, NoMatch, Unsupported };

// "%#b": a definite-length block "#<n><length><data>" of 8-, 16- or 32-bit elements, most
// significant byte first; at most `capacity` elements are stored, `stored` tells how many.
Outcome convertBlock(Input& in, const Conversion& c, void* target, std::int32_t capacity,
                     std::int32_t& stored) {
    const std::size_t width = c.length == Length::Short  ? 2
                              : c.length == Length::Long ? 4
                              : c.length == Length::None ? 1
                                                         : 0;
    if (width == 0) return Outcome::Unsupported;
    in.skipSpace();
    const std::string_view rest = in.window(-1);
    if (rest.size() < 2 || rest[0] != '#' || !isDigit(rest[1]) || rest[1] == '0')
        return Outcome::NoMatch;
    const std::size_t digits = static_cast<std::size_t>(rest[1] - '0');
    if (rest.size() < 2 + digits) return Outcome::NoMatch;
    std::size_t length = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        if (!isDigit(rest[2 + i])) return Outcome::NoMatch;
        length = length * 10 + static_cast<std::size_t>(rest[2 + i] - '0');
    }
    // A block cut short by the reply gives what it holds.
    const std::string_view data = rest.substr(2 + digits, length);
    const std::size_t elements =
        std::min<std::size_t>(data.size() / width, capacity < 0 ? 0 : static_cast<std::size_t>(capacity));
    if (!c.suppress) {
        auto* bytes = static_cast<unsigned char*>(target);
        for (std::size_t e = 0; e < elements; ++e) {
            std::uint32_t value = 0;
            for (std::size_t b = 0; b < width; ++b)
                value = (value << 8) | static_cast<unsigned char>(data[e * width + b]);
            if (width == 1) bytes[e] = static_cast<unsigned char>(value);
            if (width == 2) {
                const auto v = static_cast<std::uint16_t>(value);
                std::memcpy(bytes + e * 2, &v, 2);
            }
            if (width == 4) std::memcpy(bytes + e * 4, &value, 4);
        }
    }
    stored = static_cast<std::int32_t>(elements);
    in.advance(2 + digits + data.size());
    return Outcome::Converted;
}

Outcome convertPlain(Input& in, const Conversion& c, va_list* args);

// A conversion with "#": the size argument first, then the target; the text
// conversions store at most size - 1 characters and a zero, and the size becomes the
// count stored.
Outcome convert(Input& in, const Conversion& original, va_list* args) {
    if (!original.counted) {
        Conversion c = original;
        // A string without a width stores at most one reply.
        if (c.type == 's' && c.width < 0) c.width = static_cast<int>(replyLimit);
        return convertPlain(in, c, args);
    }
    auto* size = va_arg(*args, std::int32_t*);
    const std::int32_t capacity = size ? *size : 0;
    if (original.type == 'b') {
        void* target = original.suppress ? nullptr : va_arg(*args, void*);
        std::int32_t stored = 0;
        const Outcome outcome = convertBlock(in, original, target, capacity, stored);
        if (outcome == Outcome::Converted && size) *size = stored;
        return outcome;
    }
    Conversion c = original;
    const bool terminated = c.type != 'c';
    const int room = terminated ? capacity - 1 : capacity;
    if (c.type != 's' && c.type != 't' && c.type != '[' && c.type != 'c') return Outcome::Unsupported;
    if (room < 0 || (room == 0 && !terminated)) return Outcome::NoMatch;
    c.width = c.width < 0 ? room : std::min(c.width, room);
    if (room == 0) {
        // Room for the zero alone: an empty string, nothing taken from the reply.
        if (!c.suppress) *va_arg(*args, char*) = '\0';
        *size = 0;
        return Outcome::Converted;
    }
    // "%s" skips blanks before its word; they are not counted.
    Input start = in;
    if (c.type == 's') start.skipSpace();
    const Outcome outcome = convertPlain(in, c, args);
    if (outcome == Outcome::Converted && size)
        *size = static_cast<std::int32_t>(in.pos() - start.pos());
    return outcome;
}

Outcome convertPlain(Input& in, const Conversion& c, va_list* args) {
    switch (c.type) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            long double v = 0;
            const bool ok = c.type == 'd' || c.type == 'i' ? readInteger(in, c.width, v)
                                                           : readUnsigned(in, c.width, c.type, v);
            if (!ok) return Outcome::NoMatch;
            if (c.suppress) return Outcome::Converted;
            const bool isSigned = c.type == 'd' || c.type == 'i';
            switch (c.length) {
                case Length::Short:
                    if (isSigned)
                        *va_arg(*args, std::int16_t*) = saturate<std::int16_t>(v);
                    else
                        *va_arg(*args, std::uint16_t*) = saturate<std::uint16_t>(v);
                    break;
                case Length::Long:  // a VISA "long" is 32 bits on every platform
                case Length::None:
                    if (isSigned)
                        *va_arg(*args, std::int32_t*) = saturate<std::int32_t>(v);
                    else
                        *va_arg(*args, std::uint32_t*) = saturate<std::uint32_t>(v);
                    break;
                case Length::LongLong:
                    if (isSigned)
                        *va_arg(*args, std::int64_t*) = saturate<std::int64_t>(v);
                    else
                        *va_arg(*args, std::uint64_t*) = saturate<std::uint64_t>(v);
                    break;
                case Length::LongDouble:
                    return Outcome::Unsupported;
            }
            return Outcome::Converted;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            double v = 0;
            if (!readReal(in, c.width, v)) return Outcome::NoMatch;
            if (c.suppress) return Outcome::Converted;
            switch (c.length) {
                case Length::Long:
                    *va_arg(*args, double*) = v;
                    break;
                case Length::LongDouble:
                    *va_arg(*args, long double*) = v;
                    break;
                case Length::None:
                    *va_arg(*args, float*) = static_cast<float>(v);
                    break;
                default:
                    return Outcome::Unsupported;
            }
            return Outcome::Converted;
        }
        case 'c': {
            // The next bytes, whatever they are: no blanks skipped.
            const std::string_view w = in.window(c.width < 0 ? 1 : c.width);
            if (w.empty()) return Outcome::NoMatch;
            storeText(args, c.suppress, w, false);
            in.advance(w.size());
            return Outcome::Converted;
        }
        case 's': {
            in.skipSpace();
            const std::string_view w = in.window(c.width);
            std::size_t n = 0;
            while (n < w.size() && !isSpace(w[n])) ++n;
            if (n == 0) return Outcome::NoMatch;
            storeText(args, c.suppress, w.substr(0, n), true);
            in.advance(n);
            return Outcome::Converted;
        }
        case 't': {
            // The rest of the reply, its terminator included.
            const std::string_view w = in.window(c.width);
            if (w.empty()) return Outcome::NoMatch;
            storeText(args, c.suppress, w, true);
            in.advance(w.size());
            return Outcome::Converted;
        }
        case '[': {
            const std::string_view w = in.window(c.width);
            std::size_t n = 0;
            while (n < w.size() && inSet(c.set, w[n])) ++n;
            if (n == 0) return Outcome::NoMatch;
            storeText(args, c.suppress, w.substr(0, n), true);
            in.advance(n);
            return Outcome::Converted;
        }
        case 'n':
            if (!c.suppress) *va_arg(*args, int*) = static_cast<int>(in.pos());
            return Outcome::Converted;
        default:
            return Outcome::Unsupported;
    }
}

// After a reply with flush-on-access: what the template did not use is dropped, and a
// reply cut off at the 4096-byte limit is read on to its end and dropped too.
void discardRestOfReply(Session& s, ViStatus readStatus) {
    if (readStatus != VI_SUCCESS_MAX_CNT) return;
    std::array<std::byte, 512> scratch;
    std::size_t got = 0;
    while (readMessage(s, scratch, got) == VI_SUCCESS_MAX_CNT) {
    }
}

}  // namespace

ScanResult scanText(std::string_view reply, const char* format, va_list* args) {
    Input in(reply);
    for (const char* p = format; *p != '\0';) {
        if (isSpace(*p)) {
            while (isSpace(*p)) ++p;
            in.skipSpace();
            continue;
        }
        if (*p != '%' || p[1] == '%') {
            const char literal = *p;
            p += literal == '%' ? 2 : 1;
            if (in.atEnd() || in.peek() != literal) return {VI_SUCCESS, in.pos()};
            in.advance(1);
            continue;
        }
        ++p;
        Conversion c;
        if (const ViStatus status = parseConversion(p, c); status < VI_SUCCESS)
            return {status, in.pos()};
        switch (convert(in, c, args)) {
            case Outcome::Converted:
                break;
            case Outcome::NoMatch:
                return {VI_SUCCESS, in.pos()};
            case Outcome::Unsupported:
                return {VI_ERROR_NSUP_FMT, in.pos()};
        }
    }
    return {VI_SUCCESS, in.pos()};
}

ViStatus scanfLocked(Session& s, const char* format, va_list* args) {
    std::string reply;
    ViStatus readStatus = VI_SUCCESS;
    if (!s.scanLeftover.empty()) {
        reply = std::move(s.scanLeftover);
        readStatus = s.scanLeftoverStatus;
        s.scanLeftover.clear();
    } else {
        std::vector<std::byte> bytes(replyLimit);
        std::size_t got = 0;
        readStatus = readMessage(s, bytes, got);
        if (readStatus < VI_SUCCESS) return readStatus;
        reply.assign(reinterpret_cast<const char*>(bytes.data()), got);
    }
    const ScanResult scan = scanText(reply, format, args);
    if (s.readBufferMode == VI_FLUSH_ON_ACCESS) {
        discardRestOfReply(s, readStatus);
    } else {
        s.scanLeftover = reply.substr(scan.consumed);
        s.scanLeftoverStatus = readStatus;
    }
    return scan.status < VI_SUCCESS ? scan.status : readStatus;
}

}  // namespace qvisa

using namespace qvisa;

extern "C" {

QVISA_API ViStatus viVScanf(ViSession vi, ViConstString readFmt, va_list params) {
    return atOperation(vi, "viScanf", [&]() -> ViStatus {
        LockedSession s(vi);
        if (const ViStatus usable = s.ioStatus(); usable < VI_SUCCESS) return usable;
        if (!readFmt) return VI_ERROR_USER_BUF;
        va_list args;
        va_copy(args, params);
        const ViStatus status = scanfLocked(*s, readFmt, &args);
        va_end(args);
        return status;
    });
}

QVISA_API ViStatus viScanf(ViSession vi, ViConstString readFmt, ...) {
    va_list args;
    va_start(args, readFmt);
    const ViStatus status = viVScanf(vi, readFmt, args);
    va_end(args);
    return status;
}

QVISA_API ViStatus viVQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt,
                             va_list params) {
    return atOperation(vi, "viQueryf", [&]() -> ViStatus {
        LockedSession s(vi);
        if (const ViStatus usable = s.ioStatus(); usable < VI_SUCCESS) return usable;
        if (!writeFmt || !readFmt) return VI_ERROR_USER_BUF;
        va_list args;
        va_copy(args, params);
        ViStatus status = printfLocked(*s, writeFmt, &args);
        if (status >= VI_SUCCESS) status = scanfLocked(*s, readFmt, &args);
        va_end(args);
        return status;
    });
}

QVISA_API ViStatus viQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt, ...) {
    va_list args;
    va_start(args, readFmt);
    const ViStatus status = viVQueryf(vi, writeFmt, readFmt, args);
    va_end(args);
    return status;
}

}  // extern "C"
