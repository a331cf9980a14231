// The multimeter: function, input coupling, ranging and readings.
#include <cmath>

#include "commands.h"
#include "errors.h"
#include "meter.h"
#include "setting_handlers.h"

namespace qvsim {

namespace {

using namespace field;

// The pointer leads straight into m.settings, so what a setter writes through it takes effect at
// once. It is null when the suffix does not give an input from 1 to 4, and callers test it before
// anything else.
MeterInputSettings* inputOf(Model& m, const Call& c) {
    std::optional<int> n = args::suffix(m, c, 0, 1, 4);
    return n ? &m.settings.meterInputs[std::size_t(*n - 1)] : nullptr;
}

// A fixed range is named by its keyword ("400E-3") or by a number of the same value
// (0.4).
std::optional<int> rangeParameter(Model& m, const Call& c, KeywordTable table) {
    // The parameter count is checked here, so the range setters do not check it themselves.
    if (!args::count(m, c, 1)) return std::nullopt;
    const Parameter& p = c.parameters[0];
    if (p.kind != Parameter::Kind::Text) {
        m.status.error(errors::dataTypeError);
        return std::nullopt;
    }
    // The keyword is tried first, and its index in the table is the result. A number is compared
    // with the rows only when no keyword matches.
    if (auto k = findKeyword(table, p.text)) return k;
    if (auto value = args::parseNumber(p.text)) {
        for (std::size_t k = 0; k < table.size(); ++k) {
            // The keywords of a table passed here must themselves read as numbers, because the
            // parsed row is used without a check.
            double row = *args::parseNumber(table[k]);
            // The tolerance is relative to the row: for 0.4 a difference of up to 4e-10 still
            // matches. This absorbs rounding between spellings such as "400E-3" and "0.4", while a
            // value between two ranges is refused rather than rounded to one.
            if (std::abs(row - *value) <= 1e-9 * std::abs(row)) return int(k);
        }
    }
    m.status.error(errors::illegalParameterValue);
    return std::nullopt;
}

void setCoupling(Model& m, const Call& c) {
    MeterInputSettings* in = inputOf(m, c);
    if (in == nullptr || !args::count(m, c, 1)) return;
    // The setting holds the keyword's index in meterCouplingKeywords, which the query uses to find
    // the text again.
    if (auto v = args::keyword(m, c, 0, meterCouplingKeywords)) in->coupling = *v;
}

void coupling(Model& m, const Call& c) {
    MeterInputSettings* in = inputOf(m, c);
    if (in != nullptr && args::count(m, c, 0))
        reply::text(c, meterCouplingKeywords[std::size_t(in->coupling)]);
}

void setAutoRange(Model& m, const Call& c) {
    MeterInputSettings* in = inputOf(m, c);
    if (in == nullptr || !args::count(m, c, 1)) return;
    if (auto v = args::boolean(m, c, 0)) in->autoRange = *v;
}

void autoRange(Model& m, const Call& c) {
    MeterInputSettings* in = inputOf(m, c);
    if (in != nullptr && args::count(m, c, 0)) reply::boolean(c, in->autoRange);
}

void setVoltRange(Model& m, const Call& c) {
    MeterInputSettings* in = inputOf(m, c);
    if (in == nullptr) return;
    if (auto v = rangeParameter(m, c, voltRangeKeywords)) in->voltRange = *v;
}

void voltRange(Model& m, const Call& c) {
    MeterInputSettings* in = inputOf(m, c);
    if (in != nullptr && args::count(m, c, 0))
        reply::text(c, voltRangeKeywords[std::size_t(in->voltRange)]);
}

// The header has no suffix and the value lies in the settings themselves, so one resistance range
// serves all inputs, unlike the voltage range kept for each input.
void setOhmRange(Model& m, const Call& c) {
    if (auto v = rangeParameter(m, c, ohmRangeKeywords)) m.settings.ohmRange = *v;
}

void setCapaRange(Model& m, const Call& c) {
    if (auto v = rangeParameter(m, c, capaRangeKeywords)) m.settings.capaRange = *v;
}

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

// "RANGe#" rows act on one input, while "RANGe:OHM" and "RANGe:CAPAcitance" take no suffix and can
// use the general keyword query.
constexpr CommandEntry table[] = {
    {"FUNCtion", setKeyword<&Settings::meterFunction, meterFunctionKeywords>,
     keyword<&Settings::meterFunction, meterFunctionKeywords>},
    {"INPut#:DMM:COUPling", setCoupling, coupling},
    {"RANGe#:AUTO", setAutoRange, autoRange},
    {"RANGe#:VOLTage", setVoltRange, voltRange},
    {"RANGe:OHM", setOhmRange, keyword<&Settings::ohmRange, ohmRangeKeywords>},
    {"RANGe:CAPAcitance", setCapaRange, keyword<&Settings::capaRange, capaRangeKeywords>},
    {"MEASure:DMM", nullptr, reading},
};

}  // namespace

std::span<const CommandEntry> meterCommands() {
    return table;
}

}  // namespace qvsim
