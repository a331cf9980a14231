// Triggering: the edge trigger, which also chooses how acquisitions are armed, and the
// pulse, delayed, count and video triggers, which re-arm the instrument for their own
// type the way that choice says (the arming tail).
#include <array>
#include <atomic>

#include "command.h"
#include "dvQV4200_internal.h"
#include "dvQV4200/instrument_tables.h"

// Shared by every session of the process: the mode chosen on one instrument governs the
// arming tail of the triggers sent to every other one.
std::atomic<ViInt16> TrigMode{DVQV4200_TRIG_MODE_NORMAL};

namespace {

using qv4200::instrument::maxTriggerLevel;
using qv4200::instrument::minTriggerLevel;

constexpr std::array<const char*, 2> slopeKeywords{"NEG", "POS"};
constexpr std::array<const char*, 2> autoTriggerKeywords{"0", "1"};

// The command of each coupling, in the order of the coupling parameter: AC and DC are
// keywords of the coupling command; the high and low pass switch a filter on in its
// place (the other filter is left as it is).
using CouplingCommands = std::array<const char*, 4>;
constexpr CouplingCommands triggerCouplingCommands{"TRIG:COUP AC\r", "TRIG:COUP DC\r",
                                                   "TRIG:FILT:HPAS 1\r", "TRIG:FILT:LPAS 1\r"};
constexpr CouplingCommands armCouplingCommands{"ARM:COUP AC\r", "ARM:COUP DC\r",
                                               "ARM:FILT:HPAS 1\r", "ARM:FILT:LPAS 1\r"};
static_assert(dvQV4200_lastIndex(triggerCouplingCommands) == DVQV4200_TRIG_COUPLING_LOW_PASS);

void sendCoupling(CommandSequence& commands, const CouplingCommands& kind, ViInt16 coupling) {
    commands.write(kind[static_cast<std::size_t>(coupling)]);
}

// ---- The arming tail ----------------------------------------------------------------

// The initiation commands of one trigger type: continuous with the run state read back,
// or a single one.
struct ArmingCommands {
    const char* continuous;
    const char* single;
};
constexpr ArmingCommands pulseArming{"INIT:CONT:NAME PUL,%i[b1]\r", "INIT:NAME PUL\r"};
constexpr ArmingCommands delayedArming{"INIT:CONT:NAME DEL,%i[b1]\r", "INIT:NAME DEL\r"};
constexpr ArmingCommands countArming{"INIT:CONT:NAME EVEN,%i[b1]\r", "INIT:NAME EVEN\r"};
constexpr ArmingCommands videoArming{"INIT:CONT:NAME TV,%i[b1]\r", "INIT:NAME TV\r"};

// Re-arms the instrument for the trigger type as TrigMode says: normal keeps the run
// state the instrument reports, single arms once, automatic sends nothing.
void sendArmingTail(CommandSequence& commands, const ArmingCommands& type) {
    switch (TrigMode.load()) {
        case DVQV4200_TRIG_MODE_NORMAL: {
            std::array<ViChar, commandBufferSize> query{};
            rt::Fmt(std::span<char>(query), "TRIG:RUN:STAT?\r");
            commands.print(query.data());
            ViInt16 runState = 1;  // kept when the reply holds no integer
            commands.scan("%hd", &runState);
            commands.write(type.continuous, runState);
            break;
        }
        case DVQV4200_TRIG_MODE_SINGLE:
            commands.write(type.single);
            break;
        default:
            break;
    }
}

// ---- Arming event of the delayed and count triggers ---------------------------------

// The hysteresis goes out as its number, 0 to 3.
constexpr ViInt16 lastHysteresis = 3;

ViStatus checkArmingEvent(ViInt16 armSource, ViBoolean armSlope, ViInt16 armCoupling,
                          ViInt16 hysteresis, ViReal64 armLevel) {
    if (dvQV4200_invalidViInt16Range(armSource, 1, qv4200::instrument::channels))
        return VI_ERROR_PARAMETER2;
    if (dvQV4200_invalidBooleanIndex(armSlope, slopeKeywords)) return VI_ERROR_PARAMETER3;
    if (dvQV4200_invalidIndex(armCoupling, armCouplingCommands)) return VI_ERROR_PARAMETER4;
    if (dvQV4200_invalidViInt16Range(hysteresis, 0, lastHysteresis)) return VI_ERROR_PARAMETER5;
    if (dvQV4200_invalidViReal64Range(armLevel, minTriggerLevel, maxTriggerLevel))
        return VI_ERROR_PARAMETER5;
    return VI_SUCCESS;
}

void sendArmingEvent(CommandSequence& commands, ViInt16 armSource, ViBoolean armSlope,
                     ViReal64 armLevel) {
    commands.print("ARM:SOUR INT%hd\r", armSource);
    commands.print("ARM:SLOP %s\r", slopeKeywords[armSlope]);
    commands.print("ARM:LEV %lf\r", armLevel);
}

void sendArmingSettings(CommandSequence& commands, ViInt16 armCoupling, ViReal64 holdoff,
                        ViInt16 hysteresis) {
    sendCoupling(commands, armCouplingCommands, armCoupling);
    commands.write("TRIG:HOLD %f\r", holdoff);
    commands.write("TRIG:HYST %i\r", hysteresis);
}

using qv4200::instrument::maxHoldoff;
using qv4200::instrument::minHoldoff;
constexpr std::array<const char*, 3> pulseTypeKeywords{"EQU", "SUP", "INF"};
constexpr std::array<const char*, 2> videoPolarityKeywords{"POS", "NEG"};  // not the slope order
constexpr std::array<const char*, 2> videoStandardKeywords{"525", "625"};

}  // namespace

