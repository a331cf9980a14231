// Triggers: the edge trigger and the arming mode it records, and the pulse, delayed,
// count and video triggers with the arming tail that follows that mode.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "config_bench.h"

namespace {

using qvtest::Bench;
using qvtest::Link;
using qvtest::Refusal;
using qvtest::TrigModeGuard;

// NaN compares false against both ends of a range, so a check that only asks "too low or too high"
// would let it through. The NaN rows below require a refusal all the same.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
const std::string esr = "*ESR?\r";

// Members are built in the order they are declared and destroyed in reverse, so the mode guard is
// in place before the bench exists and outlives it. The tests store straight into the global
// TrigMode, which all sessions share.
class Trigger : public ::testing::Test {
protected:
    TrigModeGuard trigModeGuard;
    Bench bench;
};

// ---- dvQV4200_setGeneralTrigger ------------------------------------------------------

ViStatus edge(ViSession vi, ViInt16 source, ViBoolean slope, ViInt16 coupling, ViInt16 hysteresis,
              ViInt16 mode, ViReal64 level, ViReal64 holdoff) {
    // The error codes do not follow the argument positions. Mode stands sixth and level seventh
    // counting the session, yet a bad mode gives parameter 7 and a bad level parameter 6, while a
    // bad holdoff gives the instrument's own parameter 9.
    return dvQV4200_setGeneralTrigger(vi, source, slope, coupling, hysteresis, mode, level,
                                      holdoff);
}

// These are the bytes for source 3, slope 1, coupling 2, hysteresis 1, level -800 and holdoff
// 4e-8. The source is counted from zero and sent one up, so 3 becomes INT4. Coupling is the fourth
// argument but goes out last, here as a filter command. Numbers appear as %g prints them: 4e-8
// becomes 4e-08.
const std::string edgeSettings =
    "TRIG:SOUR INT4\rTRIG:SEQ1:SLOP POS\rTRIG:LEV -800\rTRIG:HOLD 4e-08\rTRIG:HYST 1\r"
    "TRIG:FILT:HPAS 1\r";

TEST_F(Trigger, GeneralTriggerRefusesInItsOwnOrderAndKeepsTheMode) {
    // A known mode is stored first so that a refused call which recorded its own mode would show.
    // The holdoff NaN row asks for mode 1 and fails only at the last argument, which catches a
    // mode recorded before all the arguments have been checked.
    TrigMode.store(DVQV4200_TRIG_MODE_SINGLE);
    // Rows with two bad values fix the order of the checks: mode 3 with hysteresis 9 must report
    // the mode, and hysteresis 4 with level 900 must report the hysteresis. The other numbers sit
    // just outside the limits: 800 and 4e-8 are accepted further down, 800.5 and 3e-8 are not.
    const Refusal cases[] = {
        {"source 4", [](ViSession vi) { return edge(vi, 4, 0, 0, 0, 0, 0, 1); },
         VI_ERROR_PARAMETER2},
        {"source -1", [](ViSession vi) { return edge(vi, -1, 0, 0, 0, 0, 0, 1); },
         VI_ERROR_PARAMETER2},
        {"slope 2", [](ViSession vi) { return edge(vi, 0, 2, 0, 0, 0, 0, 1); },
         VI_ERROR_PARAMETER3},
        {"coupling 4", [](ViSession vi) { return edge(vi, 0, 0, 4, 0, 0, 0, 1); },
         VI_ERROR_PARAMETER4},
        {"mode 3 before hysteresis 9", [](ViSession vi) { return edge(vi, 0, 0, 0, 9, 3, 0, 1); },
         VI_ERROR_PARAMETER7},
        {"hysteresis 4 before level 900",
         [](ViSession vi) { return edge(vi, 0, 0, 0, 4, 0, 900.0, 1); }, VI_ERROR_PARAMETER5},
        {"level 800.5", [](ViSession vi) { return edge(vi, 0, 0, 0, 0, 0, 800.5, 1); },
         VI_ERROR_PARAMETER6},
        {"level NaN", [](ViSession vi) { return edge(vi, 0, 0, 0, 0, 0, nan, 1); },
         VI_ERROR_PARAMETER6},
        {"holdoff 3e-8", [](ViSession vi) { return edge(vi, 0, 0, 0, 0, 0, 0, 3e-8); },
         VI_ERROR_INSTR_PARAMETER9},
        {"holdoff 31", [](ViSession vi) { return edge(vi, 0, 0, 0, 0, 0, 0, 31.0); },
         VI_ERROR_INSTR_PARAMETER9},
        {"holdoff NaN", [](ViSession vi) { return edge(vi, 0, 0, 0, 0, 1, 0, nan); },
         VI_ERROR_INSTR_PARAMETER9},
    };
    qvtest::expectRefusedSilently(bench, cases);
    EXPECT_EQ(TrigMode.load(), DVQV4200_TRIG_MODE_SINGLE);
}

// The configuration, a status check, the arming commands of the mode, a second check.
TEST_F(Trigger, GeneralTriggerArmsAsTheModeSaysAndRecordsIt) {
    struct Case {
        ViInt16 mode;
        const char* arming;
    };
    // Normal mode starts continuous initiation with a fixed 1 and does not query the run state,
    // unlike the arming tail of the other trigger types. Automatic mode needs no initiation
    // command, and single mode sends only the initiation.
    const Case cases[] = {
        {DVQV4200_TRIG_MODE_NORMAL, "TRIG:SEQ1:ATRIG 0\rINIT:CONT:NAME EDGE,1\r"},
        {DVQV4200_TRIG_MODE_AUTO, "TRIG:SEQ1:ATRIG 1\r"},
        {DVQV4200_TRIG_MODE_SINGLE, "INIT:NAME EDGE\r"},
    };
    qvtest::passStatusChecks(bench.inst);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arming);
        // Starts from a different mode than the one requested (0 to 1, 1 to 2, 2 to 0), so the
        // final check on TrigMode cannot pass on a value that was already there.
        TrigMode.store(static_cast<ViInt16>((c.mode + 1) % 3));
        EXPECT_EQ(edge(bench.vi, 3, 1, 2, 1, c.mode, -800.0, 4e-8), VI_SUCCESS);
        // Each pass compares the commands of one call alone, so sent() must hand over only what
        // has arrived since it was last asked.
        EXPECT_EQ(bench.sent(), edgeSettings + esr + c.arming + esr);
        EXPECT_EQ(TrigMode.load(), c.mode);
    }
}

