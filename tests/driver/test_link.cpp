// The link stays in step with the instrument: after a late answer, an extra reply line,
// a reply longer than the read, or an empty reply to any short query, the next call reads
// its own answer; dvQV4200_init starts from a clean link whatever the last program left
// on it; a block refused as too large is drained by time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "config_bench.h"
#include "driver_session.h"
#include "virtual_clock.h"

namespace {

using qvtest::InitSession;
using qvtest::Link;
using qvtest::ScriptedInstrument;
using qvtest::VirtualClock;
using namespace std::chrono_literals;

// What a stale reply holds: read by the next query, it would give this number.
constexpr const char* stale = "666\r";

struct ShortQuery {
    const char* what;
    std::string query;
    std::string goodReply;  // its number or text, then "\r"
    std::size_t readCount;  // the most the driver reads of it at once
    std::function<ViStatus(ViSession)> call;
    bool raisesTimeout = false;  // the call sets a long timeout of its own
};

ViStatus readCursors(ViSession vi) {
    ViReal64 v[8];
    return dvQV4200_readCursors(vi, 0, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
}

const std::vector<ShortQuery> shortQueries = {
    {"status check", "*ESR?\r", "0\r", 50, [](ViSession vi) { return dvQV4200_runAutoset(vi); }},
    {"self-test", "*TST?\r", "0\r", 50,
     [](ViSession vi) {
         ViInt16 result;
         ViChar message[DVQV4200_SELF_TEST_MESSAGE_SIZE];
         return dvQV4200_selfTest(vi, &result, message);
     },
     true},
    {"error queue", "SYST:ERR?\r", "0,\"No error\"\r", 512,
     [](ViSession vi) {
         ViInt32 code;
         ViChar text[DVQV4200_ERROR_TEXT_SIZE];
         return dvQV4200_errorQuery(vi, &code, text);
     }},
    {"identity", "*IDN?\r", "DV Instruments,QV4204,SIM00001,1.02\r", 512,
     [](ViSession vi) {
         ViChar driver[DVQV4200_DRIVER_REVISION_SIZE];
         ViChar instrument[DVQV4200_INSTRUMENT_REVISION_SIZE];
         return dvQV4200_revisionQuery(vi, driver, instrument);
     }},
    {"channel state", ":DISP:TRAC:STAT1?\r", "1\r", 5,
     [](ViSession vi) {
         std::vector<ViReal64> waveform(DVQV4200_MAX_TRACE_POINTS);
         ViInt32 points;
         ViReal64 interval;
         return dvQV4200_readChToArr(vi, 0, waveform.data(), &points, 0, &interval);
     }},
    {"measurement", "MEAS:FREQ? INT1\r", "1.25E+3\r", 512,
     [](ViSession vi) {
         ViReal64 value;
         return dvQV4200_readMeasurement(vi, DVQV4200_MEAS_FREQUENCY, 0, &value, 0);
     }},
    {"multimeter", "MEAS:DMM? INT1\r", "7.5V\r", 4096,
     [](ViSession vi) {
         ViReal64 reading;
         return dvQV4200_readMeterMeas(vi, 1, &reading);
     }},
    {"cursor position", "DISP:CURS:TIME1:POS?\r", "150\r", 4096, readCursors},
    {"phase state", "DISP:CURS:PHAS:STAT?\r", "1\r", 4096, readCursors},
    {"run state", "TRIG:RUN:STAT?\r", "1\r", 4096,
     [](ViSession vi) {
         const qvtest::TrigModeGuard keep;
         TrigMode.store(DVQV4200_TRIG_MODE_NORMAL);
         return dvQV4200_setPulsTrigger(vi, DVQV4200_PULSE_EQUAL, 1e-6);
     }},
    {"catalog", "MMEM:CAT?\r", "20000,80000,\"A.TRC,TRC,10041\"\r", 10300,
     [](ViSession vi) {
         ViChar name[] = "A.TRC";
         return dvQV4200_writeFileToMem(vi, name, 1);
     }},
};

enum class Fault { LateAnswer, ExtraLine, OverlongReply, EmptyReply };

const char* faultName(Fault fault) {
    switch (fault) {
        case Fault::LateAnswer:
            return "LateAnswer";
        case Fault::ExtraLine:
            return "ExtraLine";
        case Fault::OverlongReply:
            return "OverlongReply";
        case Fault::EmptyReply:
            break;
    }
    return "EmptyReply";
}

// The good reply with blanks behind its text, past what one read takes, and a stale
// number at the end of the same line.
std::string overlong(const ShortQuery& q) {
    return q.goodReply.substr(0, q.goodReply.size() - 1) + std::string(q.readCount + 100, ' ') +
           stale;
}

// Both of these read their own answer, whatever the fault before left behind.
void expectTheNextCallsRight(ViSession vi) {
    ViReal64 frequency = 0;
    EXPECT_EQ(dvQV4200_readMeasurement(vi, DVQV4200_MEAS_FREQUENCY, 0, &frequency, 0), VI_SUCCESS);
    EXPECT_EQ(frequency, 1250.0);
    ViReal64 volts = 0;
    EXPECT_EQ(dvQV4200_readMeterMeas(vi, 1, &volts), VI_SUCCESS);
    EXPECT_EQ(volts, 7.5);
}

class ShortQueryFault : public ::testing::TestWithParam<std::tuple<Link, Fault>> {};

TEST_P(ShortQueryFault, LeavesTheNextCallInStep) {
    const auto [link, fault] = GetParam();
    for (const ShortQuery& q : shortQueries) {
        if (fault == Fault::LateAnswer && q.raisesTimeout) continue;
        SCOPED_TRACE(q.what);
        ScriptedInstrument inst(link);
        const InitSession session(inst);
        const ViSession vi = session.vi();
        switch (fault) {
            case Fault::LateAnswer:
                inst.on(q.query, "", 1);  // nothing in time
                break;
            case Fault::ExtraLine:
                inst.on(q.query, q.goodReply + stale, 1);
                break;
            case Fault::OverlongReply:
                inst.on(q.query, overlong(q), 1);
                break;
            case Fault::EmptyReply:
                inst.on(q.query, "\r", 1);
                break;
        }
        answerEveryQuery(inst);

        if (fault == Fault::LateAnswer) {
            ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 150), VI_SUCCESS);
            EXPECT_EQ(q.call(vi), VI_ERROR_TMO);
            ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 4000), VI_SUCCESS);
            inst.send(stale);
        } else {
            q.call(vi);
        }
        expectTheNextCallsRight(vi);
    }
}

