#include "acquirer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>

#include "instrument_io.h"
#include "progress.h"
#include "quantity.h"
#include "rows.h"
#include "text.h"

namespace qv4200::acquire {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double minimumTriggerTimeout = 2.0;  // seconds
constexpr int screenWidthsToWait = 3;
constexpr double pollPause = 0.05;     // seconds between two looks, at the least
constexpr double longestPause = 0.25;  // and at the most

// The known setup that `defaults` asks for.
constexpr int defaultCoupling = 1;       // DC
constexpr int defaultProbe = 1;
constexpr double defaultRange = 4.0;     // volts, full screen
constexpr double defaultTimebase = 200e-6;
constexpr double defaultHoldoff = 40e-9;

[[noreturn]] void badReply(const std::string& command, const std::string& reply,
                           const char* expected) {
    throw ToolError(exitInstrument, command + " answered \"" + printable(reply) + "\", not " +
                                        expected);
}

// A number as the instrument writes it: "1E-3", "+4.0e-08", "-0.5".
double numberReply(const Link& link, const std::string& command) {
    const std::string reply = query(link, command);
    std::string_view text = reply;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value))
        badReply(command, reply, "a number");
    return value;
}

bool flagReply(const Link& link, const std::string& command) {
    const double value = numberReply(link, command);
    if (value != 0.0 && value != 1.0) badReply(command, std::to_string(value), "0 or 1");
    return value == 1.0;
}

// The index of the reply among `keywords`, letters compared without regard to case.
int keywordReply(const Link& link, const std::string& command,
                 std::span<const char* const> keywords) {
    const std::string reply = query(link, command);
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        if (equalsIgnoringCase(reply, keywords[i])) return static_cast<int>(i);
    }
    badReply(command, reply, "a keyword the tool knows");
}

std::optional<int> sensitivityRowNamed(std::string_view name) {
    for (int row = 0; row < sensitivityRowCount(); ++row) {
        if (equalsIgnoringCase(name, sensitivityName(row)) ||
            equalsIgnoringCase(name, instrument::sensitivityRows[std::size_t(row)].range))
            return row;
    }
    return std::nullopt;
}

bool near(double a, double b, double tolerance) {
    return std::fabs(a - b) <= tolerance;
}

bool sameScale(double a, double b) {
    return near(a, b, 1e-6 * std::max(std::fabs(a), std::fabs(b)));
}

std::string perDivision(double seconds) {
    return engineering(seconds, "s") + "/div";
}

std::string channelName(int channel) {
    return "CH" + std::to_string(channel);
}

// What `request` asks of one channel, on top of what the instrument has.
ChannelState channelTarget(const ChannelState& before, const Request& request) {
    ChannelState target = before;
    const ChannelRequest& c = request.channel;
    if (request.defaults) {
        target.coupling = defaultCoupling;
        target.probe = defaultProbe;
        target.rangeRow = *sensitivityRowFor(defaultRange).row;
        target.offset = 0.0;
    }
    if (c.coupling) target.coupling = c.coupling->value;
    if (c.probe) target.probe = c.probe->value;
    if (c.rangeRow) target.rangeRow = c.rangeRow->value;
    if (c.offset) target.offset = c.offset->value;
    if (request.showChannels) target.displayed = true;  // a channel acquired is shown
    return target;
}

// Refuses a channel setup the instrument would not take, naming what the user gave.
void checkChannel(int channel, const ChannelState& target, const Request& request) {
    const ChannelRequest& c = request.channel;
    const auto allowed = probeRowsFor(target.probe);
    if (!allowed) {
        throw ToolError(exitUsage, (c.probe ? c.probe->asTyped : channelName(channel) + "'s probe") +
                                       ": no probe factor of the instrument");
    }
    if (target.rangeRow < allowed->firstRow || target.rangeRow > allowed->lastRow) {
        const std::string what =
            c.rangeRow ? c.rangeRow->asTyped
                       : channelName(channel) + "'s range " + sensitivityName(target.rangeRow);
        throw ToolError(exitUsage, what + ": not available with probe x" +
                                       std::to_string(target.probe) + "; valid: " +
                                       sensitivityNames(allowed->firstRow, allowed->lastRow));
    }
    const double limit = sensitivityOffsetLimit(target.rangeRow);
    if (std::fabs(target.offset) > limit) {
        const std::string what = c.offset ? c.offset->asTyped
                                          : channelName(channel) + "'s offset " +
                                                engineering(target.offset, "V");
        throw ToolError(exitUsage, what + ": beyond +-" + engineering(limit, "V") + " at the " +
                                       sensitivityName(target.rangeRow) + " range");
    }
}

