// Waveforms into arrays, against the simulator: a known sine comes back in volts within
// one quantisation step, with the right sample interval, from both record layouts
// ("FORM:DINT 1" after init: the text header; "FORM:DINT OFF" after reset: the fixed
// header), and the quick acquisition.
#include <array>
#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim_fixture.h"

namespace {

using qvinteg::DriverSession;
using qvinteg::Setting;

constexpr std::size_t kRoom = DVQV4200_TRACE_POINTS;
constexpr int kCountsPerDivision = 32768;

// The volts per division of each sensitivity row: its range over 8 divisions.
constexpr std::array<double, 18> kVoltsPerDivision{
    0.0025, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};

struct Waveform {
    std::vector<ViReal64> volts = std::vector<ViReal64>(kRoom, -999.0);
    ViInt32 points = -1;
    ViReal64 interval = -1.0;
};

// The samples of a waveform more than one quantisation step away from `signal`, sample
// i taken `start` + i x interval seconds after the trigger.
int mismatches(const Waveform& w, const qvsim::Signal& signal, double start, double interval,
               double voltsPerDivision, bool report) {
    const double step = voltsPerDivision / kCountsPerDivision;
    int wrong = 0;
    for (std::size_t i = 0; i < std::size_t(std::max(w.points, 0)); ++i) {
        const double expected = qvsim::valueAt(signal, start + double(i) * interval);
        if (std::abs(w.volts[i] - expected) > step && ++wrong <= 5 && report) {
            ADD_FAILURE() << "sample " << i << ": " << w.volts[i] << " V, expected " << expected;
        }
    }
    return wrong;
}

// Compares a waveform with one of the known input signals.
void expectSignal(const Waveform& w, int channel, double start, double interval,
                  double voltsPerDivision) {
    ASSERT_EQ(w.points, DVQV4200_TRACE_POINTS);
    EXPECT_NEAR(w.interval, interval, interval * 1e-12);
    const qvsim::Signal signal = qvinteg::knownSignals().signals[std::size_t(channel - 1)];
    EXPECT_EQ(mismatches(w, signal, start, interval, voltsPerDivision, true), 0);
}

class Waveforms : public DriverSession {
protected:
    ViStatus readChannel(ViInt16 channel, Waveform& w) {
        return dvQV4200_readChToArr(vi_, channel, w.volts.data(), &w.points, 0, &w.interval);
    }
};

// Each row: the record layout the instrument is in, and a channel set up so that its
// signal fills part of the screen.
TEST_P(Waveforms, ReadChToArrGivesTheSignalInVoltsFromEitherLayout) {
    struct Case {
        const char* name;
        bool fixedHeaderFormat;  // after dvQV4200_reset
        ViInt16 channel;         // 1 to 4
        ViInt16 probe, sensitivity, timebase;
        double offsetInRowUnits, offsetSeconds, interval;
        const char* recordStart;
    };
    constexpr std::array cases{
        Case{"text header, 4 V, 200 us", false, 1, DVQV4200_PROBE_X1, DVQV4200_SENS_4V,
             DVQV4200_TIMEBASE_200US, -500.0, -500e-6, 0.8e-6, "TIME:SCAL"},
        Case{"text header, 1.6 V, 50 us, channel 3", false, 3, DVQV4200_PROBE_X1, DVQV4200_SENS_1V6,
             DVQV4200_TIMEBASE_50US, 0.0, 0.0, 0.2e-6, "TIME:SCAL"},
        // From here on after a reset.
        Case{"fixed header, 4 V, 200 us", true, 1, DVQV4200_PROBE_X1, DVQV4200_SENS_4V,
             DVQV4200_TIMEBASE_200US, -500.0, -500e-6, 0.8e-6, "#510034"},
        Case{"fixed header, 1.6 V, 1 ms, channel 3", true, 3, DVQV4200_PROBE_X1, DVQV4200_SENS_1V6,
             DVQV4200_TIMEBASE_1MS, 2.0, 2e-3, 4e-6, "#510034"},
        // 4 kV has no sensitivity code: the instrument sends the text header anyway.
        Case{"4 kV in the fixed-header format", true, 1, DVQV4200_PROBE_X100, DVQV4200_SENS_4KV,
             DVQV4200_TIMEBASE_500US, 0.0, 0.0, 2e-6, "TIME:SCAL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fixedHeaderFormat) {
            ASSERT_EQ(dvQV4200_reset(vi_), VI_SUCCESS);
        }
        ASSERT_EQ(query("FORM:DINT?"), c.fixedHeaderFormat ? "0" : "1");
        ASSERT_EQ(dvQV4200_verticalSetup(vi_, c.channel, VI_TRUE, DVQV4200_COUPLING_DC, c.probe,
                                         c.sensitivity, 0.0, VI_TRUE),
                  VI_SUCCESS);
        ASSERT_EQ(dvQV4200_horizontalSetup(vi_, c.timebase, c.offsetInRowUnits), VI_SUCCESS);
        // Channel 1's rising zero crossing triggers.
        ASSERT_EQ(dvQV4200_setGeneralTrigger(vi_, DVQV4200_TRIG_SOURCE_1, DVQV4200_SLOPE_RISING,
                                             DVQV4200_TRIG_COUPLING_DC, 0,
                                             DVQV4200_TRIG_MODE_NORMAL, 0.0, 4e-8),
                  VI_SUCCESS);

        qvinteg::WireLog log;
        Waveform w;
        ASSERT_EQ(readChannel(ViInt16(c.channel - 1), w), VI_SUCCESS);
        expectSignal(w, c.channel, c.offsetSeconds, c.interval,
                     kVoltsPerDivision[std::size_t(c.sensitivity)]);
        EXPECT_TRUE(log.read(vi_).find(c.recordStart) < 10) << log.read(vi_).substr(0, 20);
        EXPECT_EQ(log.written(vi_), ":DISP:TRAC:STAT" + std::to_string(c.channel) + "?\rTRAC? INT" +
                                        std::to_string(c.channel) + "\r*ESR?\r");
    }
}

TEST_P(Waveforms, AHiddenChannelHasNoWaveform) {
    ASSERT_EQ(dvQV4200_verticalSetup(vi_, 3, VI_FALSE, DVQV4200_COUPLING_DC, DVQV4200_PROBE_X1,
                                     DVQV4200_SENS_4V, 0.0, VI_TRUE),
              VI_SUCCESS);
    qvinteg::WireLog log;
    Waveform w;
    EXPECT_EQ(readChannel(2, w), DVQV4200_ERROR_CHANNEL_NOT_ACTIVE);
    EXPECT_EQ(w.points, -1);
    EXPECT_EQ(w.volts[0], -999.0);
    EXPECT_EQ(log.written(vi_), ":DISP:TRAC:STAT3?\r");
}

// The quick acquisition: channel, timebase (offset -250 in the row's unit), automatic
// edge trigger on the channel, acquisition on, and the waveform.
TEST_P(Waveforms, ExampleSetsUpAndReadsTheChannel) {
    Waveform w;
    ASSERT_EQ(dvQV4200_example(vi_, 0, DVQV4200_TIMEBASE_200US, DVQV4200_SENS_4V,
                               DVQV4200_COUPLING_DC, w.volts.data(), &w.points, 0, &w.interval),
              VI_SUCCESS);
    expectSignal(w, 1, -250e-6, 0.8e-6, kVoltsPerDivision[DVQV4200_SENS_4V]);
    constexpr std::array<Setting, 9> settings{{
        {"DISP:TRAC:STAT1?", "1"},
        {"INP1:COUP?", "DC"},
        {"VOLT1:RANG:PTP?", "4V"},
        {"DISP:TRAC:Y:PDIV1?", "1"},
        {"DISP:TRAC:X:PDIV?", "200E-6"},
        {"SWE:OFFS:TIME?", "-250E-6"},
        {"TRIG:SOUR?", "INT1"},
        {"TRIG:ATRIG?", "1"},
        {"TRIG:RUN:STAT?", "1"},
    }};
    expectSettings(settings);

    // A timebase that -250 divisions' worth of offset does not fit stops it there.
    EXPECT_EQ(dvQV4200_example(vi_, 1, DVQV4200_TIMEBASE_5US, DVQV4200_SENS_4V,
                               DVQV4200_COUPLING_AC, w.volts.data(), &w.points, 0, &w.interval),
              VI_ERROR_PARAMETER3);
    EXPECT_EQ(query("DISP:TRAC:X:PDIV?"), "5E-6");
    EXPECT_EQ(query("TRIG:SOUR?"), "INT1");
}

// Two instruments, each driven from a thread of its own: every waveform is its own
// instrument's, with nothing of the other's mixed in.
TEST_P(Waveforms, TwoSessionsReadOnTwoThreadsAtOnce) {
    qvsim::Options other = qvinteg::knownSignals();
    other.signals[0].amplitude = 0.5;
    qvinteg::Simulator second(GetParam(), other);
    ViSession vi2 = VI_NULL;
    ASSERT_EQ(dvQV4200_init(const_cast<ViRsrc>(second.resource().c_str()), VI_TRUE, &vi2),
              VI_SUCCESS);

    // Both at their defaults: 8 V range, 1 ms per division from the trigger.
    constexpr int reads = 20;
    const auto reader = [](ViSession vi, qvsim::Signal signal, int& good) {
        for (int i = 0; i < reads; ++i) {
            Waveform w;
            if (dvQV4200_readChToArr(vi, 0, w.volts.data(), &w.points, 0, &w.interval) ==
                    VI_SUCCESS &&
                w.points == DVQV4200_TRACE_POINTS &&
                mismatches(w, signal, 0.0, 4e-6, kVoltsPerDivision[DVQV4200_SENS_8V], false) == 0)
                ++good;
        }
    };
    int good1 = 0, good2 = 0;
    std::thread firstReader(reader, vi_, qvinteg::knownSignals().signals[0], std::ref(good1));
    std::thread secondReader(reader, vi2, other.signals[0], std::ref(good2));
    firstReader.join();
    secondReader.join();
    EXPECT_EQ(good1, reads);
    EXPECT_EQ(good2, reads);
    EXPECT_EQ(dvQV4200_close(vi2), VI_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Integration, Waveforms, qvinteg::everyTransport(), qvinteg::transportName);

}  // namespace
