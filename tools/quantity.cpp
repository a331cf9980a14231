#include "quantity.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "rows.h"
#include "vocabulary.h"

namespace qv4200 {
namespace {

// The family of the shared vocabulary that holds the unit of a kind.
std::string_view unitFamily(QuantityKind kind);

struct UnitSpelling {
    std::string text;
    QuantityKind kind;
};
// Every unit symbol the tool knows, from the vocabulary it shares with the Python
// package, so that a wrong one is named as a unit.
const std::vector<UnitSpelling>& units() {
    static const std::vector<UnitSpelling> all = [] {
        std::vector<UnitSpelling> u;
        for (QuantityKind kind :
             {QuantityKind::Time, QuantityKind::Voltage, QuantityKind::Frequency,
              QuantityKind::Resistance, QuantityKind::Capacitance, QuantityKind::Current,
              QuantityKind::Percent}) {
            for (const auto& [text, code] : spellings(unitFamily(kind))) u.push_back({text, kind});
        }
        return u;
    }();
    return all;
}

// The decimal prefixes (micro is written u, µ or μ), by their power of ten.
const std::vector<std::pair<std::string, int>>& prefixes() {
    static const std::vector<std::pair<std::string, int>> all = spellings("prefix");
    return all;
}

// The kind whose unit a value of `kind` is written in.
QuantityKind unitKind(QuantityKind kind) {
    switch (kind) {
        case QuantityKind::Timebase:
            return QuantityKind::Time;
        case QuantityKind::Range:
            return QuantityKind::Voltage;
        default:
            return kind;
    }
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The length of the number at the start of `text`: [+-] digits [. digits] [e [+-] digits],
// at least one digit before the exponent. 0 when there is none.
std::size_t numberLength(std::string_view text) {
    // For "4.7kOhm" this counts two digits and returns 3, leaving "kOhm"; for "-.5" one digit is
    // enough and the length is 3.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    // A sign or a point alone is no number.
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is looked at with a second index and taken only when a digit follows. In
        // "2e-4" all four characters count; in "2e" the length stays 1 and the "e" is left to be
        // judged as a unit.
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            i = j;
        }
    }
    return i;
}

// The values offered in refusals. Those for Timebase and Range have to be rows of the tables, or
// the hint itself would be refused when typed.
std::string example(QuantityKind kind) {
    switch (kind) {
        case QuantityKind::Timebase:
            return "200us";
        case QuantityKind::Range:
            return "4V";
        case QuantityKind::Voltage:
            return "100mV";
        case QuantityKind::Time:
            return "250us";
        case QuantityKind::Frequency:
            return "1kHz";
        case QuantityKind::Resistance:
            return "4.7kOhm";
        case QuantityKind::Capacitance:
            return "100nF";
        case QuantityKind::Current:
            return "10mA";
        case QuantityKind::Percent:
            return "50%";
    }
    return {};
}

std::string refuseUnit(std::string_view unit, QuantityKind kind) {
    const std::string_view own = unitOf(kind);
    for (const UnitSpelling& u : units()) {
        if (unit.ends_with(u.text) && unitKind(kind) != u.kind) {
            return "wrong unit " + std::string(unit) + "; give " + std::string(own) + " (e.g. " +
                   example(kind) + ")";
        }
    }
    return "unknown unit " + std::string(unit) + "; give " + std::string(own) + " (e.g. " +
           example(kind) + ")";
}

// The factor of `unit` (prefix and symbol) for `kind`, or nothing.
std::optional<double> unitFactor(std::string_view unit, QuantityKind kind) {
    for (const UnitSpelling& u : units()) {
        if (u.kind != unitKind(kind) || !unit.ends_with(u.text)) continue;
        const std::string_view prefix = unit.substr(0, unit.size() - u.text.size());
        if (prefix.empty()) return 1.0;
        if (u.kind == QuantityKind::Percent) return std::nullopt;
        for (const auto& [text, exponent] : prefixes()) {
            // The double nearest to the power of ten, as the literal 1e-6 is.
            if (prefix == text)
                return std::strtod(("1e" + std::to_string(exponent)).c_str(), nullptr);
        }
    }
    return std::nullopt;
}

std::string_view unitFamily(QuantityKind kind) {
    switch (unitKind(kind)) {
        case QuantityKind::Time:
            return "unit-time";
        case QuantityKind::Voltage:
            return "unit-voltage";
        case QuantityKind::Frequency:
            return "unit-frequency";
        case QuantityKind::Resistance:
            return "unit-resistance";
        case QuantityKind::Capacitance:
            return "unit-capacitance";
        case QuantityKind::Current:
            return "unit-current";
        default:
            return "unit-percent";
    }
}

}  // namespace