bool sameChannel(const ChannelState& a, const ChannelState& b) {
    return a.displayed == b.displayed && a.coupling == b.coupling && a.probe == b.probe &&
           a.rangeRow == b.rangeRow && a.offset == b.offset;
}

bool offsetOnScreen(double seconds, int row) {
    const double s = timebaseSeconds(row);
    const double slack = 1e-9 * s;
    return seconds >= instrument::offsetDivisionsBefore * s - slack &&
           seconds <= instrument::offsetDivisionsAfter * s + slack;
}

bool triggerNamed(const Request& r) {
    return r.defaults || r.triggerSource || r.rising || r.triggerLevel || r.holdoff ||
           r.triggerMode;
}

}  // namespace

const char* modeName(TriggerMode mode) {
    switch (mode) {
        case TriggerMode::Normal:
            return "normal";
        case TriggerMode::Auto:
            return "auto";
        case TriggerMode::Single:
            return "single";
    }
    return "?";
}

std::string triggerDescription(const TriggerState& t) {
    return channelName(t.source) + " " + (t.rising ? "rise" : "fall") + " " +
           typed(t.level, "V") + " " + modeName(t.mode());
}

double InstrumentState::secondsPerDivision() const {
    return timebaseSeconds(timebaseRow);
}

InstrumentState readState(const Link& link, std::span<const int> channels) {
    InstrumentState s;
    const std::string timebaseQuery = "DISP:TRAC:X:PDIV?";
    const double seconds = numberReply(link, timebaseQuery);
    const RowChoice row = timebaseRowFor(seconds);
    if (!row.row) badReply(timebaseQuery, std::to_string(seconds), "a timebase of the instrument");
    s.timebaseRow = *row.row;
    s.horizontalOffset = numberReply(link, "SWE:OFFS:TIME?");
    s.running = flagReply(link, "TRIG:RUN:STAT?");
    for (int ch : channels) {
        const std::string n = std::to_string(ch);
        ChannelState c;
        c.displayed = flagReply(link, "DISP:TRAC:STAT" + n + "?");
        c.coupling = keywordReply(link, "INP" + n + ":COUP?", instrument::couplingKeywords);
        const std::string rangeQuery = "VOLT" + n + ":RANG:PTP?";
        const std::string range = query(link, rangeQuery);
        const auto rangeRow = sensitivityRowNamed(range);
        if (!rangeRow) badReply(rangeQuery, range, "a range of the instrument");
        c.rangeRow = *rangeRow;
        c.offset = numberReply(link, "VOLT" + n + ":RANG:OFFS?");
        const double probe = numberReply(link, "DISP:TRAC:Y:PDIV" + n + "?");
        if (!probeRowsFor(static_cast<int>(probe)) || probe != std::floor(probe))
            badReply("DISP:TRAC:Y:PDIV" + n + "?", std::to_string(probe), "a probe factor");
        c.probe = static_cast<int>(probe);
        c.bandwidthAuto = flagReply(link, "SENS:BAND" + n + ":AUTO?");
        s.channels[std::size_t(ch - 1)] = c;
    }
    constexpr std::array<const char*, 4> sources{"INT1", "INT2", "INT3", "INT4"};
    constexpr std::array<const char*, 2> slopes{"NEG", "POS"};
    constexpr std::array<const char*, 2> couplings{"AC", "DC"};
    TriggerState& t = s.trigger;
    t.source = keywordReply(link, "TRIG:SOUR?", sources) + 1;
    t.rising = keywordReply(link, "TRIG:SLOP?", slopes) == 1;
    t.level = numberReply(link, "TRIG:LEV?");
    t.holdoff = numberReply(link, "TRIG:HOLD?");
    const double hysteresis = numberReply(link, "TRIG:HYST?");
    t.hysteresis = static_cast<int>(std::clamp(hysteresis, 0.0, 3.0));
    t.coupling = keywordReply(link, "TRIG:COUP?", couplings);
    if (flagReply(link, "TRIG:FILT:HPAS?")) t.coupling = 2;
    else if (flagReply(link, "TRIG:FILT:LPAS?")) t.coupling = 3;
    t.automatic = flagReply(link, "TRIG:ATRIG?");
    return s;
}

