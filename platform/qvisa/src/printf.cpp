// viPrintf: the conversions of VISA formatted writes, formatted into a growable buffer
// and sent in one message before the call returns. "%f" and "%lf" without a precision
// give the shortest text that reads back as the same double ("4e-08", "0.08"), so the
// instrument receives the caller's value rather than one rounded to six decimals.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "boundary.h"
#include "cause.h"
#include "formatted.h"
#include "io.h"

namespace qvisa {

namespace {

enum class Length { None, Short, Long, LongLong, LongDouble };

struct Conversion {
    std::string flags;
    int width = -1;
    int precision = -1;
    Length length = Length::None;
    char type = 0;
};

bool isFlag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the part of a conversion after '%'; `p` ends just past its type character.
ViStatus parseConversion(const char*& p, va_list* args, Conversion& c) {
    while (isFlag(*p)) c.flags += *p++;
    if (*p == '*') {
        c.width = va_arg(*args, int);
        if (c.width < 0) {
            c.flags += '-';
            c.width = -c.width;
        }
        ++p;
    } else if (isDigit(*p)) {
        c.width = 0;
        while (isDigit(*p)) c.width = std::min(c.width * 10 + (*p++ - '0'), 100000);
    }
    if (*p == '.') {
        ++p;
        c.precision = 0;
        if (*p == '*') {
            c.precision = va_arg(*args, int);
            ++p;
        } else {
            while (isDigit(*p)) c.precision = std::min(c.precision * 10 + (*p++ - '0'), 100000);
        }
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
    return VI_SUCCESS;
}

// The C conversion for one argument: flags, width and precision as given, then `length`
// and the type character.
std::string cFormat(const Conversion& c, const char* length) {
    // Built with append(): GCC 12 warns falsely about chains of string operator+.
    std::string f(1, '%');
    f.append(c.flags);
    if (c.width >= 0) f.append(std::to_string(c.width));
    if (c.precision >= 0) f.append(1, '.').append(std::to_string(c.precision));
    f.append(length).append(1, c.type);
    return f;
}

template <typename T>
void appendC(std::string& out, const std::string& format, T value) {
    const int n = std::snprintf(nullptr, 0, format.c_str(), value);
    if (n <= 0) return;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n) + 1);
    // n is the length the same format measured just above.
    (void)std::snprintf(out.data() + at, static_cast<std::size_t>(n) + 1, format.c_str(), value);
    out.resize(at + static_cast<std::size_t>(n));
}

// Width, sign and padding around a number's digits, as printf would apply them.
void appendPadded(std::string& out, const Conversion& c, std::string_view body) {
    const auto has = [&c](char flag) { return c.flags.find(flag) != std::string::npos; };
    char sign = 0;
    if (!body.empty() && body[0] == '-') {
        sign = '-';
        body.remove_prefix(1);
    } else if (has('+')) {
        sign = '+';
    } else if (has(' ')) {
        sign = ' ';
    }
    const std::size_t total = (sign ? 1 : 0) + body.size();
    const std::size_t width = c.width > 0 ? static_cast<std::size_t>(c.width) : 0;
    const std::size_t fill = width > total ? width - total : 0;
    const bool finite = body.find_first_not_of("0123456789.e+-") == std::string_view::npos;
    const bool zeros = !has('-') && has('0') && finite;
    if (!has('-') && !zeros) out.append(fill, ' ');
    if (sign) out.push_back(sign);
    if (zeros) out.append(fill, '0');
    out.append(body);
    if (has('-')) out.append(fill, ' ');
}

void appendShortest(std::string& out, const Conversion& c, double value) {
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    appendPadded(out, c, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

ViStatus appendSigned(std::string& out, const Conversion& c, va_list* args) {
    long long value = 0;
    switch (c.length) {
        case Length::Short:
            value = static_cast<std::int16_t>(va_arg(*args, int));
            break;
        case Length::Long:  // a VISA "long" is 32 bits on every platform
            value = static_cast<std::int32_t>(va_arg(*args, int));
            break;
        case Length::LongLong:
            value = va_arg(*args, long long);
            break;
        case Length::None:
            value = va_arg(*args, int);
            break;
        case Length::LongDouble:
            return VI_ERROR_NSUP_FMT;
    }
    appendC(out, cFormat(c, "ll"), value);
    return VI_SUCCESS;
}

ViStatus appendUnsigned(std::string& out, const Conversion& c, va_list* args) {
    unsigned long long value = 0;
    switch (c.length) {
        case Length::Short:
            value = static_cast<std::uint16_t>(va_arg(*args, unsigned));
            break;
        case Length::Long:
            value = static_cast<std::uint32_t>(va_arg(*args, unsigned));
            break;
        case Length::LongLong:
            value = va_arg(*args, unsigned long long);
            break;
        case Length::None:
            value = va_arg(*args, unsigned);
            break;
        case Length::LongDouble:
            return VI_ERROR_NSUP_FMT;
    }
    appendC(out, cFormat(c, "ll"), value);
    return VI_SUCCESS;
}

ViStatus appendReal(std::string& out, const Conversion& c, va_list* args) {
    if (c.length == Length::LongDouble) {
        const long double value = va_arg(*args, long double);
        if ((c.type == 'f' || c.type == 'F') && c.precision < 0) {
            appendShortest(out, c, static_cast<double>(value));
        } else {
            appendC(out, cFormat(c, "L"), value);
        }
        return VI_SUCCESS;
    }
    if (c.length == Length::Short || c.length == Length::LongLong) return VI_ERROR_NSUP_FMT;
    const double value = va_arg(*args, double);
    if ((c.type == 'f' || c.type == 'F') && c.precision < 0) {
        appendShortest(out, c, value);
    } else {
        appendC(out, cFormat(c, ""), value);
    }
    return VI_SUCCESS;
}

ViStatus appendConversion(std::string& out, const Conversion& c, va_list* args) {
    switch (c.type) {
        case 'd':
        case 'i':
            return appendSigned(out, c, args);
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            return appendUnsigned(out, c, args);
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            return appendReal(out, c, args);
        case 'c': {
            const char ch = static_cast<char>(va_arg(*args, int));
            const std::size_t fill = c.width > 1 ? static_cast<std::size_t>(c.width) - 1 : 0;
            const bool left = c.flags.find('-') != std::string::npos;
            if (!left) out.append(fill, ' ');
            out.push_back(ch);
            if (left) out.append(fill, ' ');
            return VI_SUCCESS;
        }
        case 's': {
            const char* text = va_arg(*args, const char*);
            appendC(out, cFormat(c, ""), text ? text : "");
            return VI_SUCCESS;
        }
        default:
            return VI_ERROR_NSUP_FMT;
    }
}

}  // namespace

ViStatus formatText(std::string& out, const char* format, va_list* args) {
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        ++p;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        Conversion c;
        if (const ViStatus status = parseConversion(p, args, c); status < VI_SUCCESS) return status;
        if (const ViStatus status = appendConversion(out, c, args); status < VI_SUCCESS)
            return status;
    }
    return VI_SUCCESS;
}

ViStatus printfLocked(Session& s, const char* format, va_list* args) {
    std::string text;
    if (const ViStatus status = formatText(text, format, args); status < VI_SUCCESS) return status;
    std::size_t sent = 0;
    return writeMessage(s, std::as_bytes(std::span(text.data(), text.size())), sent);
}

}  // namespace qvisa

using namespace qvisa;

extern "C" {

QVISA_API ViStatus viVPrintf(ViSession vi, ViConstString writeFmt, va_list params) {
    return atOperation(vi, "viPrintf", [&]() -> ViStatus {
        LockedSession s(vi);
        if (const ViStatus usable = s.ioStatus(); usable < VI_SUCCESS) return usable;
        if (!writeFmt) return VI_ERROR_USER_BUF;
        va_list args;
        va_copy(args, params);
        const ViStatus status = printfLocked(*s, writeFmt, &args);
        va_end(args);
        return status;
    });
}

QVISA_API ViStatus viPrintf(ViSession vi, ViConstString writeFmt, ...) {
    va_list args;
    va_start(args, writeFmt);
    const ViStatus status = viVPrintf(vi, writeFmt, args);
    va_end(args);
    return status;
}

}  // extern "C"
