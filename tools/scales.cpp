/*
 * Resolves typed text to a timebase or sensitivity row and formats values with a metric prefix.
 * timebaseRow and sensitivityRow share rowOf, which first tries the text as a row number and then
 * as a quantity to be found in the table. The position in each constant table is the row number,
 * so reordering a table changes what every row number means.
 */
#include "scales.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qv4200 {
namespace {

// Seconds per division of the 35 timebase rows (1-2.5-5 steps with 25, 125 and 250 ns).
constexpr std::array<double, timebaseRows> secondsPerDivision{
    1e-9,   2e-9,   5e-9,   10e-9,  25e-9,  50e-9,  125e-9, 250e-9, 500e-9, 1e-6,  2.5e-6, 5e-6,
    10e-6,  20e-6,  50e-6,  100e-6, 200e-6, 500e-6, 1e-3,   2e-3,   5e-3,   10e-3, 20e-3,  50e-3,
    100e-3, 200e-3, 500e-3, 1,      2,      5,      10,     20,     50,     100,   200};

// Peak-to-peak ranges of the 18 sensitivity rows.
constexpr std::array<double, sensitivityRows> voltsPeakToPeak{
    20e-3, 40e-3, 80e-3, 160e-3, 400e-3, 800e-3, 1.6,   4,   8,
    16,    40,    80,    160,    400,    800,    1.6e3, 4e3, 8e3};

// parseQuantity multiplies by a factor, so its result can differ from the table's literal in the
// last bits; an exact comparison would miss such rows.
bool closeTo(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::fabs(b);
}

std::optional<int> plainRow(std::string_view text, int rows) {
    int row = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), row);
    // The whole text must be an integer within the table: "5s" stops before its end, and "-1" and
    // numbers from `rows` upwards are out of range.
    if (error != std::errc() || end != text.data() + text.size() || row < 0 || row >= rows) {
        return std::nullopt;
    }
    return row;
}

// The row number wins over the value. For the timebase "5" is row 5 (50 ns), whereas "5s" is read
// as a value and gives row 29; "50" is past the last row, so it is read as 50 s and gives row 32.
template <std::size_t N>
std::optional<int> rowOf(std::string_view text, const std::array<double, N>& values) {
    if (auto row = plainRow(text, static_cast<int>(N))) {
        return row;
    }
    auto value = parseQuantity(text);
    if (!value) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (closeTo(*value, values[i])) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> parseQuantity(std::string_view text) {
    // strtod needs a null-terminated string, which a string_view need not be. `end` and `rest`
    // point into this copy, so it has to outlive them.
    std::string s(text);
    char* end = nullptr;
    const double number = std::strtod(s.c_str(), &end);
    if (end == s.c_str()) {
        return std::nullopt;
    }
    std::string_view rest(end);
    double factor = 1.0;
    if (!rest.empty()) {
        switch (rest.front()) {
            case 'G':
                factor = 1e9;
                break;
            case 'M':
                factor = 1e6;
                break;
            case 'k':
            case 'K':
                factor = 1e3;
                break;
            case 'm':
                factor = 1e-3;
                break;
            case 'u':
                factor = 1e-6;
                break;
            case 'n':
                factor = 1e-9;
                break;
            case 'p':
                factor = 1e-12;
                break;
            default:
                break;
        }
        // The micro sign takes two bytes, so the switch on a single character cannot match it.
        if (rest.starts_with("\xC2\xB5")) {  // µ in UTF-8
            factor = 1e-6;
        }
    }
    // "m" alone is milli, but "ms"/"mV" too; a lone unit letter ("V", "s") is no prefix.
    return number * factor;
}

std::string engineering(double value, std::string_view unit, int digits) {
    if (!std::isfinite(value)) {
        // Infinity and NaN have no usable exponent; they are written out as text before the
        // logarithm is taken.
        return std::to_string(value) + " " + std::string(unit);
    }
    static constexpr std::array<const char*, 9> prefixes{"p", "n", "\xC2\xB5", "m", "",
                                                         "k", "M", "G",        "T"};
    int exponent = 0;
    if (value != 0.0) {
        // For 0.0125, log10 is about -1.9, a third of it rounds down to -1, and the exponent -3
        // gives "12.5 m".
        exponent = static_cast<int>(std::floor(std::log10(std::fabs(value)) / 3.0)) * 3;
    }
    // Holds the prefix index within 0 to 8, so extreme values keep p or T.
    exponent = std::clamp(exponent, -12, 12);
    const double scaled = value / std::pow(10.0, exponent);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g %s%.*s", digits, scaled,
                  prefixes[static_cast<std::size_t>(exponent / 3 + 4)],
                  static_cast<int>(unit.size()), unit.data());
    return buffer;
}

// A row outside the table makes at() throw std::out_of_range; negative rows become huge indexes
// and throw too.
double timebaseSecondsPerDivision(int row) {
    return secondsPerDivision.at(static_cast<std::size_t>(row));
}
double sensitivityVoltsPeakToPeak(int row) {
    return voltsPeakToPeak.at(static_cast<std::size_t>(row));
}
double timebaseOffsetUnit(int row) {
    const double s = timebaseSecondsPerDivision(row);
    // The unit follows the size of the timebase, and a limit itself belongs to the larger unit:
    // 500 ns per division gives 1e-9, 1 us gives 1e-6, 1 ms gives 1e-3 and 1 s gives 1.
    return s < 1e-6 ? 1e-9 : s < 1e-3 ? 1e-6 : s < 1 ? 1e-3 : 1.0;
}

std::optional<int> timebaseRow(std::string_view text) {
    return rowOf(text, secondsPerDivision);
}
// Values are peak-to-peak volts: "1.6" is no integer, so it is looked up as 1.6 V and gives row 6,
// while "4" is row 4 (400 mV) and "4V" is row 7.
std::optional<int> sensitivityRow(std::string_view text) {
    return rowOf(text, voltsPeakToPeak);
}

}  // namespace qv4200
