// Channel, timebase, display and acquisition settings: the parameters each function
// refuses, and the exact commands it sends for the ones it accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "config_bench.h"

namespace {

using qvtest::Bench;
using qvtest::Link;
using qvtest::Refusal;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
const std::string esr = "*ESR?\r";

class Channel : public ::testing::Test {
protected:
    Channel() { qvtest::passStatusChecks(bench.inst); }
    Bench bench;
};

// ---- dvQV4200_verticalSetup ----------------------------------------------------------

ViStatus vertical(ViSession vi, ViInt16 channel, ViBoolean state, ViInt16 coupling, ViInt16 probe,
                  ViInt16 sensitivity, ViReal64 offset, ViBoolean bandwidth) {
    return dvQV4200_verticalSetup(vi, channel, state, coupling, probe, sensitivity, offset,
                                  bandwidth);
}

TEST_F(Channel, VerticalSetupRefusesBeforeSending) {
    const Refusal cases[] = {
        {"channel 0", [](ViSession vi) { return vertical(vi, 0, 1, 1, 1, 0, 0, 0); },
         VI_ERROR_PARAMETER2},
        {"channel 5", [](ViSession vi) { return vertical(vi, 5, 1, 1, 1, 0, 0, 0); },
         VI_ERROR_PARAMETER2},
        {"state 2, before a bad bandwidth",
         [](ViSession vi) { return vertical(vi, 1, 2, 1, 1, 0, 0, 2); }, VI_ERROR_PARAMETER3},
        {"coupling -1", [](ViSession vi) { return vertical(vi, 1, 1, -1, 1, 0, 0, 0); },
         VI_ERROR_PARAMETER4},
        {"coupling 3", [](ViSession vi) { return vertical(vi, 1, 1, 3, 1, 0, 0, 0); },
         VI_ERROR_PARAMETER4},
        {"probe 5, before a bad sensitivity and offset",
         [](ViSession vi) { return vertical(vi, 1, 1, 1, 5, 18, 1e6, 0); }, VI_ERROR_PARAMETER5},
        {"probe 0", [](ViSession vi) { return vertical(vi, 1, 1, 1, 0, 9, 0, 0); },
         VI_ERROR_PARAMETER5},
        {"sensitivity 18", [](ViSession vi) { return vertical(vi, 1, 1, 1, 1000, 18, 0, 0); },
         VI_ERROR_PARAMETER6},
        {"sensitivity -1, general range first",
         [](ViSession vi) { return vertical(vi, 1, 1, 1, 10, -1, 0, 0); }, VI_ERROR_PARAMETER6},
        {"probe 10 with row 2", [](ViSession vi) { return vertical(vi, 1, 1, 1, 10, 2, 0, 0); },
         DVQV4200_ERROR_PARAMETER6_INCONSISTENT},
        {"probe 10 with row 15", [](ViSession vi) { return vertical(vi, 1, 1, 1, 10, 15, 0, 0); },
         DVQV4200_ERROR_PARAMETER6_INCONSISTENT},
        {"probe 1 with row 12", [](ViSession vi) { return vertical(vi, 1, 1, 1, 1, 12, 0, 0); },
         DVQV4200_ERROR_PARAMETER6_INCONSISTENT},
        {"probe 100 with row 5", [](ViSession vi) { return vertical(vi, 1, 1, 1, 100, 5, 0, 0); },
         DVQV4200_ERROR_PARAMETER6_INCONSISTENT},
        {"probe 1000 with row 8", [](ViSession vi) { return vertical(vi, 1, 1, 1, 1000, 8, 0, 0); },
         DVQV4200_ERROR_PARAMETER6_INCONSISTENT},
        {"inconsistent row before a bad offset",
         [](ViSession vi) { return vertical(vi, 1, 1, 1, 1, 12, 1e6, 2); },
         DVQV4200_ERROR_PARAMETER6_INCONSISTENT},
        {"offset 2.5000001 at 1.6V",
         [](ViSession vi) { return vertical(vi, 1, 1, 1, 1, 6, 2.5000001, 0); },
         VI_ERROR_PARAMETER7},
        {"offset NaN", [](ViSession vi) { return vertical(vi, 1, 1, 1, 1, 6, nan, 0); },
         VI_ERROR_PARAMETER7},
        {"bandwidth 2", [](ViSession vi) { return vertical(vi, 1, 1, 1, 1, 0, 0, 2); },
         VI_ERROR_PARAMETER8},
    };
    qvtest::expectRefusedSilently(bench, cases);
}

TEST_F(Channel, VerticalSetupSendsSevenCommandsWithTheProbeLast) {
    EXPECT_EQ(vertical(bench.vi, 2, 1, 1, 10, 5, 0.08, 0), VI_SUCCESS);
    EXPECT_EQ(bench.sent(),
              "DISP:TRAC:Y:PDIV2 1\r"
              "DISP:TRAC:STAT2 1\r"
              "INP2:COUP DC\r"
              "SENS:BAND2:AUTO 0\r"
              "VOLT2:RANG:PTP 800mV\r"
              "VOLT2:RANG:OFFS 0.08\r"
              "DISP:TRAC:Y:PDIV2 10\r" +
                  esr);
    EXPECT_EQ(vertical(bench.vi, 4, 0, 2, 1000, 17, -6400, 1), VI_SUCCESS);
    EXPECT_EQ(bench.sent(),
              "DISP:TRAC:Y:PDIV4 1\r"
              "DISP:TRAC:STAT4 0\r"
              "INP4:COUP GRO\r"
              "SENS:BAND4:AUTO 1\r"
              "VOLT4:RANG:PTP 8kV\r"
              "VOLT4:RANG:OFFS -6400\r"
              "DISP:TRAC:Y:PDIV4 1000\r" +
                  esr);
}

// Every row: its range keyword, and its offset limit accepted at both ends and refused
// just beyond, with each probe factor that allows the row.
TEST_F(Channel, SensitivityRowsCarryTheirRangeAndOffsetLimit) {
    struct Row {
        const char* range;
        double limit;
        int firstProbe, lastProbe;  // indices into probes
    };
    const ViInt16 probes[] = {1, 10, 100, 1000};
    const Row rows[] = {
        {"20mV", 0.08, 0, 0}, {"40mV", 0.08, 0, 0}, {"80mV", 0.4, 0, 0}, {"160mV", 0.4, 0, 1},
        {"400mV", 2.0, 0, 1}, {"800mV", 2.0, 0, 1}, {"1.6V", 2.5, 0, 2}, {"4V", 12.5, 0, 2},
        {"8V", 12.5, 0, 2},   {"16V", 64, 0, 3},    {"40V", 64, 0, 3},   {"80V", 64, 0, 3},
        {"160V", 640, 1, 3},  {"400V", 640, 1, 3},  {"800V", 640, 1, 3}, {"1.6kV", 6400, 2, 3},
        {"4kV", 6400, 2, 3},  {"8kV", 6400, 2, 3},
    };
    for (ViInt16 sensitivity = 0; sensitivity < 18; ++sensitivity) {
        const Row& row = rows[sensitivity];
        for (int p = 0; p < 4; ++p) {
            SCOPED_TRACE(std::string(row.range) + " with probe " + std::to_string(probes[p]));
            const bool allowed = p >= row.firstProbe && p <= row.lastProbe;
            const ViStatus atLimit =
                vertical(bench.vi, 1, 1, 0, probes[p], sensitivity, row.limit, 0);
            if (!allowed) {
                EXPECT_EQ(atLimit, DVQV4200_ERROR_PARAMETER6_INCONSISTENT);
                EXPECT_EQ(bench.sent(), "");
                continue;
            }
            EXPECT_EQ(atLimit, VI_SUCCESS);
            const std::string sent = bench.sent();
            EXPECT_NE(sent.find("VOLT1:RANG:PTP " + std::string(row.range) + "\r"),
                      std::string::npos)
                << sent;
            EXPECT_EQ(vertical(bench.vi, 1, 1, 0, probes[p], sensitivity, -row.limit, 0),
                      VI_SUCCESS);
            bench.sent();
            const double beyond = std::nextafter(row.limit, 1e9);
            EXPECT_EQ(vertical(bench.vi, 1, 1, 0, probes[p], sensitivity, beyond, 0),
                      VI_ERROR_PARAMETER7);
            EXPECT_EQ(vertical(bench.vi, 1, 1, 0, probes[p], sensitivity, -beyond, 0),
                      VI_ERROR_PARAMETER7);
            EXPECT_EQ(bench.sent(), "");
        }
    }
}

TEST_F(Channel, VerticalCouplingKeywords) {
    const char* keywords[] = {"AC", "DC", "GRO"};
    for (ViInt16 coupling = 0; coupling < 3; ++coupling) {
        ASSERT_EQ(vertical(bench.vi, 3, 1, coupling, 1, 0, 0, 0), VI_SUCCESS);
        const std::string sent = bench.sent();
        EXPECT_NE(sent.find("\rINP3:COUP " + std::string(keywords[coupling]) + "\r"),
                  std::string::npos)
            << sent;
    }
}

// ---- dvQV4200_horizontalSetup --------------------------------------------------------

TEST_F(Channel, HorizontalSetupRefusesATimebaseBeforeSending) {
    const Refusal cases[] = {
        {"timebase 35", [](ViSession vi) { return dvQV4200_horizontalSetup(vi, 35, 0); },
         VI_ERROR_PARAMETER2},
        {"timebase -1", [](ViSession vi) { return dvQV4200_horizontalSetup(vi, -1, nan); },
         VI_ERROR_PARAMETER2},
    };
    qvtest::expectRefusedSilently(bench, cases);
}

// The offset is examined after the timebase went out; a refused one sends nothing more,
// not even the status check.
TEST_F(Channel, HorizontalSetupRefusesAnOffsetAfterSendingTheTimebase) {
    struct Case {
        ViInt16 timebase;
        double offset;
        const char* keyword;
    };
    const Case cases[] = {
        {27, 25.0001, "1"},       {27, -10.0001, "1"}, {0, -11, "1E-9"},
        {4, -250, "25E-9"},  // -250 x 1e-9 lies just below -10 x 25e-9 in double precision
        {11, 126, "5E-6"},        {11, nan, "5E-6"},   {34, 5001, "200"},
        {10, -25.0001, "2.5E-6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.timebase) + " / " + std::to_string(c.offset));
        EXPECT_EQ(dvQV4200_horizontalSetup(bench.vi, c.timebase, c.offset), VI_ERROR_PARAMETER3);
        EXPECT_EQ(bench.sent(), "DISP:TRAC:X:PDIV " + std::string(c.keyword) + "\r");
    }
}

TEST_F(Channel, HorizontalSetupSendsTheOffsetInSeconds) {
    struct Case {
        ViInt16 timebase;
        double offset;
        const char* expected;
    };
    const Case cases[] = {
        {27, 25, "DISP:TRAC:X:PDIV 1\rSWE:OFFS:TIME 25\r"},
        {27, -10, "DISP:TRAC:X:PDIV 1\rSWE:OFFS:TIME -10\r"},
        {0, -10, "DISP:TRAC:X:PDIV 1E-9\rSWE:OFFS:TIME -1e-08\r"},
        // 5 x 1e-6 is the double just below 5e-6; the caller's 5 us goes out as 5e-06.
        {11, 5, "DISP:TRAC:X:PDIV 5E-6\rSWE:OFFS:TIME 5e-06\r"},
        {5, -250, "DISP:TRAC:X:PDIV 50E-9\rSWE:OFFS:TIME -2.5e-07\r"},
        {10, 0, "DISP:TRAC:X:PDIV 2.5E-6\rSWE:OFFS:TIME 0\r"},
        {34, 5000, "DISP:TRAC:X:PDIV 200\rSWE:OFFS:TIME 5000\r"},
        {34, -2000, "DISP:TRAC:X:PDIV 200\rSWE:OFFS:TIME -2000\r"},
        {26, 12500, "DISP:TRAC:X:PDIV 500E-3\rSWE:OFFS:TIME 12.5\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(dvQV4200_horizontalSetup(bench.vi, c.timebase, c.offset), VI_SUCCESS);
        EXPECT_EQ(bench.sent(), c.expected + esr);
    }
}

TEST_F(Channel, TimebaseKeywords) {
    const char* keywords[] = {"1E-9",   "2E-9",   "5E-9",   "10E-9",  "25E-9",  "50E-9",  "125E-9",
                              "250E-9", "500E-9", "1E-6",   "2.5E-6", "5E-6",   "10E-6",  "20E-6",
                              "50E-6",  "100E-6", "200E-6", "500E-6", "1E-3",   "2E-3",   "5E-3",
                              "10E-3",  "20E-3",  "50E-3",  "100E-3", "200E-3", "500E-3", "1",
                              "2",      "5",      "10",     "20",     "50",     "100",    "200"};
    for (ViInt16 timebase = 0; timebase < 35; ++timebase) {
        SCOPED_TRACE(keywords[timebase]);
        EXPECT_EQ(dvQV4200_horizontalSetup(bench.vi, timebase, 0), VI_SUCCESS);
        EXPECT_EQ(bench.sent(), "DISP:TRAC:X:PDIV " + std::string(keywords[timebase]) +
                                    "\rSWE:OFFS:TIME 0\r" + esr);
    }
}

// ---- dvQV4200_horizontalDisplay ------------------------------------------------------

TEST_F(Channel, HorizontalDisplayRefusesBeforeSending) {
    const Refusal cases[] = {
        {"format 2", [](ViSession vi) { return dvQV4200_horizontalDisplay(vi, 2, 0, 0); },
         VI_ERROR_PARAMETER2},
        {"x source 0", [](ViSession vi) { return dvQV4200_horizontalDisplay(vi, 1, 0, 9); },
         VI_ERROR_PARAMETER3},
        {"y source 5", [](ViSession vi) { return dvQV4200_horizontalDisplay(vi, 1, 4, 5); },
         VI_ERROR_PARAMETER4},
    };
    qvtest::expectRefusedSilently(bench, cases);
}

TEST_F(Channel, HorizontalDisplaySendsBothSourcesWithEitherFormat) {
    EXPECT_EQ(dvQV4200_horizontalDisplay(bench.vi, 1, 1, 2), VI_SUCCESS);
    EXPECT_EQ(bench.sent(), "DISP:TRAC:FORM XY;XY:XDEF INT1;YDEF INT2\r" + esr);
    EXPECT_EQ(dvQV4200_horizontalDisplay(bench.vi, 0, 3, 3), VI_SUCCESS);
    EXPECT_EQ(bench.sent(), "DISP:TRAC:FORM A;XY:XDEF INT3;YDEF INT3\r" + esr);
}

// ---- dvQV4200_setWaveformDisplay -----------------------------------------------------

TEST_F(Channel, WaveformDisplayRefusesBeforeSending) {
    const Refusal cases[] = {
        {"type 2", [](ViSession vi) { return dvQV4200_setWaveformDisplay(vi, 2, 0, 0, 0); },
         VI_ERROR_PARAMETER2},
        {"count 5 with averaging off",
         [](ViSession vi) { return dvQV4200_setWaveformDisplay(vi, 0, 5, 0, 0); },
         VI_ERROR_PARAMETER3},
        {"count -1", [](ViSession vi) { return dvQV4200_setWaveformDisplay(vi, 0, -1, 0, 1); },
         VI_ERROR_PARAMETER3},
        {"mode 2", [](ViSession vi) { return dvQV4200_setWaveformDisplay(vi, 0, 0, 2, 2); },
         VI_ERROR_PARAMETER4},
        {"averaging 2", [](ViSession vi) { return dvQV4200_setWaveformDisplay(vi, 0, 0, 0, 2); },
         VI_ERROR_PARAMETER5},
    };
    qvtest::expectRefusedSilently(bench, cases);
}

TEST_F(Channel, WaveformDisplayCommands) {
    struct Case {
        ViInt16 type, count, mode;
        ViBoolean averaging;
        const char* expected;
    };
    const Case cases[] = {
        {1, 3, 0, 1, "AVER:TYPE NORM\rAVER 1\rDISP:TRAC:MODE NORM\rAVER:COUN 16\r"},
        // The same words in opposite orders: type 0 is ENV, mode 0 is NORM.
        {0, 4, 0, 0, "AVER:TYPE ENV\rAVER 0\rDISP:TRAC:MODE NORM\r"},
        {0, 0, 1, 1, "AVER:TYPE ENV\rAVER 1\rDISP:TRAC:MODE ENV\rAVER:COUN 0\r"},
        {1, 1, 1, 1, "AVER:TYPE NORM\rAVER 1\rDISP:TRAC:MODE ENV\rAVER:COUN 2\r"},
        {1, 2, 0, 1, "AVER:TYPE NORM\rAVER 1\rDISP:TRAC:MODE NORM\rAVER:COUN 4\r"},
        {1, 4, 0, 1, "AVER:TYPE NORM\rAVER 1\rDISP:TRAC:MODE NORM\rAVER:COUN 64\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(dvQV4200_setWaveformDisplay(bench.vi, c.type, c.count, c.mode, c.averaging),
                  VI_SUCCESS);
        EXPECT_EQ(bench.sent(), c.expected + esr);
    }
}

// ---- dvQV4200_FFT --------------------------------------------------------------------

TEST_F(Channel, FftRefusesBeforeSending) {
    const Refusal cases[] = {
        {"state 2", [](ViSession vi) { return dvQV4200_FFT(vi, 2, 9, 9); }, VI_ERROR_PARAMETER2},
        {"window 4", [](ViSession vi) { return dvQV4200_FFT(vi, 1, 4, 0); }, VI_ERROR_PARAMETER3},
        {"window 5", [](ViSession vi) { return dvQV4200_FFT(vi, 1, 5, 0); }, VI_ERROR_PARAMETER3},
        {"window -1", [](ViSession vi) { return dvQV4200_FFT(vi, 0, -1, 2); }, VI_ERROR_PARAMETER3},
        {"scale 2", [](ViSession vi) { return dvQV4200_FFT(vi, 1, 0, 2); }, VI_ERROR_PARAMETER4},
    };
    qvtest::expectRefusedSilently(bench, cases);
}

TEST_F(Channel, FftSendsWindowAndScaleAlsoWhenOff) {
    struct Case {
        ViBoolean state;
        ViInt16 window;
        ViBoolean scale;
        const char* expected;
    };
    const Case cases[] = {
        {0, 3, 1, "CALC:TRAN:FREQ 0\rCALC:TRAN:FREQ:WIND BLAC\rDISP:TRAC:Y:SPAC LOG\r"},
        {1, 0, 0, "CALC:TRAN:FREQ 1\rCALC:TRAN:FREQ:WIND RECT\rDISP:TRAC:Y:SPAC LIN\r"},
        {1, 1, 0, "CALC:TRAN:FREQ 1\rCALC:TRAN:FREQ:WIND HAMM\rDISP:TRAC:Y:SPAC LIN\r"},
        {1, 2, 1, "CALC:TRAN:FREQ 1\rCALC:TRAN:FREQ:WIND HANN\rDISP:TRAC:Y:SPAC LOG\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(dvQV4200_FFT(bench.vi, c.state, c.window, c.scale), VI_SUCCESS);
        EXPECT_EQ(bench.sent(), c.expected + esr);
    }
}

// ---- dvQV4200_setOptionDisplay -------------------------------------------------------

TEST_F(Channel, OptionDisplayRefusesWithItsOwnNumbering) {
    const Refusal cases[] = {
        {"mode 4", [](ViSession vi) { return dvQV4200_setOptionDisplay(vi, 4, 0); },
         VI_ERROR_PARAMETER3},
        {"mode -1 before language 9",
         [](ViSession vi) { return dvQV4200_setOptionDisplay(vi, -1, 9); }, VI_ERROR_PARAMETER3},
        {"language 5", [](ViSession vi) { return dvQV4200_setOptionDisplay(vi, 0, 5); },
         VI_ERROR_PARAMETER5},
    };
    qvtest::expectRefusedSilently(bench, cases);
}

TEST_F(Channel, OptionDisplayKeywords) {
    const char* modes[] = {"SCOP", "ANALYS", "REC", "MULT"};
    const char* languages[] = {"ENG", "FRE", "GER", "SPA", "ITA"};
    for (ViInt16 mode = 0; mode < 4; ++mode) {
        for (ViInt16 language = 0; language < 5; ++language) {
            EXPECT_EQ(dvQV4200_setOptionDisplay(bench.vi, mode, language), VI_SUCCESS);
            EXPECT_EQ(bench.sent(), "DEV:MOD " + std::string(modes[mode]) + "\rSYST:LANG " +
                                        languages[language] + "\r" + esr);
        }
    }
}

// ---- dvQV4200_runAutoset, dvQV4200_runAcquisition -------------------------------------

TEST_F(Channel, AutosetAndAcquisitionSendOneCommandEach) {
    EXPECT_EQ(dvQV4200_runAutoset(bench.vi), VI_SUCCESS);
    EXPECT_EQ(bench.sent(), "AUTOS:EXE\r" + esr);
    EXPECT_EQ(dvQV4200_runAcquisition(bench.vi, 1), VI_SUCCESS);
    EXPECT_EQ(bench.sent(), "TRIG:RUN:STAT 1\r" + esr);
    EXPECT_EQ(dvQV4200_runAcquisition(bench.vi, 0), VI_SUCCESS);
    EXPECT_EQ(bench.sent(), "TRIG:RUN:STAT 0\r" + esr);
}

TEST_F(Channel, AcquisitionRefusesItsOnlyParameterAsTheThird) {
    const Refusal cases[] = {
        {"run 2", [](ViSession vi) { return dvQV4200_runAcquisition(vi, 2); }, VI_ERROR_PARAMETER3},
    };
    qvtest::expectRefusedSilently(bench, cases);
}

// ---- Over a link whose replies end with END ------------------------------------------

TEST(ChannelOverLoop, SameCommandsOnANonSerialSession) {
    Bench bench(Link::Loop);
    qvtest::passStatusChecks(bench.inst);
    EXPECT_EQ(vertical(bench.vi, 1, 1, 0, 100, 6, -2.5, 1), VI_SUCCESS);
    EXPECT_EQ(bench.sent(),
              "DISP:TRAC:Y:PDIV1 1\rDISP:TRAC:STAT1 1\rINP1:COUP AC\rSENS:BAND1:AUTO 1\r"
              "VOLT1:RANG:PTP 1.6V\rVOLT1:RANG:OFFS -2.5\rDISP:TRAC:Y:PDIV1 100\r" +
                  esr);
    EXPECT_EQ(dvQV4200_horizontalSetup(bench.vi, 4, -250), VI_ERROR_PARAMETER3);
    EXPECT_EQ(bench.sent(), "DISP:TRAC:X:PDIV 25E-9\r");
}

// A write that fails ends the call with its status: nothing after it goes out.
TEST(ChannelOverLoop, AFailingWriteStopsTheSequence) {
    Bench bench(Link::Loop);
    qvtest::passStatusChecks(bench.inst);
    bench.inst.failNextWrite(VI_ERROR_IO);
    EXPECT_EQ(vertical(bench.vi, 1, 1, 0, 1, 0, 0, 0), VI_ERROR_IO);
    EXPECT_EQ(bench.sent(), "");
    bench.inst.failNextWrite(VI_ERROR_IO);
    EXPECT_EQ(dvQV4200_horizontalSetup(bench.vi, 27, 1), VI_ERROR_IO);
    EXPECT_EQ(bench.sent(), "");
}

}  // namespace
