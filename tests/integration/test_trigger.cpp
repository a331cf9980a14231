// The edge trigger with its arming modes and the pulse, delayed, count and video
// triggers, against the simulator: the settings arrive and each trigger re-arms the
// instrument as the arming mode recorded by setGeneralTrigger says.
#include <functional>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace {

using qvinteg::DriverSession;
using qvinteg::Setting;

// Fixture for the trigger tests. The session vi_ and the query helpers come from DriverSession.
// What it adds is a quick way to put the driver into a given arming mode, since the qualified
// triggers take no mode argument and follow the one recorded last.
class Trigger : public DriverSession {
protected:
    // Everything but mode and coupling is fixed: source 1, rising, hysteresis 0, level 0, holdoff
    // 4e-8. The status is returned, not asserted, because one test expects this call to fail.
    ViStatus edge(ViInt16 mode, ViInt16 coupling = DVQV4200_TRIG_COUPLING_DC) {
        return dvQV4200_setGeneralTrigger(vi_, DVQV4200_TRIG_SOURCE_1, DVQV4200_SLOPE_RISING,
                                          coupling, 0, mode, 0.0, 4e-8);
    }
};

TEST_P(Trigger, EdgeTriggerSettingsAndArmingModesArrive) {
    struct Case {
        const char* name;
        // The rows fill these members in declaration order, which is not the argument order of
        // setGeneralTrigger: there the slope comes before the coupling.
        ViInt16 source, coupling, hysteresis, mode;
        ViBoolean slope;
        double level, holdoff;
        std::vector<Setting> expected;
    };
    // AC coupling is read back through TRIG:COUP?, while the high-pass and low-pass filters have
    // queries of their own that answer 1. The arming mode shows up differently too: normal as
    // "EDGE,1" (type and run state), automatic as TRIG:ATRIG? 1, single as INIT:NAME? with the run
    // state back at 0.
    const std::vector<Case> cases{
        {"normal: continuous on the edge",
         DVQV4200_TRIG_SOURCE_2,
         DVQV4200_TRIG_COUPLING_AC,
         2,
         DVQV4200_TRIG_MODE_NORMAL,
         DVQV4200_SLOPE_FALLING,
         0.25,
         1e-3,
         {{"TRIG:SOUR?", "INT2"},
          {"TRIG:SLOP?", "NEG"},
          {"TRIG:COUP?", "AC"},
          {"TRIG:HYST?", "2"},
          {"TRIG:LEV?", "0.25"},
          {"TRIG:HOLD?", "1e-3"},
          {"TRIG:ATRIG?", "0"},
          {"INIT:CONT:NAME?", "EDGE,1"}}},
        {"automatic, high-pass filter",
         DVQV4200_TRIG_SOURCE_4,
         DVQV4200_TRIG_COUPLING_HIGH_PASS,
         0,
         DVQV4200_TRIG_MODE_AUTO,
         DVQV4200_SLOPE_RISING,
         -800.0,
         30.0,
         {{"TRIG:SOUR?", "INT4"},
          {"TRIG:SLOP?", "POS"},
          {"TRIG:FILT:HPAS?", "1"},
          {"TRIG:LEV?", "-800"},
          {"TRIG:HOLD?", "30"},
          {"TRIG:ATRIG?", "1"}}},
        {"single: one acquisition, then stopped",
         DVQV4200_TRIG_SOURCE_3,
         DVQV4200_TRIG_COUPLING_LOW_PASS,
         3,
         DVQV4200_TRIG_MODE_SINGLE,
         DVQV4200_SLOPE_RISING,
         800.0,
         4e-8,
         {{"TRIG:SOUR?", "INT3"},
          {"TRIG:FILT:LPAS?", "1"},
          {"TRIG:HYST?", "3"},
          {"TRIG:HOLD?", "4e-8"},
          {"INIT:NAME?", "EDGE"},
          {"TRIG:RUN:STAT?", "0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(dvQV4200_setGeneralTrigger(vi_, c.source, c.slope, c.coupling, c.hysteresis,
                                             c.mode, c.level, c.holdoff),
                  VI_SUCCESS);
        expectSettings(c.expected);
        // The mask keeps bits 4 and 5 (0x10 and 0x20), so other bits in the register do not fail
        // the row. It is read after the queries, so an error bit they leave behind counts as well.
        EXPECT_EQ(eventRegister() & 0x30, 0);
    }
}

// The qualified triggers' own settings, with the arming mode normal.
TEST_P(Trigger, QualifiedTriggerSettingsArrive) {
    // The four trigger functions have different parameter lists, so a row holds a callable instead
    // of values. The session is passed in and nothing is captured.
    struct Case {
        const char* name;
        std::function<ViStatus(ViSession)> call;
        std::vector<Setting> expected;
    };
    const std::vector<Case> cases{
        {"pulse wider than 5 us",
         [](ViSession vi) { return dvQV4200_setPulsTrigger(vi, DVQV4200_PULSE_GREATER, 5e-6); },
         {{"TRIG:TYP?", "SUP"}, {"TRIG:SEQ2:DEL?", "5e-6"}, {"INIT:CONT:NAME?", "PUL,1"}}},
        {"pulse shorter than 20 s",
         [](ViSession vi) { return dvQV4200_setPulsTrigger(vi, DVQV4200_PULSE_LESS, 20.0); },
         {{"TRIG:TYP?", "INF"}, {"TRIG:SEQ2:DEL?", "20"}}},
        {"delayed by 2 ms after channel 3 rises",
         [](ViSession vi) {
             // Channel numbers start at 1 here, so 3 comes back as INT3. Source, slope, coupling
             // and level (-0.2) are read from the ARM settings, but hysteresis (1), delay (2e-3)
             // and holdoff (5e-3) from the TRIG ones.
             return dvQV4200_setDelayedTrigger(vi, 3, DVQV4200_SLOPE_RISING,
                                               DVQV4200_TRIG_COUPLING_AC, 1, -0.2, 2e-3, 5e-3);
         },
         {{"ARM:SOUR?", "INT3"},
          {"ARM:SLOP?", "POS"},
          {"ARM:COUP?", "AC"},
          {"ARM:LEV?", "-0.2"},
          {"TRIG:SEQ3:DEL?", "2e-3"},
          {"TRIG:HOLD?", "5e-3"},
          {"TRIG:HYST?", "1"},
          {"INIT:CONT:NAME?", "DEL,1"}}},
        {"1000 events after channel 4 falls, low-pass",
         [](ViSession vi) {
             // The last three numbers are level 0.1, 1000 events and holdoff 1e-6. As with the
             // delayed trigger, the first event's settings are read from ARM.
             return dvQV4200_setCountTrigger(vi, 4, DVQV4200_SLOPE_FALLING,
                                             DVQV4200_TRIG_COUPLING_LOW_PASS, 3, 0.1, 1000, 1e-6);
         },
         {{"ARM:SOUR?", "INT4"},
          {"ARM:SLOP?", "NEG"},
          {"ARM:FILT:LPAS?", "1"},
          {"ARM:LEV?", "0.1"},
          {"TRIG:ECO?", "1000"},
          {"TRIG:HOLD?", "1e-6"},
          {"TRIG:HYST?", "3"},
          {"INIT:CONT:NAME?", "EVEN,1"}}},
        {"video line 17 of 525, negative sync",
         [](ViSession vi) {
             return dvQV4200_setVideoTrigger(vi, DVQV4200_VIDEO_525_LINES,
                                             DVQV4200_VIDEO_POLARITY_NEGATIVE, 17, 1e-3);
         },
         {{"TRIG:VID:FIEL:FORM:LPFR?", "525"},
          {"TRIG:VID:SSIG?", "NEG"},
          {"TRIG:VID:LINE:SEL?", "17"},
          {"TRIG:HOLD?", "1e-3"},
          {"INIT:CONT:NAME?", "TV,1"}}},
        {"video line 625 of 625, positive sync",
         [](ViSession vi) {
             return dvQV4200_setVideoTrigger(vi, DVQV4200_VIDEO_625_LINES,
                                             DVQV4200_VIDEO_POLARITY_POSITIVE, 625, 30.0);
         },
         {{"TRIG:VID:FIEL:FORM:LPFR?", "625"},
          {"TRIG:VID:SSIG?", "POS"},
          {"TRIG:VID:LINE:SEL?", "625"}}},
    };
    // Has to come before the loop: the ",1" replies to INIT:CONT:NAME? hold only when normal mode
    // is recorded and the acquisition is running.
    ASSERT_EQ(edge(DVQV4200_TRIG_MODE_NORMAL), VI_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.call(vi_), VI_SUCCESS);
        expectSettings(c.expected);
        EXPECT_EQ(eventRegister() & 0x30, 0);
    }
}