INSTANTIATE_TEST_SUITE_P(Link, ShortQueryFault,
                         ::testing::Combine(::testing::Values(Link::Serial, Link::Loop),
                                            ::testing::Values(Fault::LateAnswer, Fault::ExtraLine,
                                                              Fault::OverlongReply,
                                                              Fault::EmptyReply)),
                         [](const auto& info) {
                             return std::string(qvtest::linkName(std::get<0>(info.param))) +
                                    faultName(std::get<1>(info.param));
                         });

// After a read that failed, the next command clears a LAN link with a device clear, once.
TEST(DirtyLink, IsClearedBeforeTheNextCommandOnly) {
    ScriptedInstrument inst(Link::Loop);
    const InitSession session(inst);
    const ViSession vi = session.vi();
    const int clearsOfInit = inst.clears();
    inst.on("MEAS:FREQ? INT1\r", "", 1);
    answerEveryQuery(inst);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 100), VI_SUCCESS);
    ViReal64 value = 0;
    EXPECT_EQ(dvQV4200_readMeasurement(vi, DVQV4200_MEAS_FREQUENCY, 0, &value, 0), VI_ERROR_TMO);
    EXPECT_EQ(inst.clears(), clearsOfInit);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 4000), VI_SUCCESS);

    // A call refused for its parameters sends nothing, not even the clear.
    EXPECT_EQ(dvQV4200_readMeterMeas(vi, 9, &value), VI_ERROR_PARAMETER2);
    EXPECT_EQ(inst.clears(), clearsOfInit);
    inst.clearWritten();
    expectTheNextCallsRight(vi);
    EXPECT_EQ(inst.clears(), clearsOfInit + 1);
    // The clear, then the resynchronisation, then the call's own commands.
    EXPECT_EQ(inst.written(),
              "*OPC?;*OPC?\rDISP:CURS:REF INT1\rMEAS:FREQ? INT1\r*ESR?\r"
              "MEAS:DMM? INT1\r*ESR?\r");
}

