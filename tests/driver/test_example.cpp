// The quick acquisition: its own checks before any traffic, then the five calls in
// their order with their fixed values (the bytes must be exactly those of the five
// calls made one by one), stopping at the first failure, with the timebase rows that
// the fixed offset of -250 rules out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "config_bench.h"
#include "waveform_records.h"

namespace {

using qvtest::Link;
using qvtest::ScriptedInstrument;

const std::string record = qvtest::fixedRecord(18, 8, {qvtest::zeroLevel + 32768});

struct Settings {
    ViInt16 channel;
    ViInt16 timebase;
    ViInt16 sensitivity;
    ViInt16 coupling;
};

struct Outputs {
    std::vector<ViReal64> volts = std::vector<ViReal64>(2500, -7777.0);
    ViInt32 points = -77;
    ViReal64 interval = -7777.0;
};

// An instrument whose channels are all on (or `activeAnswer`) and whose traces are the
// record above.
void script(ScriptedInstrument& inst, const char* activeAnswer = "1\r") {
    for (int n = 1; n <= 4; ++n) {
        inst.on(":DISP:TRAC:STAT" + std::to_string(n) + "?\r", activeAnswer);
        inst.on("TRAC? INT" + std::to_string(n) + "\r", record + "\r\nEND");
    }
    qvtest::passStatusChecks(inst);
}

// What the quick acquisition sends, and returns.
struct Transcript {
    ViStatus status;
    std::string sent;
};

Transcript runExample(const Settings& s, Outputs& out, const char* activeAnswer = "1\r") {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    script(inst, activeAnswer);
    const ViStatus status = dvQV4200_example(vi, s.channel, s.timebase, s.sensitivity, s.coupling,
                                             out.volts.data(), &out.points, 7, &out.interval);
    return {status, inst.written()};
}

// The five calls one by one, with the values the quick acquisition is meant to use,
// up to the first negative status.
Transcript runByHand(const Settings& s, const char* activeAnswer = "1\r") {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    script(inst, activeAnswer);
    Outputs out;
    const std::vector<std::function<ViStatus()>> steps = {
        [&] {
            return dvQV4200_verticalSetup(vi, static_cast<ViInt16>(s.channel + 1), 1, s.coupling, 1,
                                          s.sensitivity, 0.0, 1);
        },
        [&] { return dvQV4200_horizontalSetup(vi, s.timebase, -250.0); },
        [&] { return dvQV4200_setGeneralTrigger(vi, s.channel, 1, 0, 0, 1, 0.0, 4e-8); },
        [&] { return dvQV4200_runAcquisition(vi, 1); },
        [&] {
            return dvQV4200_readChToArr(vi, s.channel, out.volts.data(), &out.points, 7,
                                        &out.interval);
        },
    };
    ViStatus status = VI_SUCCESS;
    for (const auto& step : steps) {
        status = step();
        if (status < VI_SUCCESS) break;
    }
    return {status, inst.written()};
}

class Example : public ::testing::Test {
protected:
    qvtest::TrigModeGuard trigModeGuard;
};

TEST_F(Example, FiveCallsInOrderThenTheTrace) {
    for (const Settings s : {Settings{1, 5, 8, 1}, Settings{3, 33, 0, 2}, Settings{0, 14, 11, 0}}) {
        SCOPED_TRACE(testing::Message() << "channel " << s.channel << ", timebase " << s.timebase);
        TrigMode.store(DVQV4200_TRIG_MODE_NORMAL);
        Outputs out;
        const Transcript run = runExample(s, out);
        ASSERT_EQ(run.status, VI_SUCCESS);
        EXPECT_EQ(run.sent, runByHand(s).sent);
        const std::string n = std::to_string(s.channel + 1);
        EXPECT_TRUE(run.sent.ends_with(":DISP:TRAC:STAT" + n + "?\rTRAC? INT" + n + "\r*ESR?\r"))
            << run.sent;
        EXPECT_EQ(out.points, 2500);
        EXPECT_EQ(out.volts[0], 1.0);
        EXPECT_DOUBLE_EQ(out.interval, 4e-6);
        EXPECT_EQ(TrigMode.load(), DVQV4200_TRIG_MODE_AUTO);  // left in automatic mode
    }
}

// Channel 3 is input 4 everywhere: the vertical commands, the trigger source, the read.
TEST_F(Example, LastChannelIsInputFour) {
    Outputs out;
    const Transcript run = runExample({3, 5, 8, 1}, out);
    ASSERT_EQ(run.status, VI_SUCCESS);
    EXPECT_NE(run.sent.find("DISP:TRAC:STAT4 1\r"), std::string::npos) << run.sent;
    EXPECT_NE(run.sent.find("TRIG:SOUR INT4\r"), std::string::npos) << run.sent;
    EXPECT_TRUE(run.sent.ends_with(":DISP:TRAC:STAT4?\rTRAC? INT4\r*ESR?\r")) << run.sent;
    EXPECT_EQ(run.sent.find("INT1"), std::string::npos);
}

// The offset of -250 lies within -10 to +25 divisions only for some rows; the others
// fail in the timebase call, after the channel and the timebase were sent.
TEST_F(Example, TimebaseRowsTheOffsetRulesOut) {
    const std::vector<ViInt16> reaching = {5, 6, 7, 8, 14, 15, 16, 17, 23, 24, 25, 26, 32, 33};
    for (ViInt16 timebase = 0; timebase <= 33; ++timebase) {
        SCOPED_TRACE(timebase);
        const Settings s{0, timebase, 8, 1};
        Outputs out;
        const Transcript run = runExample(s, out);
        const Transcript byHand = runByHand(s);
        EXPECT_EQ(run.sent, byHand.sent);
        if (std::find(reaching.begin(), reaching.end(), timebase) != reaching.end()) {
            EXPECT_EQ(run.status, VI_SUCCESS);
        } else {
            EXPECT_EQ(run.status, VI_ERROR_PARAMETER3);
            EXPECT_EQ(run.sent.find("TRAC?"), std::string::npos);
            EXPECT_FALSE(run.sent.empty());  // the channel and the timebase went out
            EXPECT_EQ(out.points, -77);
        }
    }
}

TEST_F(Example, OwnChecksComeFirstAndSendNothing) {
    struct Case {
        Settings s;
        ViStatus status;
    };
    const std::vector<Case> cases = {
        {{4, 5, 8, 1}, VI_ERROR_PARAMETER2},
        {{-1, 34, 18, 3}, VI_ERROR_PARAMETER2},
        {{0, 34, 8, 1}, VI_ERROR_PARAMETER3},  // accepted by the timebase call, not here
        {{0, -1, 18, 3}, VI_ERROR_PARAMETER3},
        {{0, 5, 18, 1}, VI_ERROR_PARAMETER4},
        {{0, 5, -1, 3}, VI_ERROR_PARAMETER4},
        {{0, 5, 8, 3}, VI_ERROR_PARAMETER5},
        // Passes here, but probe 1 allows sensitivity rows 0 to 11 only.
        {{0, 5, 12, 1}, DVQV4200_ERROR_PARAMETER6_INCONSISTENT},
        {{0, 5, 17, 1}, DVQV4200_ERROR_PARAMETER6_INCONSISTENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s.channel << "/" << c.s.timebase << "/"
                                        << c.s.sensitivity << "/" << c.s.coupling);
        Outputs out;
        const Transcript run = runExample(c.s, out);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.sent, "");
    }
}

TEST_F(Example, InactiveChannelIsFoundAfterTheSetup) {
    const Settings s{1, 5, 8, 1};
    Outputs out;
    const Transcript run = runExample(s, out, "0\r");
    EXPECT_EQ(run.status, DVQV4200_ERROR_CHANNEL_NOT_ACTIVE);
    EXPECT_EQ(run.sent, runByHand(s, "0\r").sent);
    EXPECT_TRUE(run.sent.ends_with(":DISP:TRAC:STAT2?\r")) << run.sent;
    EXPECT_EQ(out.points, -77);
}

// A failure in the first call ends the quick acquisition there.
TEST_F(Example, FirstFailureEndsTheSequence) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    inst.on("*ESR?\r", "32\r", 1);  // the vertical setup's status check
    script(inst);
    Outputs out;
    EXPECT_EQ(dvQV4200_example(vi, 0, 5, 8, 1, out.volts.data(), &out.points, 0, &out.interval),
              DVQV4200_ERROR_INSTRUMENT_SPECIFIC);
    const std::string sent = inst.written();
    EXPECT_EQ(sent.find("*ESR?\r"), sent.size() - 6) << sent;  // nothing after the first check
}

}  // namespace
