// Channel, timebase and display: the settings that shape an acquisition and its
// display, each sent as formatted commands and ended with the status check.
#include <array>
#include <cmath>
#include <limits>

#include "command.h"
#include "dvQV4200_internal.h"
#include "dvQV4200/instrument_tables.h"

namespace {

// ---- Vertical channel setup -------------------------------------------------------

using qv4200::instrument::channels;
using qv4200::instrument::couplingKeywords;

// The range keyword of a sensitivity row and the largest offset, either way, it allows;
// the sensitivity rows each probe factor allows (inclusive).
using qv4200::instrument::ProbeRows;
using qv4200::instrument::probeRows;
using qv4200::instrument::SensitivityRow;
using qv4200::instrument::sensitivityRows;

const ProbeRows* findProbe(ViInt16 probe) {
    for (const ProbeRows& rows : probeRows) {
        if (rows.probe == probe) return &rows;
    }
    return nullptr;
}

// ---- Timebase and XY display ------------------------------------------------------

// The keyword is the time per division as the instrument reads it; the offset unit turns
// the caller's offset into seconds. The offset may lie from 10 divisions before the
// trigger to 25 after it.
using qv4200::instrument::offsetDivisionsAfter;
using qv4200::instrument::offsetDivisionsBefore;
using qv4200::instrument::TimebaseRow;
using qv4200::instrument::timebaseRows;

constexpr std::array<const char*, 2> displayFormatKeywords{"A", "XY"};

// ---- Display, averaging, FFT and operating mode ----------------------------------

// The averaging types and the display modes hold the same words in opposite orders.
constexpr std::array<const char*, 2> averagingTypeKeywords{"ENV", "NORM"};
constexpr std::array<const char*, 2> displayModeKeywords{"NORM", "ENV"};
constexpr std::array<const char*, 5> averagingCountKeywords{"0", "2", "4", "16", "64"};
constexpr std::array<const char*, 4> fftWindowKeywords{"RECT", "HAMM", "HANN", "BLAC"};
constexpr std::array<const char*, 2> fftScaleKeywords{"LIN", "LOG"};
constexpr std::array<const char*, 4> operatingModeKeywords{"SCOP", "ANALYS", "REC", "MULT"};
constexpr std::array<const char*, 5> languageKeywords{"ENG", "FRE", "GER", "SPA", "ITA"};

}  // namespace

ViStatus _VI_FUNC dvQV4200_verticalSetup(ViSession vi, ViInt16 channel, ViBoolean channelState,
                                         ViInt16 coupling, ViInt16 probe, ViInt16 sensitivity,
                                         ViReal64 offset, ViBoolean bandwidthAuto) {
    if (dvQV4200_invalidViInt16Range(channel, 1, channels)) return VI_ERROR_PARAMETER2;
    if (dvQV4200_invalidViBooleanRange(channelState)) return VI_ERROR_PARAMETER3;
    if (dvQV4200_invalidIndex(coupling, couplingKeywords)) return VI_ERROR_PARAMETER4;
    const ProbeRows* allowed = findProbe(probe);
    if (allowed == nullptr) return VI_ERROR_PARAMETER5;
    if (dvQV4200_invalidIndex(sensitivity, sensitivityRows)) return VI_ERROR_PARAMETER6;
    if (dvQV4200_invalidViInt16Range(sensitivity, allowed->firstRow, allowed->lastRow)) {
        return DVQV4200_ERROR_PARAMETER6_INCONSISTENT;
    }
    const SensitivityRow& row = sensitivityRows[sensitivity];
    if (dvQV4200_invalidViReal64Range(offset, -row.offsetLimit, row.offsetLimit)) {
        return VI_ERROR_PARAMETER7;
    }
    if (dvQV4200_invalidViBooleanRange(bandwidthAuto)) return VI_ERROR_PARAMETER8;

    return dvQV4200_call(vi, [&]() -> ViStatus {
        CommandSequence commands(vi);
        // The range and the offset are set while the probe factor is 1; the real one last.
        commands.write("DISP:TRAC:Y:PDIV%i[b2] 1\r", channel);
        commands.write("DISP:TRAC:STAT%i[b2] %i[b2]\r", channel, channelState);
        commands.write("INP%i[b2]:COUP %s\r", channel, couplingKeywords[coupling]);
        commands.write("SENS:BAND%i[b2]:AUTO %i[b2]\r", channel, bandwidthAuto);
        commands.write("VOLT%i[b2]:RANG:PTP %s\r", channel, row.range);
        commands.write("VOLT%i[b2]:RANG:OFFS %f\r", channel, offset);
        commands.write("DISP:TRAC:Y:PDIV%i[b2] %i[b2]\r", channel, probe);
        return commands.endWithStatusCheck();
    });
}