ViStatus _VI_FUNC dvQV4200_setGeneralTrigger(ViSession vi, ViInt16 triggerSource,
                                             ViBoolean triggerSlope, ViInt16 triggerCoupling,
                                             ViInt16 hysteresis, ViInt16 triggerMode,
                                             ViReal64 triggerLevel, ViReal64 holdoff) {
    // Not in parameter order: the mode before the hysteresis.
    if (dvQV4200_invalidViInt16Range(triggerSource, 0, qv4200::instrument::channels - 1))
        return VI_ERROR_PARAMETER2;
    if (dvQV4200_invalidBooleanIndex(triggerSlope, slopeKeywords)) return VI_ERROR_PARAMETER3;
    if (dvQV4200_invalidIndex(triggerCoupling, triggerCouplingCommands)) return VI_ERROR_PARAMETER4;
    if (dvQV4200_invalidViInt16Range(triggerMode, DVQV4200_TRIG_MODE_NORMAL,
                                     DVQV4200_TRIG_MODE_SINGLE))
        return VI_ERROR_PARAMETER7;
    if (dvQV4200_invalidViInt16Range(hysteresis, 0, lastHysteresis)) return VI_ERROR_PARAMETER5;
    if (dvQV4200_invalidViReal64Range(triggerLevel, minTriggerLevel, maxTriggerLevel))
        return VI_ERROR_PARAMETER6;
    if (dvQV4200_invalidViReal64Range(holdoff, minHoldoff, maxHoldoff)) {
        return VI_ERROR_INSTR_PARAMETER9;
    }

    return dvQV4200_call(vi, [&]() -> ViStatus {
        CommandSequence commands(vi);
        commands.print("TRIG:SOUR INT%hd\r", static_cast<ViInt16>(triggerSource + 1));
        commands.print("TRIG:SEQ1:SLOP %s\r", slopeKeywords[triggerSlope]);
        commands.print("TRIG:LEV %lf\r", triggerLevel);
        commands.write("TRIG:HOLD %f\r", holdoff);
        commands.write("TRIG:HYST %i\r", hysteresis);
        sendCoupling(commands, triggerCouplingCommands, triggerCoupling);
        // A trigger the instrument refused is not armed, and the mode is not recorded.
        if (commands.endWithStatusCheck() < 0) return commands.status();

        switch (triggerMode) {
            case DVQV4200_TRIG_MODE_NORMAL:
                TrigMode.store(DVQV4200_TRIG_MODE_NORMAL);
                commands.write("TRIG:SEQ1:ATRIG %s\r", autoTriggerKeywords[0]);
                commands.write("INIT:CONT:NAME EDGE,1\r");
                break;
            case DVQV4200_TRIG_MODE_AUTO:
                TrigMode.store(DVQV4200_TRIG_MODE_AUTO);
                commands.write("TRIG:SEQ1:ATRIG %s\r", autoTriggerKeywords[1]);
                break;
            case DVQV4200_TRIG_MODE_SINGLE:
                // Recorded only once the instrument has been armed for it.
                if (commands.write("INIT:NAME EDGE\r") >= 0)
                    TrigMode.store(DVQV4200_TRIG_MODE_SINGLE);
                break;
        }
        return commands.endWithStatusCheck();
    });
}

