// Traces, measurements, cursors and multimeter readings as the instrument answers them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "errors.h"
#include "record.h"
#include "sim_session.h"

namespace {

namespace e = qvsim::errors;

TEST(Traces, DataFormatChoosesTheRecordLayout) {
    SimSession sim;
    sim.cleared().send("*CLS;:FORM INT;:FORM:DINT OFF\r");
    std::string fixed = sim.ask("TRAC? INT1");
    ASSERT_EQ(fixed.size(), qvsim::fixedRecordSize + qvsim::traceTrailerSize);
    EXPECT_EQ(fixed.substr(0, 7), "#510034");
    EXPECT_EQ(fixed.back(), '\r');

    sim.send("FORM INT;FORM:DINT 1\r");
    std::string text = sim.ask("TRAC? INT1");
    ASSERT_EQ(text.size(), qvsim::textRecordSize + qvsim::traceTrailerSize);
    EXPECT_EQ(text.substr(0, 11), "TIME:SCALe ");
    EXPECT_EQ(text.substr(qvsim::textHeaderSize, 7), "#510000");
    EXPECT_EQ(sim.nextErrorCode(), 0);
}

TEST(Traces, AStoppedAcquisitionKeepsItsTrace) {
    qvsim::Options options;
    options.signals[0] = qvsim::Signal{qvsim::Waveshape::Noise, 0.0, 0.2, 0.0, 0.0, 5};
    options.signals[1] = qvsim::Signal{qvsim::Waveshape::Noise, 0.0, 0.2, 0.0, 0.0, 6};
    SimSession sim(options);
    std::string running1 = sim.ask("TRAC? INT1");
    std::string running2 = sim.ask("TRAC? INT1");
    EXPECT_NE(running1, running2);  // noise: every acquisition differs
    sim.send("TRIG:RUN:STAT 0\r");
    std::string stopped = sim.ask("TRAC? INT1");
    EXPECT_EQ(sim.ask("TRAC? INT1"), stopped);
    EXPECT_EQ(sim.ask("TRAC? INT1"), stopped);
}

// Normal trigger mode with the level beyond the source's reach: no acquisition
// completes. The operation condition says the instrument waits for a trigger (bit 5),
// and traces and measurements are those of the last completed acquisition, as it was
// acquired (later settings do not change it). Bringing the level back in reach, or the
// automatic trigger, completes acquisitions again.
TEST(TriggerWait, WithoutATriggerEventTracesStayTheLastCompletedRecord) {
    qvsim::Options options;
    options.signals[1] = qvsim::Signal{qvsim::Waveshape::Noise, 0.0, 0.2, 0.0, 0.0, 6};
    SimSession sim(options);
    sim.cleared();
    EXPECT_EQ(sim.query("STAT:OPER:COND?"), "0");
    const std::string last = sim.ask("TRAC? INT2");  // noise: every acquisition differs
    sim.send("TRIG:SOUR INT1;LEV 5;ATRIG 0\r");
    EXPECT_EQ(sim.query("STAT:OPER:COND?"), "32");
    EXPECT_EQ(sim.query("TRIG:RUN:STAT?"), "1");  // still running: armed
    EXPECT_EQ(sim.ask("TRAC? INT2"), last);
    sim.send("VOLT2:RANG:PTP 4V\r");
    EXPECT_EQ(sim.ask("TRAC? INT2"), last);
    const std::string period = sim.query("MEAS:PER? INT1");
    EXPECT_EQ(sim.query("MEAS:PER? INT1"), period);
    EXPECT_EQ(sim.nextErrorCode(), 0);

    sim.send("TRIG:LEV 0.5\r");  // in reach of the 1 V sine again
    EXPECT_EQ(sim.query("STAT:OPER:COND?"), "0");
    const std::string fresh = sim.ask("TRAC? INT2");
    EXPECT_NE(fresh, last);
    EXPECT_EQ(fresh[9], 7);  // range row of "4V": taken with the settings of now

    sim.send("TRIG:LEV 5;ATRIG 1\r");  // automatic: free-runs
    EXPECT_EQ(sim.query("STAT:OPER:COND?"), "0");
    EXPECT_NE(sim.ask("TRAC? INT2"), fresh);
}

// Before any acquisition has completed since *RST there is no record: the query
// answers nothing and enters -230; so does a trace file stored from it.
TEST(TriggerWait, WithNoCompletedAcquisitionTheQueryAnswersNothing) {
    SimSession sim;
    sim.cleared().send("*RST;:TRIG:LEV 5;ATRIG 0\r");
    EXPECT_EQ(sim.ask("TRAC? INT1"), "");
    EXPECT_EQ(sim.nextErrorCode(), e::dataCorruptOrStale);
    EXPECT_EQ(sim.ask("MEAS:FREQ? INT1"), "");
    EXPECT_EQ(sim.nextErrorCode(), e::dataCorruptOrStale);
    sim.send("MMEM:STOR:TRAC INT1,\"T.TRC\"\r");
    EXPECT_EQ(sim.nextErrorCode(), e::dataCorruptOrStale);
    EXPECT_EQ(sim.ask("MMEM:DATA? \"T.TRC\""), "");
    EXPECT_EQ(sim.nextErrorCode(), e::fileNameNotFound);
}

// A single acquisition without a trigger event stays armed and completes at the first
// query after the trigger can come; then the instrument keeps it.
TEST(TriggerWait, ASingleAcquisitionWaitsUntilItTriggers) {
    qvsim::Options options;
    options.signals[0] = qvsim::Signal{qvsim::Waveshape::Noise, 0.0, 0.2, 0.0, 0.0, 5};
    options.signals[1] = qvsim::Signal{qvsim::Waveshape::Sine, 1000.0, 1.0, 0.0, 0.0, 1};
    SimSession sim(options);
    sim.cleared().send("*RST;:TRIG:SOUR INT2;LEV 5;ATRIG 0;:INIT:NAME EDGE\r");
    EXPECT_EQ(sim.query("TRIG:RUN:STAT?;:STAT:OPER:COND?"), "0;32");
    EXPECT_EQ(sim.ask("TRAC? INT1"), "");
    EXPECT_EQ(sim.nextErrorCode(), e::dataCorruptOrStale);
    sim.send("TRIG:LEV 0\r");
    const std::string single = sim.ask("TRAC? INT1");
    ASSERT_EQ(single.substr(0, 7), "#510034");
    EXPECT_EQ(sim.query("STAT:OPER:COND?"), "0");
    EXPECT_EQ(sim.ask("TRAC? INT1"), single);  // stopped: kept
}

TEST(Traces, TheSameSeedAndCommandsGiveTheSameBytes) {
    qvsim::Options options;
    options.seed = 42;
    options.signals[0] = qvsim::Signal{qvsim::Waveshape::Noise, 0.0, 0.2, 0.0, 0.0, 3};
    SimSession a(options), b(options);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.ask("TRAC? INT1"), b.ask("TRAC? INT1"));
    options.seed = 43;
    SimSession c(options);
    a.send("*RST\r");
    EXPECT_NE(a.ask("TRAC? INT1"), c.ask("TRAC? INT1"));
}

