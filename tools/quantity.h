// Quantities as users type them: "200us", "200 µs", "4 V", "1.6kV", "2e-4", "4.7 kΩ".
// One strict reading for every numeric option: a number, optionally one space, then
// optionally a prefix (n u µ m k M G) with the option's own unit, or the unit alone; a
// plain number is in base units. Anything else is refused with a reason.
#ifndef QV4200_TOOL_QUANTITY_H
#define QV4200_TOOL_QUANTITY_H

#include <optional>
#include <string>
#include <string_view>

namespace qv4200 {

enum class QuantityKind {
    Timebase,     // seconds per division, one of the timebase rows
    Range,        // a channel's full-screen range in volts, one of the sensitivity rows
    Voltage,      // volts
    Time,         // seconds
    Frequency,    // hertz
    Resistance,   // ohms
    Capacitance,  // farads
    Current,      // amperes
    Percent,      // per cent
};

// The unit a kind is written in ("s", "V", "Hz", "Ohm", "F", "A", "%").
std::string_view unitOf(QuantityKind kind);

struct QuantityResult {
    std::optional<double> value;  // in base units, when accepted
    std::string error;            // why not, in words that follow the typed text
};

// Reads `text` as a quantity of `kind`. The table kinds (Timebase, Range) refuse a bare
// small integer, which could be meant as a row number, and a value that is not a row.
QuantityResult parseQuantity(std::string_view text, QuantityKind kind);

// "200 µs", "1.6 kV", "12.5 mV": engineering notation with a unit.
std::string engineering(double value, std::string_view unit, int digits = 4);

// "200us", "1.6kV", "2.5us": as a user would type it back (ASCII, no space).
std::string typed(double value, std::string_view unit);

}  // namespace qv4200

#endif
