// The multimeter: function, input coupling, ranging and readings.
#include <cmath>

#include "commands.h"
#include "meter.h"
#include "setting_handlers.h"

namespace qvsim {

namespace {

using namespace field;

// A fixed range is named by its keyword ("400E-3") or by a number of the same value
// (0.4).
template <const auto& Table>
std::optional<int> rangeNamed(std::string_view text) {
    if (auto k = findKeyword(Table, text)) return k;
    if (auto value = args::parseNumber(text)) {
        for (std::size_t k = 0; k < Table.size(); ++k) {
            double row = *args::parseNumber(Table[k]);
            if (std::abs(row - *value) <= 1e-9 * std::abs(row)) return int(k);
        }
    }
    return std::nullopt;
}

template <const auto& Table>
constexpr NamedRows rangesOf{rangeNamed<Table>, [](int row) { return Table[std::size_t(row)]; }};

// "MEAS:DMM? INTn": the reading of input n with the function and ranges set for it.
void reading(Model& m, const Call& c) {
    if (!args::count(m, c, 1)) return;
    std::optional<int> n = args::trace(m, c, 0);
    if (!n) return;
    const Settings& s = m.settings;
    const MeterInputSettings& in = s.meterInputs[std::size_t(*n - 1)];
    MeterInput input;
    // The reading is made from the input's configured signal, not from an acquired trace.
    input.signal = m.options.signals[std::size_t(*n - 1)];
    MeterSetup setup;
    setup.function = MeterFunction(s.meterFunction);
    // The stored keyword index is cast to the enumeration, so the order of meterCouplingKeywords
    // has to agree with the order of MeterCoupling.
    setup.coupling = MeterCoupling(in.coupling);
    setup.autoRange = in.autoRange;
    setup.voltRange = in.voltRange;
    setup.ohmRange = s.ohmRange;
    setup.capaRange = s.capaRange;
    reply::text(c, meterReading(input, setup).text);
}

constexpr CommandEntry table[] = {
    {"FUNCtion", setKeyword<&Settings::meterFunction, meterFunctionKeywords>,
     keyword<&Settings::meterFunction, meterFunctionKeywords>},
    {"INPut#:DMM:COUPling", setKeyword<&MeterInputSettings::coupling, meterCouplingKeywords>,
     keyword<&MeterInputSettings::coupling, meterCouplingKeywords>},
    {"RANGe#:AUTO", setBoolean<&MeterInputSettings::autoRange>,
     boolean<&MeterInputSettings::autoRange>},
    {"RANGe#:VOLTage", setRow<&MeterInputSettings::voltRange, rangesOf<voltRangeKeywords>>,
     row<&MeterInputSettings::voltRange, rangesOf<voltRangeKeywords>>},
    {"RANGe:OHM", setRow<&Settings::ohmRange, rangesOf<ohmRangeKeywords>>,
     row<&Settings::ohmRange, rangesOf<ohmRangeKeywords>>},
    {"RANGe:CAPAcitance", setRow<&Settings::capaRange, rangesOf<capaRangeKeywords>>,
     row<&Settings::capaRange, rangesOf<capaRangeKeywords>>},
    {"MEASure:DMM", nullptr, reading},
};

}  // namespace

std::span<const CommandEntry> meterCommands() {
    return table;
}

}  // namespace qvsim
