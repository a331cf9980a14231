// The instrument's timebase and sensitivity rows as the tool offers them: a user says
// "200us" or "4V", the driver takes the row number.
#ifndef QV4200_TOOL_SCALES_H
#define QV4200_TOOL_SCALES_H

#include <optional>
#include <string>
#include <string_view>

namespace qv4200 {

// Parses a number with an optional SI prefix and unit ("200us", "4V", "1.6kV", "2.5e-6",
// "50m"). The unit letters themselves are ignored.
std::optional<double> parseQuantity(std::string_view text);

// "200 µs", "1.6 kV", "12.5 mV": engineering notation with a unit.
std::string engineering(double value, std::string_view unit, int digits = 4);

inline constexpr int timebaseRows = 35;
inline constexpr int sensitivityRows = 18;
double timebaseSecondsPerDivision(int row);  // row 0..34
double sensitivityVoltsPeakToPeak(int row);  // row 0..17: the full-screen range (8 div)
double timebaseOffsetUnit(int row);          // the unit of the horizontal offset

// The row whose value equals the given seconds per division / volts of full range, or
// a plain row number ("16"); nothing when there is none.
std::optional<int> timebaseRow(std::string_view text);
std::optional<int> sensitivityRow(std::string_view text);

}  // namespace qv4200

#endif