double defaultTriggerTimeout(const InstrumentState& state) {
    const double screen = instrument::screenDivisionsHorizontal * state.secondsPerDivision();
    return std::max(minimumTriggerTimeout, screenWidthsToWait * screen + state.trigger.holdoff);
}

bool Acquirer::waitingForTrigger() {
    if (hasOperationStatus_ == false) return false;
    const std::optional<int> condition = operationCondition(link_);
    hasOperationStatus_ = condition.has_value();
    return condition && (*condition & acquire::waitingForTrigger) != 0;
}

void Acquirer::clearAfterFailure() {
    viClear(link_.vi());
    try {
        query(link_, "*ESR?");
    } catch (const ToolError&) {
        // The link stays as it is: the next call finds it out of step and says so.
    }
}

Acquirer::Taken Acquirer::take(int channel, const InstrumentState& state) {
    Progress progress("reading " + channelName(channel), link_.quiet());
    const std::vector<unsigned char> bytes = queryRecord(link_, channel);
    progress.done();
    std::string why;
    std::optional<Record> decoded = decodeRecord(bytes, why);
    if (!decoded) {
        throw ToolError(exitInstrument, "reading " + channelName(channel) + ": " + why);
    }
    Record& r = *decoded;
    const ChannelState& c = *state.channels[std::size_t(channel - 1)];
    // What a fixed header does not say is what the instrument was set to.
    if (r.layout == Record::Layout::FixedHeader) {
        r.offset = c.offset;
        r.delay = state.horizontalOffset;
    }
    Taken taken;
    taken.matches = sameScale(r.secondsPerDivision(), state.secondsPerDivision()) &&
                    sameScale(r.voltsPerDivision(), sensitivityFullScale(c.rangeRow) /
                                                        instrument::screenDivisionsVertical) &&
                    r.channel.value_or(channel) == channel && r.probe.value_or(c.probe) == c.probe &&
                    near(r.offset, c.offset, 2 * r.voltsPerCount + 1e-12) &&
                    near(r.delay, state.horizontalOffset, r.sampleInterval);
    Trace& t = taken.trace;
    t.channel = r.channel.value_or(channel);
    t.label = channelName(*t.channel);
    t.values = r.volts;
    t.sampleInterval = r.sampleInterval;
    t.timeOrigin = r.delay;
    t.voltsPerDivision = r.voltsPerDivision();
    t.offset = r.offset;
    t.clipped = r.clipped();
    if (state.trigger.source == *t.channel) t.triggerLevel = state.trigger.level;
    const int probe = r.probe.value_or(c.probe);
    const double range = r.voltsPerDivision() * instrument::screenDivisionsVertical;
    const RowChoice rangeRow = sensitivityRowFor(range);
    t.settings = {
        {"coupling", lowered(r.coupling.value_or(instrument::couplingKeywords[std::size_t(c.coupling)]))},
        {"probe", "x" + std::to_string(probe)},
        {"range", rangeRow.row ? sensitivityName(*rangeRow.row) : typed(range, "V")},
        {"offset", typed(r.offset, "V")}};
    taken.record = std::move(r);
    return taken;
}

Acquisition Acquirer::label(const InstrumentState& state, std::vector<Taken> taken) const {
    Acquisition a;
    a.acquiredAt = utcNow();
    const double recordSeconds =
        taken.empty() ? state.secondsPerDivision() : taken.front().record.secondsPerDivision();
    a.secondsPerDivision = recordSeconds;
    const RowChoice row = timebaseRowFor(recordSeconds);
    a.settings = {{"timebase", (row.row ? timebaseName(*row.row) : typed(recordSeconds, "s")) + "/div"},
                  {"horizontal offset", typed(state.horizontalOffset, "s")},
                  {"trigger", triggerDescription(state.trigger)},
                  {"holdoff", typed(state.trigger.holdoff, "s")}};
    for (Taken& t : taken) {
        a.stale = a.stale || !t.matches;
        a.traces.push_back(std::move(t.trace));
    }
    return a;
}

