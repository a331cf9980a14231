// The multimeter: what one input reads for the configured function, coupling and range,
// and the answer text of "MEAS:DMM? INTn".
//
// The answer is a number in fixed-point notation, the unit prefix byte, and the unit:
// "123.4mV", "4.700kOhm", "0.4700\xB5F" (0xB5, the Latin-1 micro sign), "25.0\xB0C".
// Only the prefixes G, M, k, m, micro (0xB5) and p are used, so a reader that scales by
// those bytes gets base units; a reading in base units goes without a prefix ("1.234V").
// Resolution: 4000 counts on the voltage ranges, 8000 on the resistance ranges
// (3200 on 32 MOhm), 5000 on the capacitance ranges. A value beyond the range's full
// scale (either sign) is an overload: the answer is the instrument's overload number
// 9.91E+37 and the unit, with no prefix byte ("9.91E+37Ohm"), so that a reader that
// scales by the prefix gets 9.91E37 itself.
#ifndef QVSIM_METER_H
#define QVSIM_METER_H

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "input_signal.h"

namespace qvsim {

// In the order of the "FUNC" keywords: "VOLT", "RES", "CONT", "CAPA", "DIOD", "PT100".
enum class MeterFunction { Voltage, Resistance, Continuity, Capacitance, Diode, Pt100 };
inline constexpr std::array<std::string_view, 6> meterFunctionKeywords{"VOLT", "RES",  "CONT",
                                                                       "CAPA", "DIOD", "PT100"};

// In the order of the "INP<n>:DMM:COUP" keywords: "AC", "DC", "ACDC".
enum class MeterCoupling { Ac, Dc, AcDc };
inline constexpr std::array<std::string_view, 3> meterCouplingKeywords{"AC", "DC", "ACDC"};

// The fixed ranges, as "RANG<n>:VOLT", "RANG:OHM" and "RANG:CAPA" carry them.
inline constexpr std::array<std::string_view, 5> voltRangeKeywords{"400E-3", "4.00", "40.0", "400",
                                                                   "800"};
inline constexpr std::array<std::string_view, 7> ohmRangeKeywords{
    "80.0", "800", "8.0E+3", "80.0E+3", "800E+3", "8.0E+6", "32.0E+6"};
inline constexpr std::array<std::string_view, 7> capaRangeKeywords{
    "5.00E-9", "50E-9", "500E-9", "5.00E-6", "50E-6", "500E-6", "5.00E-3"};

// Index of a keyword in one of the tables above, letters compared without regard to
// case; nothing when it is not there.
std::optional<int> findKeyword(std::span<const std::string_view> table, std::string_view keyword);

// What is connected to a multimeter input. The voltage functions read `signal`; the
// others read the component values.
struct MeterInput {
    Signal signal;
    double resistance = 4700.0;   // ohm (RES, CONT)
    double capacitance = 100e-9;  // farad (CAPA)
    double diodeVoltage = 0.62;   // V, forward voltage (DIOD)
    double temperature = 25.0;    // degrees Celsius at the sensor (PT100)
};

// One input's configuration; the range indices are those of the keyword tables and are
// used only with automatic ranging off.
struct MeterSetup {
    MeterFunction function = MeterFunction::Voltage;
    MeterCoupling coupling = MeterCoupling::Dc;
    bool autoRange = true;
    int voltRange = 1;
    int ohmRange = 2;
    int capaRange = 2;
};

inline constexpr double overloadValue = 9.91e37;
inline constexpr std::string_view overloadText = "9.91E+37";

struct MeterReading {
    double value;      // in base units (V, ohm, F, degrees Celsius), rounded as shown;
                       // overloadValue on an overload
    bool overRange;    // the value exceeded the range: an overload
    std::string text;  // the answer text, without the carriage return that ends it
};

// The reading of one input. Voltage: DC reads the mean, AC the RMS of the varying part,
// ACDC the RMS of both. Continuity reads the resistance on the 800 ohm range, Diode the
// forward voltage on the 4 V range, PT100 the temperature with 0.1 degree resolution.
// Automatic ranging takes the smallest range that holds the value; a fixed range too
// small for it, or a value beyond the largest range, is an overload.
MeterReading meterReading(const MeterInput& input, const MeterSetup& setup);

// The answer text for a value already in base units on a range: the number with the
// range's resolution, the prefix byte and the unit ("V", "Ohm", "F", "\xB0C"). `range`
// indexes the function's range table; CONT, DIOD and PT100 have one range and ignore it.
std::string meterText(MeterFunction function, int range, double value);

}  // namespace qvsim

#endif  // QVSIM_METER_H
