// Vertical channels, timebase and autoset.
#include <algorithm>
#include <cmath>

#include "commands.h"
#include "errors.h"
#include "record.h"
#include "setting_handlers.h"

namespace qvsim {

namespace {

using namespace field;

// A range is named by its keyword ("800mV", "1.6kV") or by its value in volts.
std::optional<int> rangeRowNamed(std::string_view text) {
    std::optional<int> row = findRangeRow(text);
    if (row) return row;
    if (auto volts = args::parseNumber(text)) {
        for (std::size_t r = 0; r < rangeRows.size(); ++r)
            if (std::abs(rangeRows[r].voltsPerDivision * verticalDivisions - *volts) <=
                1e-9 * *volts)
                row = int(r);
    }
    return row;
}

// A timebase is named by its keyword ("5E-6") or by any number of the same value.
std::optional<int> timebaseRowNamed(std::string_view text) {
    std::optional<int> row = findTimebaseRow(text);
    if (row) return row;
    if (auto seconds = args::parseNumber(text)) return timebaseRowForSeconds(*seconds);
    return std::nullopt;
}

constexpr NamedRows ranges{rangeRowNamed,
                           [](int row) { return rangeRows[std::size_t(row)].keyword; }};
constexpr NamedRows timebases{timebaseRowNamed,
                              [](int row) { return timebaseRows[std::size_t(row)].keyword; }};

// The offset may reach the limit of the channel's current range row either way.
// (Hand-written: a value in the limit's slack is clamped, so none reads back beyond it.)
void setOffset(Model& m, const Call& c) {
    ChannelSettings* ch = Place<ChannelSettings>::of(m, c);
    if (ch == nullptr || !args::count(m, c, 1)) return;
    double limit = offsetLimits[std::size_t(ch->rangeRow)];
    if (auto v = args::real(m, c, 0, {-limit, limit})) ch->offset = std::clamp(*v, -limit, limit);
}

// The horizontal offset, in seconds, lies from -10 to +25 divisions of the timebase.
Limits horizontalOffsetLimits(const Model& m) {
    double division = timebaseRows[std::size_t(m.settings.timebaseRow)].secondsPerDivision;
    return {horizontalOffsetDivisions.minimum * division,
            horizontalOffsetDivisions.maximum * division};
}

// A true result guarantees a frequency above zero, which extremes relies on when it divides by it.
bool periodic(const Signal& s) {
    return s.shape != Waveshape::Dc && s.shape != Waveshape::Noise && s.frequency > 0.0;
}

// The lowest and highest voltage of a signal, from one period (or its noise spread).
std::pair<double, double> extremes(const Signal& s) {
    if (s.shape == Waveshape::Dc) return {s.offset, s.offset};
    // DC has to be dealt with before this test, since it is not periodic either and would get the
    // spread meant for noise.
    if (!periodic(s)) return {s.offset - 3 * s.amplitude, s.offset + 3 * s.amplitude};
    double low = valueAt(s, 0.0), high = low;
    constexpr int steps = 1000;
    // Steps 1 to 999 of one period are sampled; step 1000 would repeat the value at time 0. At 1
    // kHz the samples are 1 us apart.
    for (int i = 1; i < steps; ++i) {
        double v = valueAt(s, i / (steps * s.frequency));
        low = std::min(low, v);
        high = std::max(high, v);
    }
    return {low, high};
}

// "AUTOS:EXE": each displayed channel gets the smallest range that shows its signal
// with a little room and an offset that centres it, the timebase shows at least two
// periods of the trigger source, and the trigger runs on the source's middle level.
void autoset(Model& m, const Call& c) {
    if (!args::count(m, c, 0)) return;
    Settings& s = m.settings;
    for (std::size_t i = 0; i < 4; ++i) {
        ChannelSettings& ch = s.channels[i];
        // Hidden channels keep their range and offset.
        if (!ch.displayed) continue;
        const Signal& signal = m.options.signals[i];
        auto [low, high] = extremes(signal);
        double centre = (low + high) / 2;
        // Coupling 0 removes the mean, so a signal from 0 to 4 V with mean 2 V is centred on 0 V.
        if (ch.coupling == 0) centre -= meanValue(signal);
        // Coupling 2 shows a flat line at zero, whatever the signal.
        if (ch.coupling == 2) centre = 0.0, low = high = 0.0;
        // A signal from -1 to 1 V needs 2.5 V of screen. The 1 mV floor gives a flat signal a
        // height above zero.
        const double needed = std::max(1.25 * (high - low), 1e-3);
        // The last row stands when no row meets both conditions below.
        int row = int(rangeRows.size()) - 1;
        // The first row that fits wins, so "smallest" depends on rangeRows being in ascending
        // order.
        for (std::size_t r = 0; r < rangeRows.size(); ++r) {
            if (rangeRows[r].voltsPerDivision * verticalDivisions >= needed &&
                offsetLimits[r] >= std::abs(centre)) {
                row = int(r);
                break;
            }
        }
        ch.rangeRow = row;
        double limit = offsetLimits[std::size_t(row)];
        // The clamp matters for the fallback row, whose offset limit may not reach the centre.
        ch.offset = std::clamp(centre, -limit, limit);
    }
    const Signal& source = m.options.signals[std::size_t(s.triggerSource - 1)];
    // A DC or noise source has no period to fit, so the timebase stays as it was.
    if (periodic(source)) {
        for (std::size_t r = 0; r < timebaseRows.size(); ++r) {
            // Screen time multiplied by frequency is the number of periods shown: a 1 kHz source
            // needs at least 2 ms. If no row is long enough, the timebase is left alone.
            if (timebaseRows[r].secondsPerDivision * horizontalDivisions * source.frequency >= 2) {
                s.timebaseRow = int(r);
                break;
            }
        }
    }
    auto [low, high] = extremes(source);
    s.horizontalOffset = 0.0;
    s.triggerLevel =
        std::clamp((low + high) / 2, triggerLevelLimits.minimum, triggerLevelLimits.maximum);
    s.triggerSlope = 1;
    s.triggerCoupling = 1;
    s.autoTrigger = true;
    s.running = true;
}

constexpr CommandEntry table[] = {
    {"DISPlay:TRACe:STATe#", setBoolean<&ChannelSettings::displayed>,
     boolean<&ChannelSettings::displayed>},
    {"DISPlay:TRACe:Y:PDIVision#", setValueOf<&ChannelSettings::probe, probeFactors>,
     integer<&ChannelSettings::probe>},
    {"INPut#:COUPling", setKeyword<&ChannelSettings::coupling, inputCouplingKeywords>,
     keyword<&ChannelSettings::coupling, inputCouplingKeywords>},
    {"SENSe:BANDwidth#:AUTO", setBoolean<&ChannelSettings::bandwidthAuto>,
     boolean<&ChannelSettings::bandwidthAuto>},
    {"VOLTage#:RANGe:PTPeak", setRow<&ChannelSettings::rangeRow, ranges>,
     row<&ChannelSettings::rangeRow, ranges>},
    {"VOLTage#:RANGe:OFFSet", setOffset, real<&ChannelSettings::offset>},
    {"DISPlay:TRACe:X:PDIVision", setRow<&Settings::timebaseRow, timebases>,
     row<&Settings::timebaseRow, timebases>},
    {"SWEep:OFFSet:TIME", setRealWithin<&Settings::horizontalOffset, horizontalOffsetLimits>,
     real<&Settings::horizontalOffset>},
    {"AUTOSet:EXEcute", autoset, nullptr},
};

}  // namespace

std::span<const CommandEntry> verticalCommands() {
    return table;
}

}  // namespace qvsim