// A serial line drained until quiet is not in step yet: a late answer may still come.
// The next command resynchronises it first, and only that takes the mark off.
TEST(DirtyLink, ADrainedLineStaysSuspectUntilTheResynchronisation) {
    ScriptedInstrument inst(Link::Serial);
    const InitSession session(inst);
    const ViSession vi = session.vi();
    answerEveryQuery(inst);
    dvQV4200_markLinkDirty(vi);
    inst.send("1.5\r");
    EXPECT_TRUE(dvQV4200_drainUntilQuiet(vi));
    EXPECT_TRUE(dvQV4200_sessionData(vi)->linkDirty);
    inst.clearWritten();
    ViReal64 volts = 0;
    EXPECT_EQ(dvQV4200_readMeterMeas(vi, 1, &volts), VI_SUCCESS);
    EXPECT_EQ(volts, 7.5);
    EXPECT_FALSE(dvQV4200_sessionData(vi)->linkDirty);
    EXPECT_EQ(inst.written(), "\r*OPC?;*OPC?\rMEAS:DMM? INT1\r*ESR?\r");
}

// ---- dvQV4200_init on a link the last program left in a mess ------------------------

ViStatus initWithIdentity(ScriptedInstrument& inst, ViSession* vi) {
    return dvQV4200_init(const_cast<ViRsrc>(inst.resource().c_str()), VI_TRUE, vi);
}

constexpr const char* identity = "DV Instruments,QV4204,SIM00001,1.02\r";

void answerInit(ScriptedInstrument& inst) {
    inst.on("*IDN?\r", identity);
    qvtest::passStatusChecks(inst);
}

// After init, the session's own identity query reads the instrument's answer: nothing
// the last program left came between.
void expectTheIdentityInStep(ViSession vi) {
    ViChar driver[DVQV4200_DRIVER_REVISION_SIZE];
    ViChar instrument[DVQV4200_INSTRUMENT_REVISION_SIZE];
    EXPECT_EQ(dvQV4200_revisionQuery(vi, driver, instrument), VI_SUCCESS);
    EXPECT_STREQ(instrument, identity);
}

TEST(InitClearing, DropsWhatASerialLineHolds) {
    ScriptedInstrument inst(Link::Serial);
    answerInit(inst);
    // The end of a trace nobody read, and answers to queries of the last program.
    inst.send(std::string(3000, '\x55') + "\r\nEND1.5\r0\r");
    ASSERT_TRUE(inst.waitUntilSent(5s));
    ViSession vi = VI_NULL;
    EXPECT_EQ(initWithIdentity(inst, &vi), VI_SUCCESS);
    EXPECT_EQ(inst.written(),
              "\r*IDN?\r*CLS;:FORM INT;:FORM:DINT OFF\rFORM INT;FORM:DINT 1\r*ESR?\r");
    dvQV4200_close(vi);
}

// An instrument still sending when init starts (a chunk every 10 ms of the driver's
// time, 30 in all, the first already on the line): init waits until the line has been
// quiet for 50 ms after the last chunk, and no longer.
TEST(InitClearing, WaitsForASerialLineToGoQuiet) {
    ScriptedInstrument inst(Link::Serial);
    answerInit(inst);
    VirtualClock clock;
    const std::string chunk = std::string(99, '\x55') + "\r";
    inst.send(chunk);
    ASSERT_TRUE(inst.waitUntilSent(5s));
    int sent = 1;
    rt::TimePoint last = rt::Now();
    clock.onWait([&](std::chrono::nanoseconds) {
        if (sent == 30 || rt::Now() - last < 10ms) return;
        inst.send(chunk);
        EXPECT_TRUE(inst.waitUntilSent(5s));
        ++sent;
        last = rt::Now();
    });
    ViSession vi = VI_NULL;
    EXPECT_EQ(initWithIdentity(inst, &vi), VI_SUCCESS);
    EXPECT_EQ(sent, 30);
    const auto quiet = rt::Now() - last;
    EXPECT_GE(quiet, 50ms);
    EXPECT_LT(quiet, 60ms);
    expectTheIdentityInStep(vi);
    dvQV4200_close(vi);
}