TEST(Traces, ReferenceOrChannelOutsideTheTableIsRefused) {
    SimSession sim;
    sim.cleared();
    for (std::string_view q : {"TRAC? INT5", "TRAC? CH1", "TRAC?"}) {
        EXPECT_EQ(sim.ask(q), "") << q;
        EXPECT_NE(sim.nextErrorCode(), 0) << q;
    }
}

double number(const std::string& answer) {
    return std::stod(answer);
}

TEST(Measurements, FrequencyAndAmplitudeOfTheDefaultSignals) {
    SimSession sim;
    sim.cleared();
    // 1 kHz sine of 1 V peak on channel 1, 1 kHz square of 1 V peak on channel 2.
    EXPECT_NEAR(number(sim.query("MEAS:FREQ? INT1")), 1000.0, 5.0);
    EXPECT_NEAR(number(sim.query("MEAS:PER? INT2")), 1e-3, 5e-6);
    EXPECT_NEAR(number(sim.query("MEAS:PTP? INT1")), 2.0, 0.01);
    EXPECT_NEAR(number(sim.query("MEAS:HIGH? INT2")), 1.0, 0.01);
    EXPECT_NEAR(number(sim.query("MEAS:PDUT? INT2")), 50.0, 1.0);
    EXPECT_EQ(sim.nextErrorCode(), 0);
}