TEST_F(Trigger, GeneralTriggerCouplingOrFilter) {
    // Indexed by the coupling argument: 0 and 1 select a coupling, while 2 and 3 switch on a
    // filter instead. Exactly one of the four commands goes out per call.
    const char* commands[] = {"TRIG:COUP AC\r", "TRIG:COUP DC\r", "TRIG:FILT:HPAS 1\r",
                              "TRIG:FILT:LPAS 1\r"};
    qvtest::passStatusChecks(bench.inst);
    for (ViInt16 coupling = 0; coupling < 4; ++coupling) {
        // Also covers the upper limits, level 800 and holdoff 30, and the other slope: 0 is sent
        // as NEG. Mode 1 is automatic, hence ATRIG 1 between the two status checks.
        EXPECT_EQ(edge(bench.vi, 0, 0, coupling, 3, 1, 800.0, 30.0), VI_SUCCESS);
        EXPECT_EQ(bench.sent(),
                  "TRIG:SOUR INT1\rTRIG:SEQ1:SLOP NEG\rTRIG:LEV 800\rTRIG:HOLD 30\r"
                  "TRIG:HYST 3\r" +
                      std::string(commands[coupling]) + esr + "TRIG:SEQ1:ATRIG 1\r" + esr);
    }
}

TEST_F(Trigger, GeneralTriggerRefusedByTheInstrumentIsNotArmed) {
    TrigMode.store(DVQV4200_TRIG_MODE_AUTO);
    // The first status check reports an error, so the call ends there. The settings have already
    // gone out, but neither an arming command nor the second check follows, and the requested
    // single mode is not recorded.
    bench.inst.on("*ESR?\r", "32\r", 1);
    EXPECT_EQ(edge(bench.vi, 3, 1, 2, 1, DVQV4200_TRIG_MODE_SINGLE, -800.0, 4e-8),
              DVQV4200_ERROR_INSTRUMENT_SPECIFIC);
    EXPECT_EQ(bench.sent(), edgeSettings + esr);
    EXPECT_EQ(TrigMode.load(), DVQV4200_TRIG_MODE_AUTO);
}

