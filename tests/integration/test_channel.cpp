// Channels, timebase, display, averaging, FFT, operating mode and acquisition: each
// configuration function against the simulator, its settings read back through the
// instrument's own query forms.
#include <functional>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace {

using qvinteg::DriverSession;
using qvinteg::Setting;

// One driver call together with the queries that must confirm it. The tests build lists of these
// and run() plays them in order.
struct ConfigCase {
    // Labels the failures of this case. The struct holds only the pointer, so the text must
    // outlive it; the tests pass string literals.
    const char* name;
    // Receives the session as a parameter, so the lambdas in the tests need not capture the
    // fixture to reach vi_.
    std::function<ViStatus(ViSession)> call;
    // Query and answer pairs that hold after the call. A setting that is not listed here is not
    // checked.
    std::vector<Setting> expected;
};

class Configuration : public DriverSession {
protected:
    // All cases share one session and nothing is reset between them, so a case starts from the
    // settings the previous one left. A call that fails ends run() at once, because the later
    // cases may build on it.
    void run(const std::vector<ConfigCase>& cases) {
        for (const ConfigCase& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_EQ(c.call(vi_), VI_SUCCESS);
            expectSettings(c.expected);
            // In the IEEE 488.2 event register 0x10 is an execution error and 0x20 a command
            // error. The mask catches a command the instrument rejected even though the driver
            // call returned success, and ignores the other bits.
            EXPECT_EQ(eventRegister() & 0x30, 0);
        }
    }
};

// Each case uses another channel, so a wrong channel suffix in a command shows up as a setting
// that did not arrive.
TEST_P(Configuration, VerticalSetupArrivesWithRangeOffsetAndProbe) {
    run({
        {"channel 2, AC, x10, 16 V, -3.5 V, bandwidth fixed",
         [](ViSession vi) {
             // The final VI_FALSE must read back as "0" from SENS:BAND2:AUTO?; the next case
             // passes VI_TRUE and expects "1".
             return dvQV4200_verticalSetup(vi, 2, VI_TRUE, DVQV4200_COUPLING_AC, DVQV4200_PROBE_X10,
                                           DVQV4200_SENS_16V, -3.5, VI_FALSE);
         },
         {{"DISP:TRAC:STAT2?", "1"},
          {"INP2:COUP?", "AC"},
          {"SENS:BAND2:AUTO?", "0"},
          {"VOLT2:RANG:PTP?", "16V"},
          {"VOLT2:RANG:OFFS?", "-3.5"},
          {"DISP:TRAC:Y:PDIV2?", "10"}}},
        {"channel 4 hidden, ground, x1, 20 mV, offset at its limit",
         [](ViSession vi) {
             // The offset of 0.08 V is four times the 20 mV range. The channel is switched off in
             // the same call, yet its other settings must still arrive.
             return dvQV4200_verticalSetup(vi, 4, VI_FALSE, DVQV4200_COUPLING_GND,
                                           DVQV4200_PROBE_X1, DVQV4200_SENS_20MV, 0.08, VI_TRUE);
         },
         {{"DISP:TRAC:STAT4?", "0"},
          {"INP4:COUP?", "GRO"},
          {"SENS:BAND4:AUTO?", "1"},
          {"VOLT4:RANG:PTP?", "20mV"},
          {"VOLT4:RANG:OFFS?", "0.08"},
          {"DISP:TRAC:Y:PDIV4?", "1"}}},
        {"channel 3, DC, x100, 4 kV, -6400 V",
         [](ViSession vi) {
             return dvQV4200_verticalSetup(vi, 3, VI_TRUE, DVQV4200_COUPLING_DC,
                                           DVQV4200_PROBE_X100, DVQV4200_SENS_4KV, -6400.0,
                                           VI_TRUE);
         },
         {{"DISP:TRAC:STAT3?", "1"},
          {"INP3:COUP?", "DC"},
          {"VOLT3:RANG:PTP?", "4kV"},
          {"VOLT3:RANG:OFFS?", "-6400"},
          {"DISP:TRAC:Y:PDIV3?", "100"}}},
        {"channel 1, x1000, 8 kV",
         [](ViSession vi) {
             return dvQV4200_verticalSetup(vi, 1, VI_TRUE, DVQV4200_COUPLING_DC,
                                           DVQV4200_PROBE_X1000, DVQV4200_SENS_8KV, 125.0, VI_TRUE);
         },
         {{"VOLT1:RANG:PTP?", "8kV"}, {"VOLT1:RANG:OFFS?", "125"}, {"DISP:TRAC:Y:PDIV1?", "1000"}}},
    });
}

