// Cursors and automatic measurements against the simulator: the cursors set arrive and
// read back, and the measurements match the known signals.
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "sim_fixture.h"

namespace {

using qvinteg::DriverSession;
using qvinteg::Setting;

// Drives the cursor and measurement functions of the driver and compares the outcome with raw
// queries and with values worked out from the known signals. The fixture adds nothing of its own:
// the session handle and the query helpers come from DriverSession, and the last statement runs
// the tests once for each transport. Each test walks a table of cases through one session, so
// instrument state carries over from row to row. Some expectations rest on that carry-over, which
// makes the order of the rows part of the test.
class Cursors : public DriverSession {};

TEST_P(Cursors, SetCursorsArrivesInEveryMode) {
    struct Case {
        const char* name;
        ViInt16 mode, reference;
        // The flag is the reverse of the instrument's setting: VI_FALSE must arrive as
        // DISP:CURS:AUTO:STAT 1, VI_TRUE as 0.
        ViBoolean autoOff;
        double position1, position2, position3;
        std::vector<Setting> expected;
    };
    // The last row depends on the one before it. It passes 5e-3 and 6e-3 with the cursors off, yet
    // expects 1e-3 and 2000, the positions the phase row left behind, while reference and
    // automatic state still change. The third position is queried just in the phase row, the one
    // mode that uses it.
    const std::vector<Case> cases{
        {"time cursors on trace 1, automatic",
         DVQV4200_CURSORS_TIME,
         DVQV4200_TRACE_1,
         VI_FALSE,
         0.25e-3,
         0.75e-3,
         -1.0,
         {{"DISP:CURS:REF?", "INT1"},
          {"DISP:CURS:STAT?", "1"},
          {"DISP:CURS:PHAS:STAT?", "0"},
          {"DISP:CURS:TIME1:POS?", "0.25e-3"},
          {"DISP:CURS:TIME2:POS?", "0.75e-3"},
          {"DISP:CURS:AUTO:STAT?", "1"}}},
        {"phase cursors on trace 3, manual",
         DVQV4200_CURSORS_PHASE,
         DVQV4200_TRACE_3,
         VI_TRUE,
         1e-3,
         2000.0,
         0.0,
         {{"DISP:CURS:REF?", "INT3"},
          {"DISP:CURS:STAT?", "0"},
          {"DISP:CURS:PHAS:STAT?", "1"},
          {"DISP:CURS:TIME1:POS?", "1e-3"},
          {"DISP:CURS:TIME2:POS?", "2000"},
          {"DISP:CURS:TIME3:POS?", "0"},
          {"DISP:CURS:AUTO:STAT?", "0"}}},
        {"off on trace 4: the positions stay",
         DVQV4200_CURSORS_OFF,
         DVQV4200_TRACE_4,
         VI_FALSE,
         5e-3,
         6e-3,
         9999.0,
         {{"DISP:CURS:REF?", "INT4"},
          {"DISP:CURS:STAT?", "0"},
          {"DISP:CURS:PHAS:STAT?", "0"},
          {"DISP:CURS:TIME1:POS?", "1e-3"},
          {"DISP:CURS:TIME2:POS?", "2000"},
          {"DISP:CURS:AUTO:STAT?", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(dvQV4200_setCursors(vi_, c.mode, c.reference, c.autoOff, c.position1, c.position2,
                                      c.position3),
                  VI_SUCCESS);
        expectSettings(c.expected);
        // The mask keeps the command error bit (0x20) and the execution error bit (0x10), so a
        // zero means the instrument refused neither a header nor a value.
        EXPECT_EQ(eventRegister() & 0x30, 0);
    }
}

// With the automatic state on the voltage cursors sit on the trace under the time
// cursors (1 ms per division, trigger on channel 1's rising zero crossing at the left
// edge); with it off they stay where they were put.
TEST_P(Cursors, ReadCursorsGivesPositionsAndDifferences) {
    // Fills every output before the call, so that an output the driver must leave alone can be
    // told from one it wrote. The number has to stay different from all expected readings.
    constexpr double unset = -12345.0;
    struct Case {
        const char* name;
        ViInt16 mode, reference;
        ViBoolean autoOff;
        std::array<double, 3> times;
        std::array<double, 3> volts;  // expected; voltage3 only with the phase cursors
        double tolerance;
    };
    // Channel 1 is a 1 V sine with a 1 ms period, so a quarter period (0.25 ms) is its +1 V peak
    // and three quarters its -1 V peak. Trace 3 has half the amplitude and runs a quarter period
    // behind: zero at 0.25 ms, +0.5 V at 0.5 ms, -0.5 V at 1 ms. Voltages placed by hand don't
    // come from the trace, hence the far tighter tolerance.
    constexpr std::array cases{
        Case{"time cursors on the sine's peaks",
             DVQV4200_CURSORS_TIME,
             DVQV4200_TRACE_1,
             VI_FALSE,
             {0.25e-3, 0.75e-3, 0.0},
             {1.0, -1.0, unset},
             1e-3},
        Case{"phase cursors on the lagging sine",
             DVQV4200_CURSORS_PHASE,
             DVQV4200_TRACE_3,
             VI_FALSE,
             {0.5e-3, 1e-3, 0.25e-3},
             {0.5, -0.5, 0.0},
             1e-2},
        Case{"voltage cursors placed by hand",
             DVQV4200_CURSORS_TIME,
             DVQV4200_TRACE_1,
             VI_TRUE,
             {2e-3, 3e-3, 0.0},
             {0.3, -0.125, unset},
             1e-12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(dvQV4200_setCursors(vi_, c.mode, c.reference, c.autoOff, c.times[0], c.times[1],
                                      c.times[2]),
                  VI_SUCCESS);
        // setCursors has no voltage parameters, so these positions go out as raw commands. They
        // must follow the call that switches the automatic state off, since with it on the voltage
        // cursors follow the trace.
        if (c.autoOff) {
            send("DISP:CURS:VOLT1:POS 0.3");
            send("DISP:CURS:VOLT2:POS -0.125");
        }
        std::array<ViReal64, 8> out;
        out.fill(unset);
        // The names are references to the elements of the array, so the fill above reaches all
        // eight, and the driver writes into the array through their addresses.
        auto& [time1, time2, deltaTime, time3, voltage1, voltage2, deltaVoltage, voltage3] = out;
        ASSERT_EQ(dvQV4200_readCursors(vi_, c.reference, &time1, &time2, &deltaTime, &time3,
                                       &voltage1, &voltage2, &deltaVoltage, &voltage3),
                  VI_SUCCESS);
        EXPECT_DOUBLE_EQ(time1, c.times[0]);
        EXPECT_DOUBLE_EQ(time2, c.times[1]);
        EXPECT_DOUBLE_EQ(deltaTime, c.times[1] - c.times[0]);
        EXPECT_NEAR(voltage1, c.volts[0], c.tolerance);
        EXPECT_NEAR(voltage2, c.volts[1], c.tolerance);
        // The difference is second minus first, with its sign: -1 - 1 = -2 V on the sine's peaks.
        // Both readings may be off by the tolerance, so the difference may be off by twice that.
        EXPECT_NEAR(deltaVoltage, c.volts[1] - c.volts[0], 2 * c.tolerance);
        if (c.mode == DVQV4200_CURSORS_PHASE) {
            EXPECT_DOUBLE_EQ(time3, c.times[2]);
            EXPECT_NEAR(voltage3, c.volts[2], c.tolerance);
        } else {
            // With the time cursors the third time and voltage must not be written at all, so the
            // comparison is exact.
            EXPECT_EQ(time3, unset);
            EXPECT_EQ(voltage3, unset);
        }
        // The trace constants count from zero and the instrument's names from one, hence the + 1.
        EXPECT_EQ(query("DISP:CURS:REF?"), "INT" + std::to_string(c.reference + 1));
    }
}

// Every measurement on the known signals (1 ms per division: ten periods on screen).
TEST_P(Cursors, MeasurementsMatchTheSignals) {
    // Time from the 10 % to the 90 % level, which for a sine between -1 and 1 means from -0.8 to
    // 0.8: 2 * asin(0.8) / (2 * pi * 1000), about 0.295 ms. By symmetry the fall takes equally
    // long.
    const double riseTime = 2.0 * std::asin(0.8) / (2.0 * std::numbers::pi * 1000.0);
    struct Case {
        ViInt16 measurement, reference;
        double expected, tolerance;
        // The second trace matters to the phase row, which names trace 3; the other rows leave it
        // at trace 1.
        ViInt16 second = DVQV4200_TRACE_1;
    };
    // A trace 4 row has to stay last, because the check after the loop expects INT4 as the
    // reference. The pulse count of 9.5 with tolerance 0.5 accepts 9 or 10.
    const std::array cases{
        Case{DVQV4200_MEAS_MIN, DVQV4200_TRACE_1, -1.0, 1e-3},
        Case{DVQV4200_MEAS_MAX, DVQV4200_TRACE_1, 1.0, 1e-3},
        Case{DVQV4200_MEAS_PEAK_TO_PEAK, DVQV4200_TRACE_1, 2.0, 2e-3},
        Case{DVQV4200_MEAS_LOW, DVQV4200_TRACE_1, -1.0, 1e-3},
        Case{DVQV4200_MEAS_HIGH, DVQV4200_TRACE_1, 1.0, 1e-3},
        Case{DVQV4200_MEAS_AMPLITUDE, DVQV4200_TRACE_1, 2.0, 2e-3},
        Case{DVQV4200_MEAS_AC, DVQV4200_TRACE_1, std::sqrt(0.5), 1e-3},
        Case{DVQV4200_MEAS_VOLT, DVQV4200_TRACE_1, 0.0, 1e-3},
        Case{DVQV4200_MEAS_RISE_OVERSHOOT, DVQV4200_TRACE_1, 0.0, 0.1},
        Case{DVQV4200_MEAS_FALL_OVERSHOOT, DVQV4200_TRACE_1, 0.0, 0.1},
        Case{DVQV4200_MEAS_RISE_TIME, DVQV4200_TRACE_1, riseTime, 5e-6},
        Case{DVQV4200_MEAS_FALL_TIME, DVQV4200_TRACE_1, riseTime, 5e-6},
        Case{DVQV4200_MEAS_POSITIVE_WIDTH, DVQV4200_TRACE_1, 0.5e-3, 5e-6},
        Case{DVQV4200_MEAS_NEGATIVE_WIDTH, DVQV4200_TRACE_1, 0.5e-3, 5e-6},
        Case{DVQV4200_MEAS_PERIOD, DVQV4200_TRACE_1, 1e-3, 1e-6},
        Case{DVQV4200_MEAS_FREQUENCY, DVQV4200_TRACE_1, 1000.0, 1.0},
        Case{DVQV4200_MEAS_POSITIVE_DUTY, DVQV4200_TRACE_1, 50.0, 0.5},
        // Ten periods on screen; the edge at the very first sample may not count.
        Case{DVQV4200_MEAS_PULSE_COUNT, DVQV4200_TRACE_1, 9.5, 0.5},
        Case{DVQV4200_MEAS_PHASE, DVQV4200_TRACE_1, qvinteg::kLagDegrees, 1.0, DVQV4200_TRACE_3},
        // The square wave dwells on its levels.
        Case{DVQV4200_MEAS_LOW, DVQV4200_TRACE_2, -1.0, 1e-3},
        Case{DVQV4200_MEAS_HIGH, DVQV4200_TRACE_2, 1.0, 1e-3},
        Case{DVQV4200_MEAS_POSITIVE_DUTY, DVQV4200_TRACE_2, 50.0, 0.5},
        Case{DVQV4200_MEAS_AC, DVQV4200_TRACE_3, 0.5 * std::sqrt(0.5), 1e-3},
        Case{DVQV4200_MEAS_VOLT, DVQV4200_TRACE_4, qvinteg::kDcLevel, 1e-3},
        // A DC level has no period: the instrument answers its not-a-number.
        Case{DVQV4200_MEAS_FREQUENCY, DVQV4200_TRACE_4, 9.91e37, 1e31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("measurement " + std::to_string(c.measurement) + " of trace " +
                     std::to_string(c.reference + 1));
        ViReal64 value = -1.0;
        // The DC level's frequency row goes through here too: an answer of not-a-number still
        // counts as a successful call and arrives as a plain large value.
        ASSERT_EQ(dvQV4200_readMeasurement(vi_, c.measurement, c.reference, &value, c.second),
                  VI_SUCCESS);
        EXPECT_NEAR(value, c.expected, c.tolerance);
    }
    // The measured trace became the cursor reference.
    EXPECT_EQ(query("DISP:CURS:REF?"), "INT4");
}

// TEST_P just registers the test bodies; this makes the actual runs, one set per transport, with
// the transport's name in the test name.
INSTANTIATE_TEST_SUITE_P(Integration, Cursors, qvinteg::everyTransport(), qvinteg::transportName);

}  // namespace
