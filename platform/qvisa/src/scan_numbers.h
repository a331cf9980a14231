// Numbers in replies, read as instruments write them: "+1.50E-03", "12", "#H1F". Each
// function looks at the start of `text` only, and returns how many characters the
// number took, 0 when there is none there (the value is then left alone).
#ifndef QVISA_SCAN_NUMBERS_H
#define QVISA_SCAN_NUMBERS_H

#include <cstddef>
#include <string_view>

namespace qvisa {

// A decimal number: sign, digits, fraction, exponent. An "e" not followed by digits is
// not part of it ("1.5e" is 1.5 and the letter).
std::size_t scanReal(std::string_view text, double& value);

// An integer: a decimal number, a real one rounded to the nearest ("2.6" is 3), or a
// non-decimal one, "#H" hexadecimal, "#Q" octal, "#B" binary.
std::size_t scanInteger(std::string_view text, long double& value);

// Digits of `radix` (8 or 16; "0x" may lead a hexadecimal number).
std::size_t scanUnsigned(std::string_view text, int radix, long double& value);

}  // namespace qvisa

#endif  // QVISA_SCAN_NUMBERS_H
