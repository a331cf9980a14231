// Every function that ends with the status check reports a command error (0x20) or an
// execution error (0x10) in the instrument's event status register as
// DVQV4200_ERROR_INSTRUMENT_SPECIFIC, although every write succeeded, and passes the
// other bits.
//
// To cover another function, add one row to statusCheckedCalls: the replies its queries
// need, and a call with valid arguments.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config_bench.h"
#include "waveform_records.h"

namespace {

using qvtest::Bench;
using qvtest::Link;
using qvtest::ScriptedInstrument;

// Runs one table of driver calls through four tests that differ only in what the instrument does:
// report an error bit, report other bits, answer without a number, or fail the first write. Each
// row scripts the replies to its own queries and then makes one call with valid arguments. The
// tests add the status register's reply themselves, so a row must leave "*ESR?" unscripted. Only
// the returned status and the bytes sent are judged; the values a call reads back are not.
struct StatusCheckedCall {
    const char* function;
    std::function<void(ScriptedInstrument&)> answer;  // replies to its queries, "*ESR?" aside
    std::function<ViStatus(ViSession)> call;
};

// For calls that only write before their status check.
void noQueries(ScriptedInstrument&) {}
// Shared by the four qualified trigger rows, whose calls ask for the run state in the fixture's
// trigger mode.
void runState(ScriptedInstrument& inst) {
    inst.on("TRIG:RUN:STAT?\r", "1\r");
}

// A row fits here only if its call ends with the status check both when the register passes and
// when it reports an error, since runWithRegister expects "*ESR?" as the last bytes in either
// case. Functions with more than one path, such as setHardcopy, get a row for each path tested.
const StatusCheckedCall statusCheckedCalls[] = {
    {"dvQV4200_verticalSetup", noQueries,
     [](ViSession vi) { return dvQV4200_verticalSetup(vi, 1, 1, 1, 10, 5, 0.5, 0); }},
    {"dvQV4200_horizontalSetup", noQueries,
     [](ViSession vi) { return dvQV4200_horizontalSetup(vi, 11, 5); }},
    {"dvQV4200_horizontalDisplay", noQueries,
     [](ViSession vi) { return dvQV4200_horizontalDisplay(vi, 1, 1, 2); }},
    {"dvQV4200_setWaveformDisplay", noQueries,
     [](ViSession vi) { return dvQV4200_setWaveformDisplay(vi, 1, 3, 0, 1); }},
    {"dvQV4200_FFT", noQueries, [](ViSession vi) { return dvQV4200_FFT(vi, 1, 2, 0); }},
    {"dvQV4200_setOptionDisplay", noQueries,
     [](ViSession vi) { return dvQV4200_setOptionDisplay(vi, 0, 0); }},
    {"dvQV4200_runAutoset", noQueries, [](ViSession vi) { return dvQV4200_runAutoset(vi); }},
    {"dvQV4200_runAcquisition", noQueries,
     [](ViSession vi) { return dvQV4200_runAcquisition(vi, 1); }},
    {"dvQV4200_setGeneralTrigger", noQueries,
     [](ViSession vi) { return dvQV4200_setGeneralTrigger(vi, 0, 1, 1, 0, 0, 0.5, 1e-3); }},
    {"dvQV4200_setPulsTrigger", runState,
     [](ViSession vi) { return dvQV4200_setPulsTrigger(vi, 0, 1e-6); }},
    {"dvQV4200_setDelayedTrigger", runState,
     [](ViSession vi) { return dvQV4200_setDelayedTrigger(vi, 1, 1, 1, 0, 0.5, 1e-6, 1e-3); }},
    {"dvQV4200_setCountTrigger", runState,
     [](ViSession vi) { return dvQV4200_setCountTrigger(vi, 1, 1, 1, 0, 0.5, 10, 1e-3); }},
    {"dvQV4200_setVideoTrigger", runState,
     [](ViSession vi) { return dvQV4200_setVideoTrigger(vi, 1, 0, 100, 1e-3); }},
    {"dvQV4200_setCursors", noQueries,
     [](ViSession vi) { return dvQV4200_setCursors(vi, 2, 0, 0, 10, 20, 30); }},
    {"dvQV4200_readCursors",
     [](ScriptedInstrument& inst) {
         // Scripts one query for each cursor position, DISP:CURS:TIME1:POS? through
         // DISP:CURS:VOLT2:POS?; the phase state below is a separate query.
         for (const char* query : {"TIME1", "TIME2", "VOLT1", "VOLT2"}) {
             inst.on("DISP:CURS:" + std::string(query) + ":POS?\r", "1.5\r");
         }
         inst.on("DISP:CURS:PHAS:STAT?\r", "0\r");
     },
     [](ViSession vi) {
         double t1, t2, dt, t3, v1, v2, dv, v3;
         return dvQV4200_readCursors(vi, 0, &t1, &t2, &dt, &t3, &v1, &v2, &dv, &v3);
     }},
    {"dvQV4200_readMeasurement",
     [](ScriptedInstrument& inst) { inst.on("MEAS:FREQ? INT1\r", "1E3\r"); },
     [](ViSession vi) {
         // Measurement 15 on channel 0 sends the MEAS:FREQ? INT1 query scripted above; changing
         // either argument means changing that query too.
         double value = 0;
         return dvQV4200_readMeasurement(vi, 15, 0, &value, 0);
     }},
    {"dvQV4200_setHardcopy (file)", noQueries,
     [](ViSession vi) {
         // A writable array, because the parameter is a non-const ViChar*. The name has the 8
         // characters a file destination requires. This path checks the status twice: an error
         // ends it at the first check, a passing register at the second, so "*ESR?" comes last
         // either way.
         char name[] = "SCREEN01";
         return dvQV4200_setHardcopy(vi, 6, 3, name, 1);
     }},
    {"dvQV4200_setHardcopy (port)", noQueries,
     [](ViSession vi) { return dvQV4200_setHardcopy(vi, 0, 0, nullptr, 0); }},
    {"dvQV4200_Meterconfig", noQueries,
     [](ViSession vi) { return dvQV4200_Meterconfig(vi, 1, 0, 1, 0, 1, 0, 0); }},
    {"dvQV4200_readMeterMeas",
     [](ScriptedInstrument& inst) { inst.on("MEAS:DMM? INT1\r", "1.5m\r"); },
     [](ViSession vi) {
         // Input 1 is passed as 1 here, while readMeasurement and readChToArr pass 0 for INT1.
         double reading = 0;
         return dvQV4200_readMeterMeas(vi, 1, &reading);
     }},
    {"dvQV4200_readChToArr",
     [](ScriptedInstrument& inst) {
         // The trace must be reported as on, or the call ends with the channel-not-active error
         // before it reads the record.
         inst.on(":DISP:TRAC:STAT1?\r", "1\r");
         inst.on("TRAC? INT1\r", qvtest::fixedRecord(18, 8) + "\r\nEND");
     },
     [](ViSession vi) {
         // Must hold the whole record, which decodes to 2500 points.
         std::vector<double> volts(2500);
         ViInt32 points = 0;
         double interval = 0;
         return dvQV4200_readChToArr(vi, 0, volts.data(), &points, 0, &interval);
     }},
    {"dvQV4200_readFileToArr (instrument)",
     [](ScriptedInstrument& inst) {
         inst.on("MMEM:CAT?\r", "A.TRC\r");
         inst.on("MMEM:DATA? \"A.TRC\"\r", qvtest::fixedRecord(18, 8) + "\r\n");
     },
     [](ViSession vi) {
         std::vector<double> volts(2500);
         ViInt32 points = 0;
         double interval = 0;
         char name[] = "A.TRC";
         return dvQV4200_readFileToArr(vi, 1, name, volts.data(), &points, 0, &interval);
     }},
    {"dvQV4200_readChToFile (instrument)",
     [](ScriptedInstrument& inst) {
         inst.on(":DISP:TRAC:STAT1?\r", "1\r");
         // The catalog lists B.TRC and not A.TRC, so the call finds no existing file of the name
         // it is about to write.
         inst.on("MMEM:CAT?\r", "B.TRC\r");
     },
     [](ViSession vi) {
         char name[] = "A.TRC";
         return dvQV4200_readChToFile(vi, 0, 1, name, 0);
     }},
    {"dvQV4200_writeFileToMem", [](ScriptedInstrument& inst) { inst.on("MMEM:CAT?\r", "A.TRC\r"); },
     [](ViSession vi) {
         char name[] = "A.TRC";
         return dvQV4200_writeFileToMem(vi, name, 1);
     }},
    {"dvQV4200_saveSetup (save in the instrument)",
     [](ScriptedInstrument& inst) { inst.on("MMEM:CAT?\r", "B.CFG\r"); },
     [](ViSession vi) {
         char name[] = "A.CFG";
         return dvQV4200_saveSetup(vi, 1, 1, name, 0);
     }},
};

class InstrumentErrors : public ::testing::Test {
protected:
    // The qualified triggers arm in the normal mode, which asks for the run state.
    InstrumentErrors() { TrigMode.store(DVQV4200_TRIG_MODE_NORMAL); }
    // Members are constructed before the constructor's body runs, so the guard already exists when
    // the body changes TrigMode.
    qvtest::TrigModeGuard trigModeGuard;