TEST_F(Trigger, GeneralTriggerKeepsTheNewModeWhenTheLastCheckFails) {
    TrigMode.store(DVQV4200_TRIG_MODE_SINGLE);
    // The two replies are used in turn: the check after the settings passes and the one after
    // arming fails. Together with the test above this places the recording of the mode after the
    // first check and before the result of the second, with no return to the old mode on failure.
    bench.inst.on("*ESR?\r", "0\r", 1);
    bench.inst.on("*ESR?\r", "16\r", 1);
    EXPECT_EQ(edge(bench.vi, 3, 1, 2, 1, DVQV4200_TRIG_MODE_AUTO, -800.0, 4e-8),
              DVQV4200_ERROR_INSTRUMENT_SPECIFIC);
    EXPECT_EQ(bench.sent(), edgeSettings + esr + "TRIG:SEQ1:ATRIG 1\r" + esr);
    EXPECT_EQ(TrigMode.load(), DVQV4200_TRIG_MODE_AUTO);
}

// ---- The arming tail of the pulse, delayed, count and video triggers ----------------

struct TriggerType {
    const char* type;  // the trigger type the instrument is armed for
    // Takes only the session; the remaining arguments are fixed inside each lambda, so that
    // functions with different parameter lists fit in one table.
    std::function<ViStatus(ViSession)> call;
    std::string settings;  // the commands that configure it
    bool armedFirst;       // the pulse trigger arms before its settings
};

const TriggerType triggerTypes[] = {
    {"PUL", [](ViSession vi) { return dvQV4200_setPulsTrigger(vi, 1, 2e-8); },
     "TRIG:TYP SUP\rTRIG:SEQ2:DEL 2e-08\r", true},
    {"DEL",
     [](ViSession vi) { return dvQV4200_setDelayedTrigger(vi, 2, 1, 1, 3, -800.0, 4e-8, 4e-8); },
     "ARM:SOUR INT2\rARM:SLOP POS\rARM:LEV -800\rTRIG:SEQ3:DEL 4e-08\rARM:COUP DC\r"
     "TRIG:HOLD 4e-08\rTRIG:HYST 3\r",
     false},
    {"EVEN", [](ViSession vi) { return dvQV4200_setCountTrigger(vi, 1, 0, 0, 0, 800.0, 3, 30.0); },
     "ARM:SOUR INT1\rARM:SLOP NEG\rARM:LEV 800\rTRIG:ECO 3\rARM:COUP AC\rTRIG:HOLD 30\r"
     "TRIG:HYST 0\r",
     false},
    {"TV", [](ViSession vi) { return dvQV4200_setVideoTrigger(vi, 0, 0, 1, 4e-8); },
     "TRIG:VID:LINE:SEL 1\rTRIG:VID:SSIG POS\rTRIG:HOLD 4e-08\rTRIG:VID:FIEL:FORM:LPFR 525\r",
     false},
};