// The offset is given in the unit of the timebase row and arrives in seconds.
TEST_P(Configuration, HorizontalSetupArrivesInSeconds) {
    struct Row {
        ViInt16 timebase;
        // In ns, us, ms or s, following the unit in the name of the timebase constant.
        double offset;
        const char* keyword;
        const char* seconds;
    };
    // The rows cover all four units. With 500NS the offset -4000 counts nanoseconds, giving -4E-6
    // s; with 500MS the offset 12500 counts milliseconds, giving 12.5 s.
    constexpr Row rows[] = {
        {DVQV4200_TIMEBASE_1NS, 25.0, "1E-9", "25E-9"},
        {DVQV4200_TIMEBASE_500NS, -4000.0, "500E-9", "-4E-6"},
        {DVQV4200_TIMEBASE_1US, 2.5, "1E-6", "2.5E-6"},
        {DVQV4200_TIMEBASE_5US, -20.0, "5E-6", "-20E-6"},
        {DVQV4200_TIMEBASE_500US, 1250.0, "500E-6", "1.25E-3"},
        {DVQV4200_TIMEBASE_2MS, -20.0, "2E-3", "-20E-3"},
        {DVQV4200_TIMEBASE_500MS, 12500.0, "500E-3", "12.5"},
        {DVQV4200_TIMEBASE_1S, 0.0, "1", "0"},
        {DVQV4200_TIMEBASE_200S, -2000.0, "200", "-2000"},
    };
    std::vector<ConfigCase> cases;
    for (const Row& r : rows) {
        // The lambda copies the row, so the stored call does not depend on the loop variable when
        // run() invokes it later.
        cases.push_back(
            {r.keyword,
             [r](ViSession vi) { return dvQV4200_horizontalSetup(vi, r.timebase, r.offset); },
             {{"DISP:TRAC:X:PDIV?", r.keyword}, {"SWE:OFFS:TIME?", r.seconds}}});
    }
    run(cases);
}

// The order of the cases matters here: the averaging count set by the third is what the fourth
// expects to find.
TEST_P(Configuration, DisplayFunctionsArrive) {
    run({
        {"XY display of channels 3 and 4",
         [](ViSession vi) { return dvQV4200_horizontalDisplay(vi, DVQV4200_DISPLAY_XY, 3, 4); },
         {{"DISP:TRAC:FORM?", "XY"},
          {"DISP:TRAC:XY:XDEF?", "INT3"},
          {"DISP:TRAC:XY:YDEF?", "INT4"}}},
        {"normal display, sources 2 and 1",
         [](ViSession vi) { return dvQV4200_horizontalDisplay(vi, DVQV4200_DISPLAY_NORMAL, 2, 1); },
         {{"DISP:TRAC:FORM?", "A"},
          {"DISP:TRAC:XY:XDEF?", "INT2"},
          {"DISP:TRAC:XY:YDEF?", "INT1"}}},
        {"envelope averaging of 64",
         [](ViSession vi) {
             return dvQV4200_setWaveformDisplay(vi, DVQV4200_AVERAGING_ENVELOPE,
                                                DVQV4200_AVERAGE_COUNT_64,
                                                DVQV4200_DISPLAY_MODE_ENVELOPE, VI_TRUE);
         },
         {{"AVER:TYPE?", "ENV"}, {"AVER?", "1"}, {"DISP:TRAC:MODE?", "ENV"}, {"AVER:COUN?", "64"}}},
        {"averaging off keeps the count",
         [](ViSession vi) {
             // Passes a count of 2 but expects 64, the value left by the case before: with
             // averaging off the count must stay untouched.
             return dvQV4200_setWaveformDisplay(vi, DVQV4200_AVERAGING_NORMAL,
                                                DVQV4200_AVERAGE_COUNT_2,
                                                DVQV4200_DISPLAY_MODE_NORMAL, VI_FALSE);
         },
         {{"AVER:TYPE?", "NORM"},
          {"AVER?", "0"},
          {"DISP:TRAC:MODE?", "NORM"},
          {"AVER:COUN?", "64"}}},
        {"FFT on, Hanning, logarithmic",
         [](ViSession vi) {
             return dvQV4200_FFT(vi, VI_TRUE, DVQV4200_FFT_WINDOW_HANNING, DVQV4200_FFT_SCALE_LOG);
         },
         {{"CALC:TRAN:FREQ?", "1"},
          {"CALC:TRAN:FREQ:WIND?", "HANN"},
          {"DISP:TRAC:Y:SPAC?", "LOG"}}},
        {"FFT off, Blackman, linear",
         [](ViSession vi) {
             // Window and scale must arrive even though the same call switches the FFT off.
             return dvQV4200_FFT(vi, VI_FALSE, DVQV4200_FFT_WINDOW_BLACKMAN,
                                 DVQV4200_FFT_SCALE_LINEAR);
         },
         {{"CALC:TRAN:FREQ?", "0"},
          {"CALC:TRAN:FREQ:WIND?", "BLAC"},
          {"DISP:TRAC:Y:SPAC?", "LIN"}}},
    });
}