ViStatus _VI_FUNC dvQV4200_setPulsTrigger(ViSession vi, ViInt16 pulseType, ViReal64 pulseWidth) {
    if (dvQV4200_invalidIndex(pulseType, pulseTypeKeywords)) return VI_ERROR_PARAMETER2;
    if (dvQV4200_invalidViReal64Range(pulseWidth, 2e-8, 20.0)) return VI_ERROR_INSTR_PARAMETER9;

    return dvQV4200_call(vi, [&]() -> ViStatus {
        CommandSequence commands(vi);
        // Armed first: a failure there leaves the pulse settings unsent.
        sendArmingTail(commands, pulseArming);
        commands.print("TRIG:TYP %s\r", pulseTypeKeywords[pulseType]);
        commands.write("TRIG:SEQ2:DEL %f\r", pulseWidth);
        return commands.endWithStatusCheck();
    });
}

ViStatus _VI_FUNC dvQV4200_setDelayedTrigger(ViSession vi, ViInt16 armSource, ViBoolean armSlope,
                                             ViInt16 armCoupling, ViInt16 hysteresis,
                                             ViReal64 armLevel, ViReal64 delay, ViReal64 holdoff) {
    const ViStatus invalid =
        checkArmingEvent(armSource, armSlope, armCoupling, hysteresis, armLevel);
    if (invalid < 0) return invalid;
    if (dvQV4200_invalidViReal64Range(delay, 4e-8, 16.0)) return VI_ERROR_PARAMETER6;
    if (dvQV4200_invalidViReal64Range(holdoff, minHoldoff, maxHoldoff)) {
        return VI_ERROR_INSTR_PARAMETER9;
    }

    return dvQV4200_call(vi, [&]() -> ViStatus {
        CommandSequence commands(vi);
        sendArmingEvent(commands, armSource, armSlope, armLevel);
        commands.write("TRIG:SEQ3:DEL %f\r", delay);
        sendArmingSettings(commands, armCoupling, holdoff, hysteresis);
        sendArmingTail(commands, delayedArming);
        return commands.endWithStatusCheck();
    });
}

ViStatus _VI_FUNC dvQV4200_setCountTrigger(ViSession vi, ViInt16 armSource, ViBoolean armSlope,
                                           ViInt16 armCoupling, ViInt16 hysteresis,
                                           ViReal64 armLevel, ViInt32 eventCount,
                                           ViReal64 holdoff) {
    const ViStatus invalid =
        checkArmingEvent(armSource, armSlope, armCoupling, hysteresis, armLevel);
    if (invalid < 0) return invalid;
    if (dvQV4200_invalidViInt32Range(eventCount, 3, 16384)) return VI_ERROR_PARAMETER6;
    if (dvQV4200_invalidViReal64Range(holdoff, minHoldoff, maxHoldoff)) {
        return VI_ERROR_INSTR_PARAMETER9;
    }

    return dvQV4200_call(vi, [&]() -> ViStatus {
        CommandSequence commands(vi);
        sendArmingEvent(commands, armSource, armSlope, armLevel);
        commands.print("TRIG:ECO %ld\r", eventCount);
        sendArmingSettings(commands, armCoupling, holdoff, hysteresis);
        sendArmingTail(commands, countArming);
        return commands.endWithStatusCheck();
    });
}

ViStatus _VI_FUNC dvQV4200_setVideoTrigger(ViSession vi, ViBoolean videoStandard,
                                           ViBoolean videoPolarity, ViInt16 videoLine,
                                           ViReal64 holdoff) {
    // Each status is one above the parameter's position.
    if (dvQV4200_invalidBooleanIndex(videoStandard, videoStandardKeywords))
        return VI_ERROR_PARAMETER3;
    if (dvQV4200_invalidBooleanIndex(videoPolarity, videoPolarityKeywords))
        return VI_ERROR_PARAMETER4;
    if (dvQV4200_invalidViInt16Range(videoLine, 1, 625)) return VI_ERROR_PARAMETER5;
    if (dvQV4200_invalidViReal64Range(holdoff, minHoldoff, maxHoldoff)) {
        return VI_ERROR_INSTR_PARAMETER9;
    }

    return dvQV4200_call(vi, [&]() -> ViStatus {
        CommandSequence commands(vi);
        commands.print("TRIG:VID:LINE:SEL %hd\r", videoLine);
        commands.print("TRIG:VID:SSIG %s\r", videoPolarityKeywords[videoPolarity]);
        commands.write("TRIG:HOLD %f\r", holdoff);
        commands.write("TRIG:VID:FIEL:FORM:LPFR %s\r", videoStandardKeywords[videoStandard]);
        sendArmingTail(commands, videoArming);
        return commands.endWithStatusCheck();
    });
}