TEST_F(Trigger, ArmingTailFollowsTheRecordedMode) {
    struct Arming {
        const char* what;
        ViInt16 mode;
        const char* runStateReply;  // nullptr: no query expected
        const char* runState;       // what the continuous initiation carries
    };
    // The three normal rows cover what the driver makes of the run state: 1 and 0 are passed on as
    // they are, and a reply that holds no number counts as 1.
    const Arming armings[] = {
        {"normal, running", DVQV4200_TRIG_MODE_NORMAL, "1\r", "1"},
        {"normal, stopped", DVQV4200_TRIG_MODE_NORMAL, "0\r", "0"},
        {"normal, a reply without a number", DVQV4200_TRIG_MODE_NORMAL, "STOP\r", "1"},
        {"automatic", DVQV4200_TRIG_MODE_AUTO, nullptr, nullptr},
        {"single", DVQV4200_TRIG_MODE_SINGLE, nullptr, nullptr},
    };
    qvtest::passStatusChecks(bench.inst);
    for (const TriggerType& t : triggerTypes) {
        for (const Arming& a : armings) {
            SCOPED_TRACE(std::string(t.type) + ", " + a.what);
            TrigMode.store(a.mode);
            // Stays empty in automatic mode, where the settings and the status check are all that
            // is sent.
            std::string tail;
            if (a.mode == DVQV4200_TRIG_MODE_NORMAL) {
                // Scripted for a single query, so the reply meant for one pass does not serve the
                // next, which may expect another run state.
                bench.inst.on("TRIG:RUN:STAT?\r", a.runStateReply, 1);
                tail = "TRIG:RUN:STAT?\rINIT:CONT:NAME " + std::string(t.type) + "," + a.runState +
                       "\r";
            } else if (a.mode == DVQV4200_TRIG_MODE_SINGLE) {
                tail = "INIT:NAME " + std::string(t.type) + "\r";
            }
            EXPECT_EQ(t.call(bench.vi), VI_SUCCESS);
            // For a running pulse trigger in normal mode this gives the query, INIT:CONT:NAME
            // PUL,1, TRIG:TYP SUP, TRIG:SEQ2:DEL 2e-08 and then one status check. The other three
            // types send their settings before the query. Unlike the edge trigger, none of them
            // checks the status between settings and arming.
            EXPECT_EQ(bench.sent(), (t.armedFirst ? tail + t.settings : t.settings + tail) + esr);
            EXPECT_EQ(TrigMode.load(), a.mode);  // read, never written
        }
    }
}

// A run state the one-byte initiation field cannot carry is not sent cut short.
TEST_F(Trigger, ArmingTailSendsNoInitiationForARunStateBeyondOneByte) {
    TrigMode.store(DVQV4200_TRIG_MODE_NORMAL);
    qvtest::passStatusChecks(bench.inst);
    // 300 is above 255, the most a byte can hold. The pulse trigger arms before its settings, so
    // the query is the only traffic: no initiation, no settings and no status check.
    bench.inst.on("TRIG:RUN:STAT?\r", "300\r");
    EXPECT_EQ(dvQV4200_setPulsTrigger(bench.vi, 0, 1e-3), VI_ERROR_INV_FMT);
    EXPECT_EQ(bench.sent(), "TRIG:RUN:STAT?\r");
}

// The mode chosen on one instrument governs the arming of every other.
TEST_F(Trigger, TheModeIsSharedByAllSessions) {
    qvtest::passStatusChecks(bench.inst);
    Bench other;
    qvtest::passStatusChecks(other.inst);
    // Asserted rather than expected, because the comparison that follows means nothing unless this
    // call has recorded the single mode.
    ASSERT_EQ(edge(bench.vi, 0, 1, 1, 0, DVQV4200_TRIG_MODE_SINGLE, 0.5, 1e-3), VI_SUCCESS);
    // The second session never chose a mode itself, yet it ends with the single initiation that
    // the first one selected.
    EXPECT_EQ(dvQV4200_setVideoTrigger(other.vi, 1, 1, 625, 30.0), VI_SUCCESS);
    EXPECT_EQ(other.sent(),
              "TRIG:VID:LINE:SEL 625\rTRIG:VID:SSIG NEG\rTRIG:HOLD 30\r"
              "TRIG:VID:FIEL:FORM:LPFR 625\rINIT:NAME TV\r" +
                  esr);
    ASSERT_EQ(edge(other.vi, 0, 1, 1, 0, DVQV4200_TRIG_MODE_AUTO, 0.5, 1e-3), VI_SUCCESS);
    // Drops the commands of the first edge trigger call, so that the last comparison sees the
    // pulse trigger alone. The automatic mode set through the other session then shows as a
    // missing initiation.
    bench.sent();
    EXPECT_EQ(dvQV4200_setPulsTrigger(bench.vi, 2, 20.0), VI_SUCCESS);
    EXPECT_EQ(bench.sent(), "TRIG:TYP INF\rTRIG:SEQ2:DEL 20\r" + esr);
}