TriggerMode Acquirer::apply(const Request& request) {
    const InstrumentState before = readState(link_, request.channels);

    // Everything the request names is checked before anything is changed.
    std::vector<std::pair<int, ChannelState>> channelChanges;
    for (int ch : request.channels) {
        const ChannelState& now = *before.channels[std::size_t(ch - 1)];
        const ChannelState target = channelTarget(now, request);
        checkChannel(ch, target, request);
        if (!sameChannel(now, target)) channelChanges.emplace_back(ch, target);
    }
    int row = before.timebaseRow;
    double offset = before.horizontalOffset;
    if (request.defaults) {
        row = *timebaseRowFor(defaultTimebase).row;
        offset = 0.0;
    }
    if (request.timebaseRow) row = request.timebaseRow->value;
    if (request.delay) offset = request.delay->value;
    if (!offsetOnScreen(offset, row)) {
        const double s = timebaseSeconds(row);
        const std::string what = request.delay ? request.delay->asTyped
                                               : "the instrument's horizontal offset " +
                                                     engineering(offset, "s");
        throw ToolError(exitUsage,
                        what + ": beyond " + engineering(instrument::offsetDivisionsBefore * s, "s") +
                            " to +" + engineering(instrument::offsetDivisionsAfter * s, "s") +
                            " (-10 to +25 divisions) at " + timebaseName(row) + "/div" +
                            (request.delay ? "" : "; give the delay as well"));
    }
    TriggerState trigger = before.trigger;
    TriggerMode mode = before.trigger.mode();
    if (request.defaults) {
        trigger.source = request.channels.front();
        trigger.rising = true;
        trigger.level = 0.0;
        trigger.holdoff = defaultHoldoff;
        mode = TriggerMode::Auto;
    }
    if (request.triggerSource) trigger.source = request.triggerSource->value;
    if (request.rising) trigger.rising = request.rising->value;
    if (request.triggerLevel) trigger.level = request.triggerLevel->value;
    if (request.holdoff) trigger.holdoff = request.holdoff->value;
    if (request.triggerMode) mode = request.triggerMode->value;
    if (trigger.level < instrument::minTriggerLevel || trigger.level > instrument::maxTriggerLevel) {
        throw ToolError(exitUsage, (request.triggerLevel ? request.triggerLevel->asTyped
                                                         : "the trigger level") +
                                       ": beyond +-" + engineering(instrument::maxTriggerLevel, "V"));
    }
    if (trigger.holdoff < instrument::minHoldoff || trigger.holdoff > instrument::maxHoldoff) {
        throw ToolError(exitUsage, (request.holdoff ? request.holdoff->asTyped : "the holdoff") +
                                       ": outside " + engineering(instrument::minHoldoff, "s") +
                                       " to " + engineering(instrument::maxHoldoff, "s"));
    }

    const ViSession vi = link_.vi();
    for (const auto& [ch, c] : channelChanges) {
        ParameterNames names;
        if (request.channel.offset) names.emplace_back(VI_ERROR_PARAMETER7, request.channel.offset->asTyped);
        if (request.channel.rangeRow) names.emplace_back(VI_ERROR_PARAMETER6, request.channel.rangeRow->asTyped);
        link_.check(dvQV4200_verticalSetup(vi, static_cast<ViInt16>(ch),
                                           c.displayed ? VI_TRUE : VI_FALSE,
                                           static_cast<ViInt16>(c.coupling),
                                           static_cast<ViInt16>(c.probe),
                                           static_cast<ViInt16>(c.rangeRow), c.offset,
                                           c.bandwidthAuto ? VI_TRUE : VI_FALSE),
                    "setting up channel " + std::to_string(ch), names);
    }
    if (row != before.timebaseRow || offset != before.horizontalOffset) {
        ParameterNames names;
        if (request.delay) names.emplace_back(VI_ERROR_PARAMETER3, request.delay->asTyped);
        link_.check(dvQV4200_horizontalSetup(vi, static_cast<ViInt16>(row),
                                             offset / timebaseOffsetUnit(row)),
                    "setting the timebase", names);
    }
    if (triggerNamed(request)) {
        ParameterNames names;
        if (request.triggerLevel) names.emplace_back(VI_ERROR_PARAMETER6, request.triggerLevel->asTyped);
        if (request.holdoff) names.emplace_back(VI_ERROR_INSTR_PARAMETER9, request.holdoff->asTyped);
        link_.check(dvQV4200_setGeneralTrigger(
                        vi, static_cast<ViInt16>(trigger.source - 1), trigger.rising ? 1 : 0,
                        static_cast<ViInt16>(trigger.coupling),
                        static_cast<ViInt16>(trigger.hysteresis), static_cast<ViInt16>(mode),
                        trigger.level, trigger.holdoff),
                    "setting the trigger", names);
    }
    return mode;
}

