// Cursors and automatic measurements: placing the display cursors and reading them
// back, and reading one of the instrument's measurements on a trace.
#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <string_view>

#include "command.h"
#include "dvQV4200_internal.h"
#include "dvQV4200/instrument_tables.h"

namespace {

constexpr std::array<const char*, 4> traceKeywords{"INT1", "INT2", "INT3", "INT4"};
static_assert(traceKeywords.size() == qv4200::instrument::channels);

// ---- Cursors -----------------------------------------------------------------------

// The state command of each cursor mode and how many time cursors it then places. The
// set command spells the phase keyword "PHASE", the query "PHAS".
struct CursorMode {
    const char* stateCommand;
    int timeCursors;
};
constexpr std::array<CursorMode, 3> cursorModes{{
    {"DISP:CURS:STAT OFF;PHASE:STAT OFF\r", 0},
    {"DISP:CURS:STAT ON;PHASE:STAT OFF\r", 2},
    {"DISP:CURS:STAT OFF;PHASE:STAT ON\r", 3},
}};
constexpr std::array<const char*, 3> timeCursorTemplates{
    "DISP:CURS:TIME1:POS %lf\r", "DISP:CURS:TIME2:POS %lf\r", "DISP:CURS:TIME3:POS %lf\r"};
static_assert(static_cast<std::size_t>(cursorModes[DVQV4200_CURSORS_PHASE].timeCursors) ==
              timeCursorTemplates.size());

constexpr ViReal64 minCursorPosition = 0.0, maxCursorPosition = 2000.0;

bool invalidCursorPosition(ViReal64 position) {
    return dvQV4200_invalidViReal64Range(position, minCursorPosition, maxCursorPosition);
}

// Asks one query and reads the number of its reply. A reply that holds no number leaves
// the value not-a-number and ends the sequence with VI_ERROR_INSTR_INTERPRETING_RESPONSE.
void queryPosition(CommandSequence& commands, const ViChar* queryText, ViReal64* position) {
    *position = std::numeric_limits<ViReal64>::quiet_NaN();
    commands.print(queryText);
    commands.scan("%lf", position);
    if (!commands.failed() && std::isnan(*position)) {
        commands.fail(VI_ERROR_INSTR_INTERPRETING_RESPONSE);
    }
}

// Stands for "no phase state read": a VISA read that finds no integer in the reply
// leaves its target as it was.
constexpr int phaseStateUnread = INT_MIN;

// Stores a value where an output points; an output given as VI_NULL is not stored.
void store(ViReal64* output, ViReal64 value) {
    if (output != VI_NULL) *output = value;
}

// ---- Measurements ------------------------------------------------------------------

// Rows 0 to 17 go out through "MEAS:<keyword>? <trace>"; the phase (row 18) has a query of
// its own, with a second trace.
using qv4200::instrument::measurementKeywords;
static_assert(qv4200::instrument::phaseMeasurement == DVQV4200_MEAS_PHASE &&
              measurementKeywords.size() == DVQV4200_MEAS_PHASE &&
              dvQV4200_lastIndex(qv4200::instrument::measurementRows) == DVQV4200_MEAS_PHASE);

}  // namespace

ViStatus _VI_FUNC dvQV4200_setCursors(ViSession vi, ViInt16 cursorMode, ViInt16 reference,
                                      ViBoolean autoOff, ViReal64 position1, ViReal64 position2,
                                      ViReal64 position3) {
    if (dvQV4200_invalidIndex(cursorMode, cursorModes)) return VI_ERROR_PARAMETER2;
    if (dvQV4200_invalidIndex(reference, traceKeywords)) return VI_ERROR_PARAMETER3;
    if (dvQV4200_invalidViBooleanRange(autoOff)) return VI_ERROR_PARAMETER4;
    if (invalidCursorPosition(position1)) return VI_ERROR_PARAMETER5;
    if (invalidCursorPosition(position2)) return VI_ERROR_PARAMETER6;

    return dvQV4200_call(vi, [&]() -> ViStatus {
        CommandSequence commands(vi);
        if (commands.write("DISP:CURS:REF %s\r", traceKeywords[reference]) < 0)
            return commands.status();
        // The third position counts only for the phase cursors, and is looked at only now.
        if (cursorMode == DVQV4200_CURSORS_PHASE && invalidCursorPosition(position3)) {
            return VI_ERROR_PARAMETER7;
        }
        const CursorMode& mode = cursorModes[cursorMode];
        commands.write(mode.stateCommand);
        const std::array<ViReal64, 3> positions{position1, position2, position3};
        for (int cursor = 0; cursor < mode.timeCursors; ++cursor) {
            commands.print(timeCursorTemplates[cursor], positions[cursor]);
        }
        const ViBoolean autoState = autoOff == VI_TRUE ? VI_FALSE : VI_TRUE;
        commands.write("DISP:CURS:AUTO:STAT %i[b2]\r", autoState);
        return commands.endWithStatusCheck();
    });
}