// ---- dvQV4200_setPulsTrigger ---------------------------------------------------------

TEST_F(Trigger, PulseTriggerRefusesBeforeSending) {
    // In normal mode the pulse trigger starts by querying the run state, so arguments checked only
    // after arming would leave traffic behind.
    TrigMode.store(DVQV4200_TRIG_MODE_NORMAL);
    const Refusal cases[] = {
        {"type 3 before width 1e-8",
         [](ViSession vi) { return dvQV4200_setPulsTrigger(vi, 3, 1e-8); }, VI_ERROR_PARAMETER2},
        {"type -1", [](ViSession vi) { return dvQV4200_setPulsTrigger(vi, -1, 1.0); },
         VI_ERROR_PARAMETER2},
        {"width 1e-8", [](ViSession vi) { return dvQV4200_setPulsTrigger(vi, 0, 1e-8); },
         VI_ERROR_INSTR_PARAMETER9},
        {"width 20.5", [](ViSession vi) { return dvQV4200_setPulsTrigger(vi, 0, 20.5); },
         VI_ERROR_INSTR_PARAMETER9},
        {"width NaN", [](ViSession vi) { return dvQV4200_setPulsTrigger(vi, 0, nan); },
         VI_ERROR_INSTR_PARAMETER9},
    };
    qvtest::expectRefusedSilently(bench, cases);
}

TEST_F(Trigger, PulseTypeKeywords) {
    // Automatic mode adds no arming commands, which leaves only the settings and the status check
    // to compare. Width 20 is the upper limit; 20.5 is refused above.
    TrigMode.store(DVQV4200_TRIG_MODE_AUTO);
    qvtest::passStatusChecks(bench.inst);
    const char* keywords[] = {"EQU", "SUP", "INF"};
    for (ViInt16 type = 0; type < 3; ++type) {
        EXPECT_EQ(dvQV4200_setPulsTrigger(bench.vi, type, 20.0), VI_SUCCESS);
        EXPECT_EQ(bench.sent(),
                  "TRIG:TYP " + std::string(keywords[type]) + "\rTRIG:SEQ2:DEL 20\r" + esr);
    }
}

// A failure while arming leaves the pulse settings unsent.
TEST_F(Trigger, PulseTriggerStopsWhenArmingFails) {
    TrigMode.store(DVQV4200_TRIG_MODE_NORMAL);
    Bench loop(Link::Loop);
    qvtest::passStatusChecks(loop.inst);
    // Only the next write fails, and in normal mode that is the run state query. Had the driver
    // carried on, its later commands would appear in sent().
    loop.inst.failNextWrite(VI_ERROR_IO);
    EXPECT_EQ(dvQV4200_setPulsTrigger(loop.vi, 0, 1e-6), VI_ERROR_IO);
    EXPECT_EQ(loop.sent(), "");
}

// ---- dvQV4200_setDelayedTrigger, dvQV4200_setCountTrigger ------------------------------