// The last program's query was still being answered when init found the line silent:
// its late answer comes before the identity, and init drains the line and asks again.
TEST(InitClearing, ALateAnswerBeforeTheIdentityIsDrainedAndAskedAgain) {
    ScriptedInstrument inst(Link::Serial);
    inst.on("*IDN?\r", std::string("1.5\r") + identity, 1);
    answerInit(inst);
    ViSession vi = VI_NULL;
    EXPECT_EQ(initWithIdentity(inst, &vi), VI_SUCCESS);
    EXPECT_EQ(inst.written(),
              "\r*IDN?\r*IDN?\r*CLS;:FORM INT;:FORM:DINT OFF\rFORM INT;FORM:DINT 1\r*ESR?\r");
    expectTheIdentityInStep(vi);
    dvQV4200_close(vi);
}

// A silent line costs init only the short idle gap, not the quiet gap a busy line needs;
// a line that held bytes is left after the quiet gap, not sooner and not much later.
TEST(InitClearing, ASilentLineIsLeftAfterTheIdleGap) {
    ScriptedInstrument inst(Link::Serial);
    ViSession vi = inst.open();
    const VirtualClock clock;
    const auto start = rt::Now();
    EXPECT_TRUE(dvQV4200_drainUntilQuiet(vi, Expect::Silence));
    // 1 ms: about 11 character times at 115200 baud.
    const auto silent = rt::Now() - start;
    EXPECT_GE(silent, 1ms);
    EXPECT_LT(silent, 2ms);
    inst.send("0\r");
    ASSERT_TRUE(inst.waitUntilSent(5s));
    const auto busyStart = rt::Now();
    EXPECT_TRUE(dvQV4200_drainUntilQuiet(vi, Expect::Silence));
    const auto busy = rt::Now() - busyStart;
    EXPECT_GE(busy, 50ms);
    EXPECT_LT(busy, 75ms);
    EXPECT_TRUE(clock.waits().empty());  // only looks at the line, no wait of its own
}

// A line that never goes quiet: init stops waiting at its bound. Whenever the driver
// looks away from the line, the instrument sends more.
TEST(InitClearing, GivesUpOnABabblingLineWithinItsBound) {
    ScriptedInstrument inst(Link::Serial);
    answerInit(inst);
    VirtualClock clock;
    std::atomic<bool> babbling{true};
    clock.onWait([&](std::chrono::nanoseconds) {
        if (!babbling) return;
        inst.send(std::string(50, '\x55'));
        EXPECT_TRUE(inst.waitUntilSent(5s));
    });
    ViSession vi = VI_NULL;
    const auto start = rt::Now();
    const ViStatus status =
        dvQV4200_init(const_cast<ViRsrc>(inst.resource().c_str()), VI_FALSE, &vi);
    const auto took = rt::Now() - start;
    babbling = false;
    EXPECT_GE(took, drainBound);
    EXPECT_LT(took, drainBound + quietGap);
    EXPECT_TRUE(clock.waits().empty());
    if (vi != VI_NULL) dvQV4200_close(vi);
    (void)status;  // whatever the babble made of the replies
}

// A LAN link gets a device clear before init's first command: the replies the last
// program left queued are gone.
TEST(InitClearing, ClearsALanLinkFirst) {
    ScriptedInstrument inst(Link::Loop);
    answerInit(inst);
    inst.send("1.5\r");
    inst.send("0\r");
    ViSession vi = VI_NULL;
    EXPECT_EQ(initWithIdentity(inst, &vi), VI_SUCCESS);
    EXPECT_EQ(inst.clears(), 1);
    EXPECT_EQ(inst.written(),
              "*IDN?\r*CLS;:FORM INT;:FORM:DINT OFF\rFORM INT;FORM:DINT 1\r*ESR?\r");
    dvQV4200_close(vi);
}

// ---- Block reads ------------------------------------------------------------------

// A serial block that announces far more than fits is refused, and what the instrument
// sends of it is drained by time: the call does not wait for the bytes announced.
TEST(BlockDrain, AHugeAnnouncedBlockIsDrainedUntilQuiet) {
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    inst.on("TRAC? INT1\r", "#9999999999" + std::string(20000, '\x55'), 1);
    answerEveryQuery(inst);
    std::vector<ViReal64> waveform(DVQV4200_MAX_TRACE_POINTS);
    ViInt32 points = -1;
    ViReal64 interval = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dvQV4200_readChToArr(vi, 0, waveform.data(), &points, 0, &interval),
              VI_ERROR_INSTR_INTERPRETING_RESPONSE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(points, -1);
    expectTheNextCallsRight(vi);
}

}  // namespace