// Timebase and Range are first folded into Time and Voltage by unitKind, so they need no case of
// their own here.
std::string_view unitOf(QuantityKind kind) {
    switch (unitKind(kind)) {
        case QuantityKind::Time:
            return "s";
        case QuantityKind::Voltage:
            return "V";
        case QuantityKind::Frequency:
            return "Hz";
        case QuantityKind::Resistance:
            return "Ohm";
        case QuantityKind::Capacitance:
            return "F";
        case QuantityKind::Current:
            return "A";
        case QuantityKind::Percent:
            return "%";
        default:
            return "";
    }
}

QuantityResult parseQuantity(std::string_view text, QuantityKind kind) {
    if (text.empty()) return {std::nullopt, "empty; give a value such as " + example(kind)};
    const std::size_t length = numberLength(text);
    if (length == 0) return {std::nullopt, "not a number; give a value such as " + example(kind)};
    double number = 0.0;
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, text.data() + length, number);
    if (error != std::errc() || end != text.data() + length || !std::isfinite(number)) {
        return {std::nullopt, "not a number; give a value such as " + example(kind)};
    }
    std::string_view unit = text.substr(length);
    if (unit.starts_with(' ')) unit.remove_prefix(1);
    if (!unit.empty() && (isDigit(unit[0]) || unit[0] == '.' || unit[0] == ' ' || unit[0] == '+' ||
                          unit[0] == '-')) {
        return {std::nullopt, "not a number; give a value such as " + example(kind)};
    }
    double value = number;
    if (!unit.empty()) {
        const auto factor = unitFactor(unit, kind);
        if (!factor) return {std::nullopt, refuseUnit(unit, kind)};
        value = number * *factor;
    }

    const bool table = kind == QuantityKind::Timebase || kind == QuantityKind::Range;
    if (!table) return {value, {}};
    // A bare whole number could be meant as a row of the table, whatever its size: "-t 20"
    // and "-t 50" are refused alike. A number in any other form (2e-4, 0.5) is a value in
    // base units.
    const bool bareInteger = unit.empty() && std::all_of(text.begin(), text.end(), isDigit);
    if (bareInteger) {
        return {std::nullopt,
                "a bare number here could mean a row of the table; write it with "
                "its unit, e.g. " +
                    example(kind)};
    }
    const RowChoice choice =
        kind == QuantityKind::Timebase ? timebaseRowFor(value) : sensitivityRowFor(value);
    if (!choice.row) return {std::nullopt, choice.error};
    return {value, {}};
}

std::string engineering(double value, std::string_view unit, int digits) {
    if (!std::isfinite(value)) return "n/a";
    static constexpr std::array<const char*, 9> names{"p", "n", "\xC2\xB5", "m", "",
                                                      "k", "M", "G",        "T"};
    int exponent = 0;
    if (value != 0.0) {
        exponent = static_cast<int>(std::floor(std::log10(std::fabs(value)) / 3.0)) * 3;
    }
    exponent = std::clamp(exponent, -12, 12);
    double scaled = value / std::pow(10.0, exponent);
    // Rounding may carry into the next prefix (999.96 -> 1000).
    char probe[64];
    // The buffer holds the longest text this format makes.
    (void)std::snprintf(probe, sizeof probe, "%.*g", digits, scaled);
    if (std::fabs(std::strtod(probe, nullptr)) >= 1000.0 && exponent < 12) {
        exponent += 3;
        scaled = value / std::pow(10.0, exponent);
    }
    const int prefix = exponent / 3 + 4;
    char buffer[64];
    // The buffer holds the longest text this format makes (units are a few letters).
    (void)std::snprintf(buffer, sizeof buffer, "%.*g %s%.*s", digits, scaled,
                        names[static_cast<std::size_t>(prefix)], static_cast<int>(unit.size()),
                        unit.data());
    return buffer;
}

std::string typed(double value, std::string_view unit) {
    static constexpr std::array<const char*, 7> names{"n", "u", "m", "", "k", "M", "G"};
    int exponent = 0;
    if (value != 0.0) {
        exponent = static_cast<int>(std::floor(std::log10(std::fabs(value)) / 3.0 + 1e-9)) * 3;
    }
    exponent = std::clamp(exponent, -9, 9);
    const int prefix = exponent / 3 + 3;
    char buffer[64];
    // The buffer holds the longest text this format makes (units are a few letters).
    (void)std::snprintf(buffer, sizeof buffer, "%.6g%s%.*s", value / std::pow(10.0, exponent),
                        names[static_cast<std::size_t>(prefix)], static_cast<int>(unit.size()),
                        unit.data());
    return buffer;
}

}  // namespace qv4200