TEST_F(Trigger, DelayedTriggerRefusesWithItsOwnNumbering) {
    // Sources run from 1 to 4 here, so 0 is refused. Hysteresis and level share parameter 5, delay
    // is 6 and holdoff 9. The rows with several bad values show that level is checked before delay
    // and delay before holdoff.
    const Refusal cases[] = {
        {"source 0",
         [](ViSession vi) { return dvQV4200_setDelayedTrigger(vi, 0, 0, 0, 0, 0, 1, 1); },
         VI_ERROR_PARAMETER2},
        {"source 5",
         [](ViSession vi) { return dvQV4200_setDelayedTrigger(vi, 5, 0, 0, 0, 0, 1, 1); },
         VI_ERROR_PARAMETER2},
        {"slope 2",
         [](ViSession vi) { return dvQV4200_setDelayedTrigger(vi, 1, 2, 0, 0, 0, 1, 1); },
         VI_ERROR_PARAMETER3},
        {"coupling 4",
         [](ViSession vi) { return dvQV4200_setDelayedTrigger(vi, 1, 0, 4, 0, 0, 1, 1); },
         VI_ERROR_PARAMETER4},
        {"hysteresis 4 before level 900",
         [](ViSession vi) { return dvQV4200_setDelayedTrigger(vi, 1, 0, 0, 4, 900, 1, 1); },
         VI_ERROR_PARAMETER5},
        {"level 900",
         [](ViSession vi) { return dvQV4200_setDelayedTrigger(vi, 1, 0, 0, 0, 900, 1, 1); },
         VI_ERROR_PARAMETER5},
        {"level before delay",
         [](ViSession vi) { return dvQV4200_setDelayedTrigger(vi, 1, 0, 0, 0, -800.5, 17, 31); },
         VI_ERROR_PARAMETER5},
        {"delay 17",
         [](ViSession vi) { return dvQV4200_setDelayedTrigger(vi, 1, 0, 0, 0, 0, 17, 1); },
         VI_ERROR_PARAMETER6},
        {"delay 3e-8",
         [](ViSession vi) { return dvQV4200_setDelayedTrigger(vi, 1, 0, 0, 0, 0, 3e-8, 31); },
         VI_ERROR_PARAMETER6},
        {"delay NaN",
         [](ViSession vi) { return dvQV4200_setDelayedTrigger(vi, 1, 0, 0, 0, 0, nan, 1); },
         VI_ERROR_PARAMETER6},
        {"holdoff 31",
         [](ViSession vi) { return dvQV4200_setDelayedTrigger(vi, 1, 0, 0, 0, 0, 1, 31); },
         VI_ERROR_INSTR_PARAMETER9},
    };
    qvtest::expectRefusedSilently(bench, cases);
}

TEST_F(Trigger, CountTriggerRefusesWithItsOwnNumbering) {
    // The count must lie between 3 and 16384. The 16385 row also has a bad holdoff and must still
    // report the count.
    const Refusal cases[] = {
        {"source 0", [](ViSession vi) { return dvQV4200_setCountTrigger(vi, 0, 0, 0, 0, 0, 3, 1); },
         VI_ERROR_PARAMETER2},
        {"level 900",
         [](ViSession vi) { return dvQV4200_setCountTrigger(vi, 1, 0, 0, 0, 900, 3, 1); },
         VI_ERROR_PARAMETER5},
        {"count 2", [](ViSession vi) { return dvQV4200_setCountTrigger(vi, 1, 0, 0, 0, 0, 2, 1); },
         VI_ERROR_PARAMETER6},
        {"count 16385",
         [](ViSession vi) { return dvQV4200_setCountTrigger(vi, 1, 0, 0, 0, 0, 16385, 31); },
         VI_ERROR_PARAMETER6},
        {"holdoff 31",
         [](ViSession vi) { return dvQV4200_setCountTrigger(vi, 1, 0, 0, 0, 0, 3, 31); },
         VI_ERROR_INSTR_PARAMETER9},
    };
    qvtest::expectRefusedSilently(bench, cases);
}