Acquisition Acquirer::acquire(const Request& request) {
    // Without the operation status, a new acquisition in normal or single mode is told
    // by a record that differs from the one the instrument showed before.
    if (!hasOperationStatus_) waitingForTrigger();
    std::optional<std::vector<unsigned char>> shownBefore;
    if (hasOperationStatus_ == false) {
        try {
            shownBefore = queryRecord(link_, request.channels.front());
        } catch (const ToolError&) {
            clearAfterFailure();  // nothing acquired yet: any record after is new
        }
    }
    const TriggerMode mode = apply(request);
    if (mode == TriggerMode::Auto) shownBefore.reset();
    // A single acquisition was armed by the trigger call; anything else is started.
    if (mode != TriggerMode::Single) {
        link_.check(dvQV4200_runAcquisition(link_.vi(), VI_TRUE), "starting the acquisition");
    }

    const InstrumentState state = readState(link_, request.channels);
    const double timeout = request.triggerTimeout.value_or(defaultTriggerTimeout(state));
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeout));
    const double pause =
        std::clamp(instrument::screenDivisionsHorizontal * state.secondsPerDivision(), pollPause,
                   longestPause);
    std::optional<Record> shown;  // what the instrument showed at the last look
    for (;;) {
        if (!waitingForTrigger()) {
            std::vector<Taken> taken;
            bool fresh = true;
            for (int ch : request.channels) {
                if (shownBefore && ch == request.channels.front()) {
                    if (queryRecord(link_, ch) == *shownBefore) {
                        fresh = false;
                        break;
                    }
                }
                taken.push_back(take(ch, state));
                if (!taken.back().matches) {
                    fresh = false;
                    shown = taken.back().record;
                    break;
                }
            }
            if (fresh) {
                Acquisition a = label(state, std::move(taken));
                a.freshness = hasOperationStatus_ == true ? "the instrument's operation status"
                              : mode == TriggerMode::Auto ? "the automatic trigger"
                                                          : "a record unlike the one before";
                return a;
            }
        }
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::duration<double>(pause));
    }

    // What the instrument still shows, for the message.
    bool nothingShown = false;
    if (!shown) {
        try {
            std::string why;
            shown = decodeRecord(queryRecord(link_, request.channels.front()), why);
        } catch (const ToolError&) {
            // An instrument that never acquired answers no record and reports "Data
            // corrupt or stale"; its event status is read, so that it does not fail the
            // next call.
            nothingShown = true;
            clearAfterFailure();
        }
    }
    const TriggerState& t = state.trigger;
    std::string message = "no trigger within " + engineering(timeout, "s") + ": channel " +
                          std::to_string(t.source) + " never crossed " + engineering(t.level, "V") +
                          " (" + modeName(mode) + " mode, " + (t.rising ? "rising" : "falling") +
                          " edge); the instrument still shows ";
    if (nothingShown)
        message += "no acquisition at all";
    else if (shown && !sameScale(shown->secondsPerDivision(), state.secondsPerDivision()))
        message += "the acquisition made at " + perDivision(shown->secondsPerDivision());
    else
        message += "its last acquisition";
    throw NoTriggerError(message);
}

Acquisition Acquirer::current(std::span<const int> channels) {
    const InstrumentState state = readState(link_, channels);
    const bool waiting = waitingForTrigger();
    std::vector<Taken> taken;
    for (int ch : channels) taken.push_back(take(ch, state));
    Acquisition a = label(state, std::move(taken));
    a.stale = a.stale || waiting;
    return a;
}

}  // namespace qv4200::acquire
