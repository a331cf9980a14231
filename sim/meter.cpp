#include "meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qvsim {
namespace {

// How one range shows its reading: the full scale in base units, the prefix byte (0 for
// none) with its power of ten, and the decimals written in that prefixed unit.
struct DisplayRange {
    double fullScale;
    char prefix;
    double prefixFactor;
    int decimals;
};

constexpr char micro = '\xB5';  // Latin-1 micro sign, as the instrument sends it

// The order matters in the tables: they go from the smallest full scale to the largest, since the
// automatic choice takes the first range that fits, and a fixed range in the setup is an index
// into them.
constexpr std::array<DisplayRange, 5> voltRanges{{
    {0.4, 'm', 1e-3, 1},  // 400.0mV
    {4.0, 0, 1.0, 3},     // 4.000V
    {40.0, 0, 1.0, 2},    // 40.00V
    {400.0, 0, 1.0, 1},   // 400.0V
    {800.0, 0, 1.0, 0},   // 800V
}};
constexpr std::array<DisplayRange, 7> ohmRanges{{
    {80.0, 0, 1.0, 2},     // 80.00Ohm
    {800.0, 0, 1.0, 1},    // 800.0Ohm
    {8e3, 'k', 1e3, 3},    // 8.000kOhm
    {80e3, 'k', 1e3, 2},   // 80.00kOhm
    {800e3, 'k', 1e3, 1},  // 800.0kOhm
    {8e6, 'M', 1e6, 3},    // 8.000MOhm
    {32e6, 'M', 1e6, 2},   // 32.00MOhm
}};
// No nano prefix: the nanofarad ranges are written in picofarads or microfarads.
constexpr std::array<DisplayRange, 7> capaRanges{{
    {5e-9, 'p', 1e-12, 0},     // 5000pF
    {50e-9, micro, 1e-6, 5},   // 0.05000uF
    {500e-9, micro, 1e-6, 4},  // 0.5000uF
    {5e-6, micro, 1e-6, 3},    // 5.000uF
    {50e-6, micro, 1e-6, 2},   // 50.00uF
    {500e-6, micro, 1e-6, 1},  // 500.0uF
    {5e-3, 'm', 1e-3, 3},      // 5.000mF
}};
constexpr DisplayRange continuityRange{800.0, 0, 1.0, 1};
constexpr DisplayRange diodeRange{4.0, 0, 1.0, 3};
constexpr DisplayRange pt100Range{850.0, 0, 1.0, 1};  // -200 to 850 degrees Celsius

std::span<const DisplayRange> rangesOf(MeterFunction function) {
    switch (function) {
        case MeterFunction::Voltage:
            return voltRanges;
        case MeterFunction::Resistance:
            return ohmRanges;
        case MeterFunction::Capacitance:
            return capaRanges;
        case MeterFunction::Continuity:
            return {&continuityRange, 1};
        case MeterFunction::Diode:
            return {&diodeRange, 1};
        case MeterFunction::Pt100:
            // Pt100 leaves the switch for the return below, so the result holds at least one range
            // whatever the function; meterReading and meterText count on that when they use size -
            // 1.
            break;
    }
    return {&pt100Range, 1};
}

std::string_view unitOf(MeterFunction function) {
    switch (function) {
        case MeterFunction::Voltage:
        case MeterFunction::Diode:
            return "V";
        case MeterFunction::Resistance:
        case MeterFunction::Continuity:
            return "Ohm";
        case MeterFunction::Capacitance:
            return "F";
        case MeterFunction::Pt100:
            break;
    }
    // The literal is split because C is a hexadecimal digit: "\xB0C" in one piece would be read as
    // a single, too large escape.
    return "\xB0"
           "C";
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

double measuredValue(const MeterInput& input, const MeterSetup& setup) {
    switch (setup.function) {
        case MeterFunction::Voltage: {
            const double dc = meanValue(input.signal);
            const double ac = acRmsValue(input.signal);
            switch (setup.coupling) {
                case MeterCoupling::Dc:
                    return dc;
                case MeterCoupling::Ac:
                    return ac;
                case MeterCoupling::AcDc:
                    break;
            }
            // The square root of dc squared plus ac squared: 3 V of dc with 4 V of ac reads 5 V.
            return std::hypot(dc, ac);
        }
        case MeterFunction::Resistance:
        case MeterFunction::Continuity:
            return input.resistance;
        case MeterFunction::Capacitance:
            return input.capacitance;
        case MeterFunction::Diode:
            return input.diodeVoltage;
        case MeterFunction::Pt100:
            break;
    }
    return input.temperature;
}

int fixedRangeOf(const MeterSetup& setup) {
    switch (setup.function) {
        case MeterFunction::Voltage:
            return setup.voltRange;
        case MeterFunction::Resistance:
            return setup.ohmRange;
        case MeterFunction::Capacitance:
            return setup.capaRange;
        default:
            break;
    }
    return 0;
}

// The value as the display shows it on a range: rounded to the last digit.
double rounded(const DisplayRange& r, double value) {
    // The value of one last digit in base units: 80.00kOhm has a factor of 1000 and two decimals,
    // so the step is 10 Ohm and 12344 becomes 12340.
    const double step = r.prefixFactor * std::pow(10.0, -r.decimals);
    return std::round(value / step) * step + 0.0;  // + 0.0 turns -0 into 0
}

}  // namespace

// Gives the position in the table, the first one if an entry occurs twice. Only the letters a to z
// are folded, independent of the locale.
std::optional<int> findKeyword(std::span<const std::string_view> table, std::string_view keyword) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string_view k = table[i];
        if (k.size() == keyword.size() &&
            std::equal(k.begin(), k.end(), keyword.begin(),
                       [](char a, char b) { return upper(a) == upper(b); }))
            return static_cast<int>(i);
    }
    return std::nullopt;
}

