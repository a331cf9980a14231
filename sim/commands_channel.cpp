// Vertical channels, timebase and autoset.
#include <algorithm>
#include <cmath>

#include "commands.h"
#include "errors.h"
#include "record.h"

namespace qvsim {

namespace {

// Reads and changes the vertical, timebase and trigger settings in m.settings. A channel handler
// resolves the header's suffix first, then checks the parameter count, then the value; the args
// helpers enter their own errors, so a handler just returns and the setting keeps its old value.
// Ranges and timebases are stored as row numbers, and the limits of both offsets are looked up
// from the current row, so a client sets the row before the offset. Autoset overwrites many of
// these settings at once from the simulated signals in m.options.
ChannelSettings* channelOf(Model& m, const Call& c) {
    std::optional<int> ch = args::suffix(m, c, 0, 1, 4);
    return ch ? &m.settings.channels[std::size_t(*ch - 1)] : nullptr;
}

void setDisplayed(Model& m, const Call& c) {
    ChannelSettings* ch = channelOf(m, c);
    if (ch == nullptr || !args::count(m, c, 1)) return;
    if (auto v = args::boolean(m, c, 0)) ch->displayed = *v;
}

void displayed(Model& m, const Call& c) {
    ChannelSettings* ch = channelOf(m, c);
    if (ch != nullptr && args::count(m, c, 0)) reply::boolean(c, ch->displayed);
}

void setProbe(Model& m, const Call& c) {
    ChannelSettings* ch = channelOf(m, c);
    if (ch == nullptr || !args::count(m, c, 1)) return;
    std::optional<int> v = args::integer(m, c, 0, {1, 1000});
    if (!v) return;
    // The integer helper only bounds the number to 1 to 1000; a number inside those bounds that is
    // not a listed factor is refused here.
    if (std::find(probeFactors.begin(), probeFactors.end(), *v) == probeFactors.end()) {
        m.status.error(errors::dataOutOfRange);
        return;
    }
    ch->probe = *v;
}

void probe(Model& m, const Call& c) {
    ChannelSettings* ch = channelOf(m, c);
    if (ch != nullptr && args::count(m, c, 0)) reply::integer(c, ch->probe);
}

void setCoupling(Model& m, const Call& c) {
    ChannelSettings* ch = channelOf(m, c);
    if (ch == nullptr || !args::count(m, c, 1)) return;
    // The keyword's index is what is stored, and autoset tests it against 0 and 2, so the order of
    // inputCouplingKeywords must not change.
    if (auto v = args::keyword(m, c, 0, inputCouplingKeywords)) ch->coupling = *v;
}

void coupling(Model& m, const Call& c) {
    ChannelSettings* ch = channelOf(m, c);
    if (ch != nullptr && args::count(m, c, 0))
        reply::text(c, inputCouplingKeywords[std::size_t(ch->coupling)]);
}

void setBandwidthAuto(Model& m, const Call& c) {
    ChannelSettings* ch = channelOf(m, c);
    if (ch == nullptr || !args::count(m, c, 1)) return;
    if (auto v = args::boolean(m, c, 0)) ch->bandwidthAuto = *v;
}

void bandwidthAuto(Model& m, const Call& c) {
    ChannelSettings* ch = channelOf(m, c);
    if (ch != nullptr && args::count(m, c, 0)) reply::boolean(c, ch->bandwidthAuto);
}

// A range is named by its keyword ("800mV", "1.6kV") or by its value in volts.
void setRange(Model& m, const Call& c) {
    ChannelSettings* ch = channelOf(m, c);
    if (ch == nullptr || !args::count(m, c, 1)) return;
    // Keywords and plain numbers both arrive as Text, so any other kind of parameter is a type
    // error.
    if (c.parameters[0].kind != Parameter::Kind::Text) {
        m.status.error(errors::dataTypeError);
        return;
    }
    std::optional<int> row = findRangeRow(c.parameters[0].text);
    if (!row) {
        if (auto volts = args::parseNumber(c.parameters[0].text)) {
            // The value names the full height of the screen, not one division. The tolerance is
            // relative, to absorb rounding: 0.8 V matches a row within 8e-10 V. A negative value
            // makes the tolerance negative and so matches nothing.
            for (std::size_t r = 0; r < rangeRows.size(); ++r)
                if (std::abs(rangeRows[r].voltsPerDivision * verticalDivisions - *volts) <=
                    1e-9 * *volts)
                    row = int(r);
        }
    }
    if (!row) {
        m.status.error(errors::illegalParameterValue);
        return;
    }
    ch->rangeRow = *row;
}

void range(Model& m, const Call& c) {
    ChannelSettings* ch = channelOf(m, c);
    if (ch != nullptr && args::count(m, c, 0))
        reply::text(c, rangeRows[std::size_t(ch->rangeRow)].keyword);
}

// The offset may reach the limit of the channel's current range row either way.
void setOffset(Model& m, const Call& c) {
    ChannelSettings* ch = channelOf(m, c);
    if (ch == nullptr || !args::count(m, c, 1)) return;
    double limit = offsetLimits[std::size_t(ch->rangeRow)];
    // The clamp keeps the stored offset within the limit however the helper treats values at the
    // edge.
    if (auto v = args::real(m, c, 0, {-limit, limit})) ch->offset = std::clamp(*v, -limit, limit);
}

void offset(Model& m, const Call& c) {
    ChannelSettings* ch = channelOf(m, c);
    if (ch != nullptr && args::count(m, c, 0)) reply::real(c, ch->offset);
}

// A timebase is named by its keyword ("5E-6") or by any number of the same value.
void setTimebase(Model& m, const Call& c) {
    if (!args::count(m, c, 1)) return;
    if (c.parameters[0].kind != Parameter::Kind::Text) {
        m.status.error(errors::dataTypeError);
        return;
    }
    std::optional<int> row = findTimebaseRow(c.parameters[0].text);
    if (!row) {
        // Another spelling of the same value, such as 0.000005 for "5E-6", misses the keyword
        // lookup and is resolved by value here.
        if (auto seconds = args::parseNumber(c.parameters[0].text))
            row = timebaseRowForSeconds(*seconds);
    }
    if (!row) {
        m.status.error(errors::illegalParameterValue);
        return;
    }
    m.settings.timebaseRow = *row;
}

void timebase(Model& m, const Call& c) {
    if (args::count(m, c, 0))
        reply::text(c, timebaseRows[std::size_t(m.settings.timebaseRow)].keyword);
}

// The horizontal offset, in seconds, lies from -10 to +25 divisions of the timebase.
void setHorizontalOffset(Model& m, const Call& c) {
    if (!args::count(m, c, 1)) return;
    // At 5 us per division the permitted offsets run from -50 us to +125 us.
    double division = timebaseRows[std::size_t(m.settings.timebaseRow)].secondsPerDivision;
    Limits limits{horizontalOffsetDivisions.minimum * division,
                  horizontalOffsetDivisions.maximum * division};
    if (auto v = args::real(m, c, 0, limits)) m.settings.horizontalOffset = *v;
}

void horizontalOffset(Model& m, const Call& c) {
    if (args::count(m, c, 0)) reply::real(c, m.settings.horizontalOffset);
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

// A "#" in a pattern supplies the suffix that channelOf reads, so a handler using channelOf needs
// exactly one in its pattern.
constexpr CommandEntry table[] = {
    {"DISPlay:TRACe:STATe#", setDisplayed, displayed},
    {"DISPlay:TRACe:Y:PDIVision#", setProbe, probe},
    {"INPut#:COUPling", setCoupling, coupling},
    {"SENSe:BANDwidth#:AUTO", setBandwidthAuto, bandwidthAuto},
    {"VOLTage#:RANGe:PTPeak", setRange, range},
    {"VOLTage#:RANGe:OFFSet", setOffset, offset},
    {"DISPlay:TRACe:X:PDIVision", setTimebase, timebase},
    {"SWEep:OFFSet:TIME", setHorizontalOffset, horizontalOffset},
    {"AUTOSet:EXEcute", autoset, nullptr},
};

}  // namespace

std::span<const CommandEntry> verticalCommands() {
    return table;
}

}  // namespace qvsim