TEST(Measurements, AnswerFormatAndTheTraceNames) {
    SimSession sim;
    sim.cleared();
    std::string answer = sim.query("MEAS:RISE:OVER? INT1");
    ASSERT_EQ(answer.size(), 12u) << answer;  // "%.6E": d.ddddddE+xx
    EXPECT_EQ(answer[1], '.');
    EXPECT_EQ(answer[8], 'E');
    EXPECT_EQ(sim.query("MEAS:FREQ? INT4"), "9.910000E+37");  // DC: no period
    EXPECT_EQ(sim.ask("MEAS:FREQ? INT0"), "");
    EXPECT_EQ(sim.nextErrorCode(), e::illegalParameterValue);
    EXPECT_EQ(sim.ask("MEAS:FREQ? INT1,INT2"), "");
    EXPECT_EQ(sim.nextErrorCode(), e::parameterNotAllowed);
}

TEST(Measurements, PhaseTakesTwoTracesOfOneAcquisition) {
    qvsim::Options options;
    options.signals[0] = qvsim::Signal{qvsim::Waveshape::Sine, 1000.0, 1.0, 0.0, 0.0, 1};
    options.signals[1] = qvsim::Signal{qvsim::Waveshape::Sine, 1000.0, 1.0, 0.0, -90.0, 1};
    SimSession sim(options);
    sim.cleared();
    EXPECT_NEAR(number(sim.query("MEAS:PHAS? INT1,INT2")), 90.0, 2.0);
    EXPECT_EQ(sim.ask("MEAS:PHAS? INT1"), "");
    EXPECT_EQ(sim.nextErrorCode(), e::missingParameter);
}

TEST(Cursors, VoltageCursorsFollowTheReferenceTraceWhenAutomatic) {
    qvsim::Options options;
    options.signals[2] = qvsim::Signal{qvsim::Waveshape::Dc, 0.0, 0.0, 0.75, 0.0, 1};
    SimSession sim(options);
    sim.cleared().send("DISP:CURS:REF INT3;AUTO:STAT 1\r");
    EXPECT_NEAR(number(sim.query("DISP:CURS:VOLT1:POS?")), 0.75, 1e-3);
    sim.send("DISP:CURS:AUTO:STAT 0;:DISP:CURS:VOLT1:POS 0.5\r");
    EXPECT_EQ(sim.query("DISP:CURS:VOLT1:POS?"), "0.5");
}

TEST(Multimeter, ReadingCarriesTheUnitPrefixByte) {
    qvsim::Options options;
    options.signals[3] = qvsim::Signal{qvsim::Waveshape::Dc, 0.0, 0.0, 0.25, 0.0, 1};
    SimSession sim(options);
    sim.cleared().send("FUNC VOLT\rINP4:DMM:COUP DC\rRANG4:AUTO 1\r");
    EXPECT_EQ(sim.ask("MEAS:DMM? INT4"), "250.0mV\r");
    sim.send("FUNC CAPA\rRANG:CAPA 500E-9\r");
    std::string capa = sim.query("MEAS:DMM? INT4");
    EXPECT_NE(capa.find('\xB5'), std::string::npos) << capa;  // 100 nF shows as 0.1000 uF
    EXPECT_EQ(sim.nextErrorCode(), 0);
    EXPECT_EQ(sim.ask("MEAS:DMM? INT5"), "");
    EXPECT_EQ(sim.nextErrorCode(), e::illegalParameterValue);
}

TEST(Autoset, FitsTheDisplayedChannelsAndTheTimebase) {
    qvsim::Options options;
    options.signals[0] = qvsim::Signal{qvsim::Waveshape::Sine, 50e3, 0.1, 0.0, 0.0, 1};
    SimSession sim(options);
    sim.cleared().send("AUTOS:EXE\r");
    EXPECT_EQ(sim.nextErrorCode(), 0);
    // 0.2 V peak to peak needs the 400 mV range; two periods of 20 us need 5 us/div.
    EXPECT_EQ(sim.query("VOLT1:RANG:PTP?;OFFS?;:DISP:TRAC:X:PDIV?"), "400mV;0;5E-6");
}

}  // namespace