ViStatus _VI_FUNC dvQV4200_readCursors(ViSession vi, ViInt16 reference, ViReal64* time1,
                                       ViReal64* time2, ViReal64* deltaTime, ViReal64* time3,
                                       ViReal64* voltage1, ViReal64* voltage2,
                                       ViReal64* deltaVoltage, ViReal64* voltage3) {
    if (dvQV4200_invalidIndex(reference, traceKeywords)) return VI_ERROR_PARAMETER2;

    return dvQV4200_call(vi, [&]() -> ViStatus {
        // The positions are read into the call's own values first: the caller's variables
        // change only when every reply gave its number, and the differences are taken
        // from the positions just read.
        struct {
            ViReal64 time1, time2, time3, voltage1, voltage2, voltage3;
        } read{};
        CommandSequence commands(vi);
        commands.write("DISP:CURS:REF %s\r", traceKeywords[reference]);
        queryPosition(commands, "DISP:CURS:TIME1:POS?\r", &read.time1);
        queryPosition(commands, "DISP:CURS:TIME2:POS?\r", &read.time2);
        int phaseState = phaseStateUnread;
        commands.print("DISP:CURS:PHAS:STAT?\r");
        commands.scan("%i", &phaseState);
        if (commands.failed()) return commands.status();
        // Without a phase state the third cursor cannot be told apart from stale values.
        if (phaseState == phaseStateUnread) return dvQV4200_refuseReply(vi);
        const bool phaseCursors = phaseState == 1;
        if (phaseCursors) {
            queryPosition(commands, "DISP:CURS:TIME3:POS?\r", &read.time3);
            queryPosition(commands, "DISP:CURS:VOLT3:POS?\r", &read.voltage3);
        }
        queryPosition(commands, "DISP:CURS:VOLT1:POS?\r", &read.voltage1);
        queryPosition(commands, "DISP:CURS:VOLT2:POS?\r", &read.voltage2);
        if (commands.failed()) return commands.status();

        store(time1, read.time1);
        store(time2, read.time2);
        store(deltaTime, read.time2 - read.time1);
        store(voltage1, read.voltage1);
        store(voltage2, read.voltage2);
        store(deltaVoltage, read.voltage2 - read.voltage1);
        if (phaseCursors) {
            store(time3, read.time3);
            store(voltage3, read.voltage3);
        }
        return commands.endWithStatusCheck();
    });
}

ViStatus _VI_FUNC dvQV4200_readMeasurement(ViSession vi, ViInt16 measurement, ViInt16 reference,
                                           ViReal64* value, ViInt16 secondSource) {
    if (dvQV4200_invalidIndex(measurement, qv4200::instrument::measurementRows))
        return VI_ERROR_PARAMETER2;
    if (dvQV4200_invalidIndex(reference, traceKeywords)) return VI_ERROR_PARAMETER3;
    if (dvQV4200_invalidIndex(secondSource, traceKeywords)) return VI_ERROR_PARAMETER4;

    return dvQV4200_call(vi, [&]() -> ViStatus {
        CommandSequence commands(vi);
        commands.write("DISP:CURS:REF %s\r", traceKeywords[reference]);
        if (measurement == DVQV4200_MEAS_PHASE) {
            commands.print("MEAS:PHAS? %s,%s\r", traceKeywords[reference],
                           traceKeywords[secondSource]);
        } else {
            commands.print("MEAS:%s? %s\r", measurementKeywords[measurement],
                           traceKeywords[reference]);
        }
        std::array<ViChar, replyBufferSize> reply{};
        ViUInt32 received = 0;
        if (commands.read(reply, &received) < 0) return commands.status();
        // Only the bytes that arrived are parsed; the instrument's no-value (9.91E37) is
        // a number like any other.
        // The reply is one number and nothing else: anything else may answer another
        // query.
        const std::string_view text(reply.data(), std::min<std::size_t>(received, reply.size()));
        ViReal64 measured = 0;
        if (rt::Scan(text, "%s>%f", &measured) != 1) return dvQV4200_refuseReply(vi);
        if (!dvQV4200_isWholeNumber(text)) return dvQV4200_refuseReply(vi);
        store(value, measured);
        return commands.endWithStatusCheck();
    });
}