TEST_F(Trigger, DelayedAndCountTriggersEndWithTheirSingleInitiation) {
    // Single mode gives a one-command tail with no query to script, so no run state reply is
    // needed. The arguments take the upper limits: source 4, delay 16, holdoff 30 and count 16384.
    TrigMode.store(DVQV4200_TRIG_MODE_SINGLE);
    qvtest::passStatusChecks(bench.inst);
    EXPECT_EQ(dvQV4200_setDelayedTrigger(bench.vi, 4, 0, 3, 2, 1.5, 16.0, 30.0), VI_SUCCESS);
    EXPECT_EQ(bench.sent(),
              "ARM:SOUR INT4\rARM:SLOP NEG\rARM:LEV 1.5\rTRIG:SEQ3:DEL 16\rARM:FILT:LPAS 1\r"
              "TRIG:HOLD 30\rTRIG:HYST 2\rINIT:NAME DEL\r" +
                  esr);
    EXPECT_EQ(dvQV4200_setCountTrigger(bench.vi, 3, 1, 2, 1, -0.25, 16384, 1e-3), VI_SUCCESS);
    EXPECT_EQ(bench.sent(),
              "ARM:SOUR INT3\rARM:SLOP POS\rARM:LEV -0.25\rTRIG:ECO 16384\rARM:FILT:HPAS 1\r"
              "TRIG:HOLD 0.001\rTRIG:HYST 1\rINIT:NAME EVEN\r" +
                  esr);
}

// ---- dvQV4200_setVideoTrigger --------------------------------------------------------

TEST_F(Trigger, VideoTriggerRefusesOneAboveEachPosition) {
    const Refusal cases[] = {
        {"standard 2", [](ViSession vi) { return dvQV4200_setVideoTrigger(vi, 2, 0, 1, 1); },
         VI_ERROR_PARAMETER3},
        {"polarity 2", [](ViSession vi) { return dvQV4200_setVideoTrigger(vi, 0, 2, 0, 1); },
         VI_ERROR_PARAMETER4},
        {"line 0", [](ViSession vi) { return dvQV4200_setVideoTrigger(vi, 0, 0, 0, 1); },
         VI_ERROR_PARAMETER5},
        {"line 626", [](ViSession vi) { return dvQV4200_setVideoTrigger(vi, 1, 0, 626, 1); },
         VI_ERROR_PARAMETER5},
        {"holdoff 30.5", [](ViSession vi) { return dvQV4200_setVideoTrigger(vi, 0, 0, 1, 30.5); },
         VI_ERROR_INSTR_PARAMETER9},
        {"holdoff NaN", [](ViSession vi) { return dvQV4200_setVideoTrigger(vi, 0, 0, 1, nan); },
         VI_ERROR_INSTR_PARAMETER9},
    };
    qvtest::expectRefusedSilently(bench, cases);
}

// Polarity 0 is POS (the slopes run the other way); the line range is the same for both
// standards; the standard is the last setting before the arming tail.
TEST_F(Trigger, VideoTriggerCommandOrder) {
    TrigMode.store(DVQV4200_TRIG_MODE_NORMAL);
    qvtest::passStatusChecks(bench.inst);
    // Given without a use count, because both calls below query the run state and must get the
    // same 0.
    bench.inst.on("TRIG:RUN:STAT?\r", "0\r");
    EXPECT_EQ(dvQV4200_setVideoTrigger(bench.vi, 0, 1, 625, 1e-6), VI_SUCCESS);
    EXPECT_EQ(bench.sent(),
              "TRIG:VID:LINE:SEL 625\rTRIG:VID:SSIG NEG\rTRIG:HOLD 1e-06\r"
              "TRIG:VID:FIEL:FORM:LPFR 525\rTRIG:RUN:STAT?\rINIT:CONT:NAME TV,0\r" +
                  esr);
    EXPECT_EQ(dvQV4200_setVideoTrigger(bench.vi, 1, 0, 312, 30.0), VI_SUCCESS);
    EXPECT_EQ(bench.sent(),
              "TRIG:VID:LINE:SEL 312\rTRIG:VID:SSIG POS\rTRIG:HOLD 30\r"
              "TRIG:VID:FIEL:FORM:LPFR 625\rTRIG:RUN:STAT?\rINIT:CONT:NAME TV,0\r" +
                  esr);
}

}  // namespace