    // Runs the call against an instrument whose register always reads `esr`; the status
    // check must have been the last thing the call sent.
    static ViStatus runWithRegister(const StatusCheckedCall& row, const char* esr) {
        // A new bench for each call keeps one row's replies and sent bytes out of the next.
        Bench bench;
        row.answer(bench.inst);
        // No use count is given, so a call that checks the status more than once reads the same
        // value each time.
        bench.inst.on("*ESR?\r", esr);
        const ViStatus status = row.call(bench.vi);
        const std::string sent = bench.sent();
        // Shows that the status came from the register and not from an earlier refusal. It is an
        // EXPECT because the ASSERT macros return without a value and cannot be used in a function
        // that returns a status.
        EXPECT_TRUE(sent.ends_with("*ESR?\r")) << sent;
        return status;
    }
};

TEST_F(InstrumentErrors, CommandAndExecutionErrorsAreInstrumentSpecific) {
    for (const StatusCheckedCall& row : statusCheckedCalls) {
        // 32 and 16 set one error bit each, 48 sets both, and 255 sets every bit, so the errors
        // must be found among the others too.
        for (const char* esr : {"32\r", "16\r", "48\r", "255\r"}) {
            SCOPED_TRACE(std::string(row.function) + " with the register at " + esr);
            EXPECT_EQ(runWithRegister(row, esr), DVQV4200_ERROR_INSTRUMENT_SPECIFIC);
        }
    }
}

// The other bits (query error 4, device-dependent error 8, operation complete 1, ...) pass.
TEST_F(InstrumentErrors, OtherRegisterBitsPass) {
    for (const StatusCheckedCall& row : statusCheckedCalls) {
        // 207 is 255 - 48: every bit except the two that count as errors.
        for (const char* esr : {"0\r", "4\r", "8\r", "207\r"}) {
            SCOPED_TRACE(std::string(row.function) + " with the register at " + esr);
            EXPECT_EQ(runWithRegister(row, esr), VI_SUCCESS);
        }
    }
}

// A register reply without a number cannot be interpreted.
TEST_F(InstrumentErrors, ARegisterWithoutANumberIsNotInterpreted) {
    for (const StatusCheckedCall& row : statusCheckedCalls) {
        SCOPED_TRACE(row.function);
        EXPECT_EQ(runWithRegister(row, "ERR\r"), VI_ERROR_INSTR_INTERPRETING_RESPONSE);
    }
}

// The first write failing ends every call with that status; nothing more goes out.
TEST_F(InstrumentErrors, AFailingFirstWriteEndsTheCall) {
    for (const StatusCheckedCall& row : statusCheckedCalls) {
        SCOPED_TRACE(row.function);
        Bench bench(Link::Loop);
        row.answer(bench.inst);
        // Later status checks would pass, so a call that ignored the failed write would return
        // success and be caught.
        qvtest::passStatusChecks(bench.inst);
        // Only the next write fails. Anything written after it would appear in sent(), so the
        // empty string below proves that the call stopped there. In rows that start with a query,
        // that query is the write that fails.
        bench.inst.failNextWrite(VI_ERROR_IO);
        EXPECT_EQ(row.call(bench.vi), VI_ERROR_IO);
        EXPECT_EQ(bench.sent(), "");
    }
}

}  // namespace