std::string meterText(MeterFunction function, int range, double value) {
    const auto ranges = rangesOf(function);
    const DisplayRange& r =
        ranges[static_cast<std::size_t>(std::clamp(range, 0, static_cast<int>(ranges.size()) - 1))];
    const double shown = rounded(r, value) / r.prefixFactor + 0.0;
    char number[48];
    // The buffer holds the longest text this format makes.
    (void)std::snprintf(number, sizeof number, "%.*f", r.decimals, shown);
    std::string text(number);
    if (r.prefix != 0) text += r.prefix;
    text += unitOf(function);
    return text;
}

MeterReading meterReading(const MeterInput& input, const MeterSetup& setup) {
    const auto ranges = rangesOf(setup.function);
    double value = measuredValue(input, setup);
    // NaN becomes an infinity of its sign. An infinity exceeds every full scale, so both end as an
    // overload below.
    if (!std::isfinite(value)) value = std::signbit(value) ? -HUGE_VAL : HUGE_VAL;  // NaN: open
    // The largest range stands when no range fits, and the overload test below then applies to it.
    int range = static_cast<int>(ranges.size()) - 1;
    if (setup.autoRange || ranges.size() == 1) {
        // The smallest range that shows the value without exceeding its full scale.
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            // The rounded value is compared, not the raw one: 4.0004 V shows as 4.000 and stays on
            // the 4 V range, while 4.0006 V would show as 4.001 and moves to 40 V.
            if (std::fabs(rounded(ranges[i], value)) <= ranges[i].fullScale) {
                range = static_cast<int>(i);
                break;
            }
        }
    } else {
        // A fixed range is kept even when the value does not fit: 5 V on voltage range 1 is an
        // overload, on range 2 it reads "5.00V".
        range = std::clamp(fixedRangeOf(setup), 0, range);
    }
    const DisplayRange& r = ranges[static_cast<std::size_t>(range)];
    if (!(std::fabs(rounded(r, value)) <= r.fullScale)) {
        return MeterReading{overloadValue, true,
                            std::string(overloadText) + std::string(unitOf(setup.function))};
    }
    // The rounded value is returned as the number too, so that number and text agree.
    const double shown = rounded(r, value);
    return MeterReading{shown, false, meterText(setup.function, range, shown)};
}

}  // namespace qvsim
