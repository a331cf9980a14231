// Multimeter: its function, input coupling and ranges, and reading one input.
#include <array>
#include <cmath>
#include <limits>

#include "command.h"
#include "dvQV4200_internal.h"
#include "dvQV4200/instrument_tables.h"

namespace {

using qv4200::instrument::channels;
constexpr auto& functionKeywords = qv4200::instrument::meterFunctionKeywords;
constexpr auto& couplingKeywords = qv4200::instrument::meterCouplingKeywords;
// The ranges go out as these texts (400E-3, not 0.4).
constexpr auto voltRangeKeywords = qv4200::instrument::keywordsOf(qv4200::instrument::voltRanges);
constexpr auto ohmRangeKeywords = qv4200::instrument::keywordsOf(qv4200::instrument::ohmRanges);
constexpr auto capaRangeKeywords = qv4200::instrument::keywordsOf(qv4200::instrument::capaRanges);

// The unit prefix the instrument writes after a reading, matched on the exact byte (the
// micro sign is Latin-1 0xB5; upper and lower case differ).
struct UnitPrefix {
    ViByte byte;
    ViReal64 factor;
};
constexpr std::array<UnitPrefix, 6> unitPrefixes{{
    {'G', 1e9},
    {'M', 1e6},
    {'k', 1e3},
    {'m', 1e-3},
    {0xB5, 1e-6},
    {'p', 1e-12},
}};

// Stands for "no character after the number": no prefix has it.
constexpr ViChar noCharacter = '\0';

}  // namespace

ViStatus _VI_FUNC dvQV4200_Meterconfig(ViSession vi, ViInt16 input, ViInt16 meterFunction,
                                       ViInt16 meterCoupling, ViBoolean autoRange,
                                       ViInt16 voltRange, ViInt16 ohmRange, ViInt16 capaRange) {
    // Every range is checked, whatever the function and the ranging.
    if (dvQV4200_invalidViInt16Range(input, 1, channels)) return VI_ERROR_PARAMETER2;
    if (dvQV4200_invalidIndex(meterFunction, functionKeywords)) return VI_ERROR_PARAMETER3;
    if (dvQV4200_invalidIndex(meterCoupling, couplingKeywords)) return VI_ERROR_PARAMETER4;
    if (dvQV4200_invalidViBooleanRange(autoRange)) return VI_ERROR_PARAMETER5;
    if (dvQV4200_invalidIndex(voltRange, voltRangeKeywords)) return VI_ERROR_PARAMETER6;
    if (dvQV4200_invalidIndex(ohmRange, ohmRangeKeywords)) return VI_ERROR_PARAMETER7;
    if (dvQV4200_invalidIndex(capaRange, capaRangeKeywords)) return VI_ERROR_PARAMETER8;

    return dvQV4200_call(vi, [&]() -> ViStatus {
        CommandSequence commands(vi);
        commands.write("FUNC %s\r", functionKeywords[meterFunction]);
        commands.write("INP%i:DMM:COUP %s\r", input, couplingKeywords[meterCoupling]);
        commands.write("RANG%i:AUTO %i[b2]\r", input, autoRange);
        if (autoRange == VI_FALSE) {
            // Only the voltage range names the input.
            switch (meterFunction) {
                case DVQV4200_METER_VOLT:
                    commands.write("RANG%i:VOLT %s\r", input, voltRangeKeywords[voltRange]);
                    break;
                case DVQV4200_METER_RESISTANCE:
                    commands.write("RANG:OHM %s\r", ohmRangeKeywords[ohmRange]);
                    break;
                case DVQV4200_METER_CAPACITANCE:
                    commands.write("RANG:CAPA %s\r", capaRangeKeywords[capaRange]);
                    break;
                default:  // continuity, diode and PT100 have no range
                    break;
            }
        }
        return commands.endWithStatusCheck();
    });
}

ViStatus _VI_FUNC dvQV4200_readMeterMeas(ViSession vi, ViInt16 input, ViReal64* reading) {
    if (dvQV4200_invalidViInt16Range(input, 1, channels)) return VI_ERROR_PARAMETER2;

    return dvQV4200_call(vi, [&]() -> ViStatus {
        CommandSequence commands(vi);
        commands.print("MEAS:DMM? INT%i\r", static_cast<int>(input));
        // A reply that holds no number (an overload shown as text, say) leaves the value
        // not-a-number; one that ends right after the number has no character to scale by.
        ViReal64 value = std::numeric_limits<ViReal64>::quiet_NaN();
        ViChar prefix = noCharacter;
        if (commands.scan("%lf%c", &value, &prefix) < 0) return commands.status();
        if (std::isnan(value)) return dvQV4200_refuseReply(vi);
        // The instrument's no-value is passed on as that number, unscaled.
        if (!(value >= DVQV4200_NO_VALUE)) {
            for (const UnitPrefix& unit : unitPrefixes) {
                if (static_cast<ViByte>(prefix) == unit.byte) value *= unit.factor;
            }
        }
        if (reading != VI_NULL) *reading = value;
        return commands.endWithStatusCheck();
    });
}
