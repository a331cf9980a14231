// Numbers in replies. Conversion goes through std::from_chars, which does not depend on
// the process's locale (a decimal comma setting must not change what 0.5 reads as).
#include "scan_numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace qvisa {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::size_t digitsFrom(std::string_view t, std::size_t i) {
    std::size_t j = i;
    while (j < t.size() && isDigit(t[j])) ++j;
    return j - i;
}

// The length of the decimal number at the start of `t`; whether it has no fraction and
// no exponent.
std::size_t decimalLength(std::string_view t, bool& isInteger) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = digitsFrom(t, i);
    i += digits;
    isInteger = true;
    if (i < t.size() && t[i] == '.') {
        const std::size_t fraction = digitsFrom(t, i + 1);
        if (digits + fraction > 0) {
            i += 1 + fraction;
            digits += fraction;
            isInteger = false;
        }
    }
    if (digits == 0) return 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
        if (const std::size_t exponent = digitsFrom(t, j); exponent > 0) {
            i = j + exponent;
            isInteger = false;
        }
    }
    return i;
}

double toDouble(std::string_view token) {
    bool negative = false;
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        negative = token[0] == '-';
        token.remove_prefix(1);
    }
    double value = 0;
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        const std::size_t e = token.find_first_of("eE");
        const bool tiny =
            e != std::string_view::npos && e + 1 < token.size() && token[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

// "#H1F", "#Q17", "#B101".
std::size_t nonDecimalLength(std::string_view t, long double& value) {
    if (t.size() < 3 || t[0] != '#') return 0;
    const char r = upper(t[1]);
    const int radix = r == 'H' ? 16 : r == 'Q' ? 8 : r == 'B' ? 2 : 0;
    if (radix == 0) return 0;
    long double v = 0;
    std::size_t i = 2;
    for (; i < t.size(); ++i) {
        const char c = upper(t[i]);
        const int d = isDigit(c) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : radix;
        if (d >= radix) break;
        v = v * radix + d;
    }
    if (i == 2) return 0;
    value = v;
    return i;
}

}  // namespace

std::size_t scanReal(std::string_view text, double& value) {
    bool isInteger = false;
    const std::size_t n = decimalLength(text, isInteger);
    if (n != 0) value = toDouble(text.substr(0, n));
    return n;
}

std::size_t scanInteger(std::string_view text, long double& value) {
    if (const std::size_t n = nonDecimalLength(text, value); n != 0) return n;
    bool isInteger = true;
    const std::size_t n = decimalLength(text, isInteger);
    if (n == 0) return 0;
    const double real = toDouble(text.substr(0, n));
    value = isInteger ? real : std::round(real);
    return n;
}

std::size_t scanUnsigned(std::string_view text, int radix, long double& value) {
    std::size_t skip = 0;
    if (radix == 16 && text.size() > 2 && text[0] == '0' && upper(text[1]) == 'X') skip = 2;
    unsigned long long v = 0;
    const char* first = text.data() + skip;
    const auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), v, radix);
    if (ptr == first) return 0;
    value = ec == std::errc::result_out_of_range ? std::numeric_limits<long double>::max()
                                                 : static_cast<long double>(v);
    return static_cast<std::size_t>(ptr - text.data());
}

}  // namespace qvisa
