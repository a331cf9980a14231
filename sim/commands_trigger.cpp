// The edge trigger, the qualified triggers (pulse, delayed, count, video), the arming
// event and the initiation of acquisitions.
#include "commands.h"
#include "errors.h"
#include "setting_handlers.h"

namespace qvsim {

namespace {

using namespace field;

// "TRIG:SEQ2:DEL" is the pulse width of the pulse trigger, "TRIG:SEQ3:DEL" the delay of
// the delayed trigger; the main sequence has no delay. (Hand-written: the suffix
// chooses between two fields, each with its own range.)
void setSequenceDelay(Model& m, const Call& c) {
    std::optional<int> sequence = args::suffix(m, c, 0, 2, 3);
    if (!sequence || !args::count(m, c, 1)) return;
    if (*sequence == 2) {
        if (auto v = args::real(m, c, 0, pulseWidthLimits)) m.settings.pulseWidth = *v;
    } else if (auto v = args::real(m, c, 0, delayLimits)) {
        m.settings.delay = *v;
    }
}

void sequenceDelay(Model& m, const Call& c) {
    std::optional<int> sequence = args::suffix(m, c, 0, 2, 3);
    if (!sequence || !args::count(m, c, 0)) return;
    reply::real(c, *sequence == 2 ? m.settings.pulseWidth : m.settings.delay);
}

// Hand-written: run or stop also disarms a single acquisition.
void setRunning(Model& m, const Call& c) {
    if (!args::count(m, c, 1)) return;
    if (auto v = args::boolean(m, c, 0)) {
        m.settings.running = *v;
        m.singleArmed = false;  // run or stop replaces an armed single acquisition
    }
}

// "INIT:CONT:NAME <type>,<state>": continuous acquisition on a trigger type, running
// or stopped.
void setContinuous(Model& m, const Call& c) {
    if (!args::count(m, c, 2)) return;
    std::optional<int> type = args::keyword(m, c, 0, triggerTypeKeywords);
    if (!type) return;
    std::optional<bool> run = args::boolean(m, c, 1);
    if (!run) return;
    m.settings.triggerType = *type;
    m.settings.running = *run;
    m.singleArmed = false;
}

void continuous(Model& m, const Call& c) {
    if (!args::count(m, c, 0)) return;
    reply::text(c, std::string(triggerTypeKeywords[std::size_t(m.settings.triggerType)]) + "," +
                       (m.settings.running ? "1" : "0"));
}

// "INIT:NAME <type>": one acquisition on that trigger type, then the instrument stops
// and keeps it. Without a trigger event (normal mode) it stays armed until one comes.
void single(Model& m, const Call& c) {
    if (!args::count(m, c, 1)) return;
    std::optional<int> type = args::keyword(m, c, 0, triggerTypeKeywords);
    if (!type) return;
    m.settings.triggerType = *type;
    m.settings.running = false;
    m.singleArmed = !m.acquisition.acquire(m.settings, m.options.signals);
}

// "STAT:OPER:COND?": the SCPI operation condition register; bit 5 (32) is set while
// the instrument waits for a trigger event.
void operationCondition(Model& m, const Call& c) {
    constexpr int waitingForTrigger = 32;
    if (args::count(m, c, 0)) reply::integer(c, m.waitingForTrigger() ? waitingForTrigger : 0);
}

constexpr CommandEntry table[] = {
    {"TRIGger[:SEQuence1]:SOURce", setSource<&Settings::triggerSource>,
     source<&Settings::triggerSource>},
    {"TRIGger[:SEQuence1]:SLOPe", setKeyword<&Settings::triggerSlope, slopeKeywords>,
     keyword<&Settings::triggerSlope, slopeKeywords>},
    {"TRIGger[:SEQuence1]:LEVel", setReal<&Settings::triggerLevel, triggerLevelLimits>,
     real<&Settings::triggerLevel>},
    {"TRIGger[:SEQuence1]:HOLDoff", setReal<&Settings::holdoff, holdoffLimits>,
     real<&Settings::holdoff>},
    {"TRIGger[:SEQuence1]:HYSTeresis", setInteger<&Settings::hysteresis, hysteresisLimits>,
     integer<&Settings::hysteresis>},
    {"TRIGger[:SEQuence1]:COUPling",
     setKeyword<&Settings::triggerCoupling, triggerCouplingKeywords>,
     keyword<&Settings::triggerCoupling, triggerCouplingKeywords>},
    {"TRIGger[:SEQuence1]:FILTer:HPASs", setBoolean<&Settings::triggerHighPass>,
     boolean<&Settings::triggerHighPass>},
    {"TRIGger[:SEQuence1]:FILTer:LPASs", setBoolean<&Settings::triggerLowPass>,
     boolean<&Settings::triggerLowPass>},
    {"TRIGger[:SEQuence1]:ATRIGger", setBoolean<&Settings::autoTrigger>,
     boolean<&Settings::autoTrigger>},
    {"TRIGger[:SEQuence1]:TYPe", setKeyword<&Settings::pulseType, pulseTypeKeywords>,
     keyword<&Settings::pulseType, pulseTypeKeywords>},
    {"TRIGger:SEQuence#:DELay", setSequenceDelay, sequenceDelay},
    {"TRIGger[:SEQuence1]:ECOunt", setInteger<&Settings::eventCount, eventCountLimits>,
     integer<&Settings::eventCount>},
    {"TRIGger[:SEQuence1]:VIDeo:LINE:SELect", setInteger<&Settings::videoLine, videoLineLimits>,
     integer<&Settings::videoLine>},
    {"TRIGger[:SEQuence1]:VIDeo:SSIGnal",
     setKeyword<&Settings::videoPolarity, videoPolarityKeywords>,
     keyword<&Settings::videoPolarity, videoPolarityKeywords>},
    {"TRIGger[:SEQuence1]:VIDeo:FIELd:FORMat:LPFRame",
     setKeyword<&Settings::videoStandard, videoStandardKeywords>,
     keyword<&Settings::videoStandard, videoStandardKeywords>},
    {"TRIGger:RUN:STATe", setRunning, boolean<&Settings::running>},
    {"ARM:SOURce", setSource<&Settings::armSource>, source<&Settings::armSource>},
    {"ARM:SLOPe", setKeyword<&Settings::armSlope, slopeKeywords>,
     keyword<&Settings::armSlope, slopeKeywords>},
    {"ARM:LEVel", setReal<&Settings::armLevel, triggerLevelLimits>, real<&Settings::armLevel>},
    {"ARM:COUPling", setKeyword<&Settings::armCoupling, triggerCouplingKeywords>,
     keyword<&Settings::armCoupling, triggerCouplingKeywords>},
    {"ARM:FILTer:HPASs", setBoolean<&Settings::armHighPass>, boolean<&Settings::armHighPass>},
    {"ARM:FILTer:LPASs", setBoolean<&Settings::armLowPass>, boolean<&Settings::armLowPass>},
    {"INITiate:CONTinuous:NAME", setContinuous, continuous},
    {"INITiate:NAME", single, keyword<&Settings::triggerType, triggerTypeKeywords>},
    {"STATus:OPERation:CONDition", nullptr, operationCondition},
};

}  // namespace

std::span<const CommandEntry> triggerCommands() {
    return table;
}

}  // namespace qvsim