// Every qualified trigger in every arming mode: normal keeps the run state and switches
// the continuous acquisition to the type, single takes one acquisition of the type and
// stops, automatic leaves the type alone.
TEST_P(Trigger, QualifiedTriggersFollowTheRecordedArmingMode) {
    struct Type {
        const char* keyword;
        std::function<ViStatus(ViSession)> call;
    };
    // The parameters are plain accepted values; this test looks only at type and run state.
    const std::vector<Type> types{
        {"PUL",
         [](ViSession vi) { return dvQV4200_setPulsTrigger(vi, DVQV4200_PULSE_EQUAL, 1e-3); }},
        {"DEL",
         [](ViSession vi) {
             return dvQV4200_setDelayedTrigger(vi, 1, DVQV4200_SLOPE_RISING,
                                               DVQV4200_TRIG_COUPLING_DC, 0, 0.0, 1e-3, 4e-8);
         }},
        {"EVEN",
         [](ViSession vi) {
             return dvQV4200_setCountTrigger(vi, 2, DVQV4200_SLOPE_RISING,
                                             DVQV4200_TRIG_COUPLING_DC, 0, 0.0, 3, 4e-8);
         }},
        {"TV",
         [](ViSession vi) {
             return dvQV4200_setVideoTrigger(vi, DVQV4200_VIDEO_625_LINES,
                                             DVQV4200_VIDEO_POLARITY_POSITIVE, 1, 4e-8);
         }},
    };
    for (const Type& t : types) {
        SCOPED_TRACE(t.keyword);
        // A std::string, so that the expected replies can be built with +, for example "PUL" +
        // ",1".
        const std::string type = t.keyword;

        // Normal, running and stopped: the run state read back goes out again.
        ASSERT_EQ(edge(DVQV4200_TRIG_MODE_NORMAL), VI_SUCCESS);
        ASSERT_EQ(t.call(vi_), VI_SUCCESS);
        EXPECT_EQ(query("INIT:CONT:NAME?"), type + ",1");
        // Stopping between two identical calls shows that the run state is really carried over: a
        // trigger that always sent 1 would pass the first check and fail the second.
        ASSERT_EQ(dvQV4200_runAcquisition(vi_, VI_FALSE), VI_SUCCESS);
        ASSERT_EQ(t.call(vi_), VI_SUCCESS);
        EXPECT_EQ(query("INIT:CONT:NAME?"), type + ",0");

        ASSERT_EQ(edge(DVQV4200_TRIG_MODE_SINGLE), VI_SUCCESS);
        // Single mode leaves the acquisition stopped, so it is started again first. The 0 read
        // below then comes from the trigger's own single acquisition and not from an earlier stop.
        ASSERT_EQ(dvQV4200_runAcquisition(vi_, VI_TRUE), VI_SUCCESS);
        ASSERT_EQ(t.call(vi_), VI_SUCCESS);
        EXPECT_EQ(query("INIT:NAME?"), type);
        EXPECT_EQ(query("TRIG:RUN:STAT?"), "0");

        // The steps above left this type selected. The normal edge trigger makes EDGE the
        // continuous type again, so "EDGE,1" below shows that the call in automatic mode did not
        // change it.
        ASSERT_EQ(edge(DVQV4200_TRIG_MODE_NORMAL), VI_SUCCESS);
        ASSERT_EQ(edge(DVQV4200_TRIG_MODE_AUTO), VI_SUCCESS);
        ASSERT_EQ(t.call(vi_), VI_SUCCESS);
        EXPECT_EQ(query("INIT:CONT:NAME?"), "EDGE,1");
        EXPECT_EQ(query("TRIG:ATRIG?"), "1");
        EXPECT_EQ(eventRegister() & 0x30, 0);
    }
}