ViStatus _VI_FUNC dvQV4200_horizontalSetup(ViSession vi, ViInt16 timebase,
                                           ViReal64 horizontalOffset) {
    if (dvQV4200_invalidIndex(timebase, timebaseRows)) return VI_ERROR_PARAMETER2;

    const TimebaseRow& row = timebaseRows[timebase];
    return dvQV4200_call(vi, [&]() -> ViStatus {
        CommandSequence commands(vi);
        // The timebase goes out before the offset is examined, and stays if it is refused.
        if (commands.write("DISP:TRAC:X:PDIV %s\r", row.keyword) < 0) return commands.status();
        ViReal64 secondsPerDivision = std::numeric_limits<ViReal64>::quiet_NaN();
        rt::Fmt(&secondsPerDivision, "%f<%s", row.keyword);
        const ViReal64 offsetSeconds = horizontalOffset * row.offsetUnit;
        if (dvQV4200_invalidViReal64Range(offsetSeconds, offsetDivisionsBefore * secondsPerDivision,
                                          offsetDivisionsAfter * secondsPerDivision)) {
            return VI_ERROR_PARAMETER3;
        }
        // The limits are checked on the product, as the instrument's table defines them; the
        // seconds sent are the caller's decimal value scaled by an exact power of ten, so that
        // -250 ns goes out as -2.5e-07 and not with the product's last-digit noise.
        const ViReal64 unitsPerSecond = std::round(1.0 / row.offsetUnit);
        commands.write("SWE:OFFS:TIME %f\r", horizontalOffset / unitsPerSecond);
        return commands.endWithStatusCheck();
    });
}

ViStatus _VI_FUNC dvQV4200_horizontalDisplay(ViSession vi, ViInt16 displayFormat, ViInt16 xSource,
                                             ViInt16 ySource) {
    if (dvQV4200_invalidIndex(displayFormat, displayFormatKeywords)) return VI_ERROR_PARAMETER2;
    if (dvQV4200_invalidViInt16Range(xSource, 1, channels)) return VI_ERROR_PARAMETER3;
    if (dvQV4200_invalidViInt16Range(ySource, 1, channels)) return VI_ERROR_PARAMETER4;

    return dvQV4200_call(vi, [&]() -> ViStatus {
        CommandSequence commands(vi);
        // The sources go out with either format.
        commands.write("DISP:TRAC:FORM %s;XY:XDEF INT%i[b2];YDEF INT%i[b2]\r",
                       displayFormatKeywords[displayFormat], xSource, ySource);
        return commands.endWithStatusCheck();
    });
}

ViStatus _VI_FUNC dvQV4200_setWaveformDisplay(ViSession vi, ViInt16 averagingType,
                                              ViInt16 averagingCount, ViInt16 displayMode,
                                              ViBoolean averaging) {
    if (dvQV4200_invalidIndex(averagingType, averagingTypeKeywords)) return VI_ERROR_PARAMETER2;
    if (dvQV4200_invalidIndex(averagingCount, averagingCountKeywords)) return VI_ERROR_PARAMETER3;
    if (dvQV4200_invalidIndex(displayMode, displayModeKeywords)) return VI_ERROR_PARAMETER4;
    if (dvQV4200_invalidViBooleanRange(averaging)) return VI_ERROR_PARAMETER5;

    return dvQV4200_call(vi, [&]() -> ViStatus {
        CommandSequence commands(vi);
        commands.write("AVER:TYPE %s\r", averagingTypeKeywords[averagingType]);
        commands.write("AVER %i[b2]\r", averaging);
        commands.write("DISP:TRAC:MODE %s\r", displayModeKeywords[displayMode]);
        if (averaging == VI_TRUE) {
            commands.write("AVER:COUN %s\r", averagingCountKeywords[averagingCount]);
        }
        return commands.endWithStatusCheck();
    });
}

ViStatus _VI_FUNC dvQV4200_FFT(ViSession vi, ViBoolean fftState, ViInt16 fftWindow,
                               ViBoolean fftScale) {
    if (dvQV4200_invalidViBooleanRange(fftState)) return VI_ERROR_PARAMETER2;
    if (dvQV4200_invalidIndex(fftWindow, fftWindowKeywords)) return VI_ERROR_PARAMETER3;
    if (dvQV4200_invalidBooleanIndex(fftScale, fftScaleKeywords)) return VI_ERROR_PARAMETER4;

    return dvQV4200_call(vi, [&]() -> ViStatus {
        CommandSequence commands(vi);
        // The window and the scale are sent also when the FFT is switched off.
        commands.write("CALC:TRAN:FREQ %i[b2]\r", fftState);
        commands.write("CALC:TRAN:FREQ:WIND %s\r", fftWindowKeywords[fftWindow]);
        commands.write("DISP:TRAC:Y:SPAC %s\r", fftScaleKeywords[fftScale]);
        return commands.endWithStatusCheck();
    });
}

ViStatus _VI_FUNC dvQV4200_setOptionDisplay(ViSession vi, ViInt16 operatingMode, ViInt16 language) {
    if (dvQV4200_invalidIndex(operatingMode, operatingModeKeywords)) return VI_ERROR_PARAMETER3;
    if (dvQV4200_invalidIndex(language, languageKeywords)) return VI_ERROR_PARAMETER5;

    return dvQV4200_call(vi, [&]() -> ViStatus {
        CommandSequence commands(vi);
        commands.write("DEV:MOD %s\r", operatingModeKeywords[operatingMode]);
        commands.write("SYST:LANG %s\r", languageKeywords[language]);
        return commands.endWithStatusCheck();
    });
}

ViStatus _VI_FUNC dvQV4200_runAutoset(ViSession vi) {
    return dvQV4200_call(vi, [&]() -> ViStatus {
        CommandSequence commands(vi);
        commands.write("AUTOS:EXE\r");
        return commands.endWithStatusCheck();
    });
}

ViStatus _VI_FUNC dvQV4200_runAcquisition(ViSession vi, ViBoolean run) {
    if (dvQV4200_invalidViBooleanRange(run)) return VI_ERROR_PARAMETER3;

    return dvQV4200_call(vi, [&]() -> ViStatus {
        CommandSequence commands(vi);
        commands.write("TRIG:RUN:STAT %i[b2]\r", run);
        return commands.endWithStatusCheck();
    });
}