TEST_P(Configuration, OperatingModeAndLanguageArrive) {
    struct Row {
        ViInt16 mode;
        ViInt16 language;
        const char* modeKeyword;
        const char* languageKeyword;
    };
    // The last two rows keep the same mode, so the final one shows that the language can change
    // alone.
    constexpr Row rows[] = {
        {DVQV4200_MODE_MULTIMETER, DVQV4200_LANGUAGE_GERMAN, "MULT", "GER"},
        {DVQV4200_MODE_ANALYSER, DVQV4200_LANGUAGE_ITALIAN, "ANALYS", "ITA"},
        {DVQV4200_MODE_RECORDER, DVQV4200_LANGUAGE_SPANISH, "REC", "SPA"},
        {DVQV4200_MODE_SCOPE, DVQV4200_LANGUAGE_FRENCH, "SCOP", "FRE"},
        {DVQV4200_MODE_SCOPE, DVQV4200_LANGUAGE_ENGLISH, "SCOP", "ENG"},
    };
    std::vector<ConfigCase> cases;
    for (const Row& r : rows) {
        cases.push_back(
            {r.modeKeyword,
             [r](ViSession vi) { return dvQV4200_setOptionDisplay(vi, r.mode, r.language); },
             {{"DEV:MOD?", r.modeKeyword}, {"SYST:LANG?", r.languageKeyword}}});
    }
    run(cases);
}

// Stopping first puts the state at a known "0", so the "1" after the second call must come from
// that call.
TEST_P(Configuration, RunAcquisitionStartsAndStops) {
    run({
        {"stop",
         [](ViSession vi) { return dvQV4200_runAcquisition(vi, VI_FALSE); },
         {{"TRIG:RUN:STAT?", "0"}}},
        {"run",
         [](ViSession vi) { return dvQV4200_runAcquisition(vi, VI_TRUE); },
         {{"TRIG:RUN:STAT?", "1"}}},
    });
}

// Autoset fits the 1 V sine of channel 1: two periods or more across the screen, the
// smallest range that holds 2 V peak to peak with room, the trigger on its middle.
TEST_P(Configuration, AutosetFitsTheSignal) {
    // These three settings differ from the results expected below, so autoset has to change each
    // of them to pass.
    send("DISP:TRAC:X:PDIV 50E-3");
    send("VOLT1:RANG:PTP 80V");
    send("TRIG:LEV 0.75");
    run({
        {"autoset",
         [](ViSession vi) { return dvQV4200_runAutoset(vi); },
         {{"DISP:TRAC:X:PDIV?", "200E-6"},
          {"VOLT1:RANG:PTP?", "4V"},
          {"VOLT1:RANG:OFFS?", "0"},
          {"TRIG:LEV?", "0"}}},
    });
}

// Runs every test above once per transport, named by transportName. Without it the TEST_P bodies
// would not run.
INSTANTIATE_TEST_SUITE_P(Integration, Configuration, qvinteg::everyTransport(),
                         qvinteg::transportName);

}  // namespace