// A trigger the instrument refuses stops setGeneralTrigger at its first status check:
// nothing is armed and the mode recorded before stays in force.
TEST_P(Trigger, ARefusedEdgeTriggerKeepsThePreviousArmingMode) {
    ASSERT_EQ(edge(DVQV4200_TRIG_MODE_SINGLE), VI_SUCCESS);
    // The unknown command leaves an error in the instrument, which the next status check picks up.
    // The edge() call is therefore refused although its own arguments are valid. The string is a
    // local variable because the driver takes a writable buffer.
    std::string refused = "FOO\r";
    ASSERT_EQ(dvQV4200_writeInstrData(vi_, refused.data()), VI_SUCCESS);
    EXPECT_EQ(edge(DVQV4200_TRIG_MODE_NORMAL), DVQV4200_ERROR_INSTRUMENT_SPECIFIC);
    // Running beforehand makes the two modes distinguishable: had normal been recorded, the pulse
    // trigger would send the running state out again and TRIG:RUN:STAT? would answer 1. With
    // single still in force it answers 0.
    ASSERT_EQ(dvQV4200_runAcquisition(vi_, VI_TRUE), VI_SUCCESS);
    ASSERT_EQ(dvQV4200_setPulsTrigger(vi_, DVQV4200_PULSE_EQUAL, 1e-3), VI_SUCCESS);
    EXPECT_EQ(query("INIT:NAME?"), "PUL");
    EXPECT_EQ(query("TRIG:RUN:STAT?"), "0");
}

// Runs each test above once per transport.
INSTANTIATE_TEST_SUITE_P(Integration, Trigger, qvinteg::everyTransport(), qvinteg::transportName);

}  // namespace
