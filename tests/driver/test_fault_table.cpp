// The fault table: every fault an instrument or its link can show, against every
// operation that reads, on every kind of link. The instrument answers each query with a
// value that identifies it, so that a call can be judged against its own query's
// answer. The call that meets the fault returns its own value or a failure; the calls
// after it return their own values (a failure only when the link is gone), never
// another query's value with success.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <tuple>
#include <vector>

#include "config_bench.h"
#include "driver_session.h"

namespace {

using qvtest::InitSession;
using qvtest::Link;
using qvtest::ScriptedInstrument;
using namespace std::chrono_literals;

constexpr const char* identity = "DV Instruments,QV4204,SIM00001,1.02";

// What a call gave: its status, and the value it read as text (empty on failure).
struct Outcome {
    ViStatus status;
    std::string value;
};

std::string number(double value) {
    return std::to_string(value);
}

Outcome statusCheck(ViSession vi) {
    return {dvQV4200_runAutoset(vi), "checked"};
}

Outcome selfTest(ViSession vi) {
    ViInt16 result = -1;
    ViChar message[DVQV4200_SELF_TEST_MESSAGE_SIZE] = {};
    const ViStatus status = dvQV4200_selfTest(vi, &result, message);
    return {status, std::to_string(result)};
}

Outcome errorQuery(ViSession vi) {
    ViInt32 code = 0;
    ViChar text[DVQV4200_ERROR_TEXT_SIZE] = {};
    const ViStatus status = dvQV4200_errorQuery(vi, &code, text);
    return {status, std::to_string(code) + text};
}

Outcome revisionQuery(ViSession vi) {
    ViChar driver[DVQV4200_DRIVER_REVISION_SIZE] = {};
    ViChar instrument[DVQV4200_INSTRUMENT_REVISION_SIZE] = {};
    const ViStatus status = dvQV4200_revisionQuery(vi, driver, instrument);
    return {status, instrument};
}

Outcome channelTrace(ViSession vi) {
    std::vector<ViReal64> volts(DVQV4200_MAX_TRACE_POINTS, -99.0);
    ViInt32 points = -1;
    ViReal64 interval = 0;
    const ViStatus status = dvQV4200_readChToArr(vi, 0, volts.data(), &points, 0, &interval);
    return {status, std::to_string(points) + "/" + number(volts[0]) + "/" + number(volts[2499])};
}

Outcome fileTrace(ViSession vi) {
    std::vector<ViReal64> volts(DVQV4200_MAX_TRACE_POINTS, -99.0);
    ViInt32 points = -1;
    ViReal64 interval = 0;
    ViChar name[] = "A.TRC";
    const ViStatus status = dvQV4200_readFileToArr(vi, DVQV4200_LOCATION_INSTRUMENT, name,
                                                   volts.data(), &points, 0, &interval);
    return {status, std::to_string(points) + "/" + number(volts[0]) + "/" + number(volts[2499])};
}

Outcome measurement(ViSession vi) {
    ViReal64 value = 0;
    const ViStatus status = dvQV4200_readMeasurement(vi, DVQV4200_MEAS_FREQUENCY, 0, &value, 0);
    return {status, number(value)};
}

Outcome meter(ViSession vi) {
    ViReal64 value = 0;
    const ViStatus status = dvQV4200_readMeterMeas(vi, 1, &value);
    return {status, number(value)};
}

Outcome cursors(ViSession vi) {
    ViReal64 v[8] = {};
    const ViStatus status =
        dvQV4200_readCursors(vi, 0, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
    std::string all;
    for (const ViReal64 x : v) all += number(x) + ",";
    return {status, all};
}

Outcome runState(ViSession vi) {
    const qvtest::TrigModeGuard keep;
    TrigMode.store(DVQV4200_TRIG_MODE_NORMAL);
    return {dvQV4200_setPulsTrigger(vi, DVQV4200_PULSE_EQUAL, 1e-6), "armed"};
}

Outcome catalog(ViSession vi) {
    ViChar name[] = "A.TRC";
    return {dvQV4200_writeFileToMem(vi, name, 1), "loaded"};
}

struct Operation {
    const char* what;
    std::string query;  // the query the fault hits
    std::string reply;  // its own answer, as the serial line carries it
    std::function<Outcome(ViSession)> call;
    bool block = false;        // the reply is a definite-length block (10 s transfers)
    bool longTimeout = false;  // the call waits 80 s of its own for the reply
};

std::string traceReply() {
    return qvtest::stepRecord() + "\r\nEND";
}

const std::vector<Operation>& operations() {
    static const std::vector<Operation> all = {
        {"status check", "*ESR?\r", "0\r", statusCheck},
        {"self-test", "*TST?\r", "3\r", selfTest, false, true},
        {"error queue", "SYST:ERR?\r", "-113,\"Undefined header\"\r", errorQuery},
        {"identity", "*IDN?\r", std::string(identity) + "\r", revisionQuery},
        {"channel state", ":DISP:TRAC:STAT1?\r", "1\r", channelTrace},
        {"trace block", "TRAC? INT1\r", traceReply(), channelTrace, true},
        {"measurement", "MEAS:FREQ? INT1\r", "1.25E+3\r", measurement},
        {"multimeter", "MEAS:DMM? INT1\r", "7.5V\r", meter},
        {"cursor position", "DISP:CURS:TIME1:POS?\r", "150\r", cursors},
        {"run state", "TRIG:RUN:STAT?\r", "1\r", runState},
        {"catalog", "MMEM:CAT?\r", "20000,80000,\"A.TRC,TRC,10041\"\r", catalog},
        {"file block", "MMEM:DATA? \"A.TRC\"\r", qvtest::stepRecord() + "\r\n", fileTrace, true},
    };
    return all;
}

// Every query answered with a value of its own.
void answerEachQueryItsOwnWay(ScriptedInstrument& inst) {
    for (const Operation& op : operations()) inst.on(op.query, op.reply);
    answerCursorQueriesAfterTheFirst(inst);
}

enum class Fault {
    Silence,
    Garbage,
    CutBlock,
    HugeLength,
    TrailingBytes,
    LateAnswer,
    LostLink,
    SlowDrip,
    EarlierAnswer,
    EmptyAnswer,
};

const char* faultName(Fault fault) {
    constexpr const char* names[] = {"Silence",       "Garbage",    "CutBlock", "HugeLength",
                                     "TrailingBytes", "LateAnswer", "LostLink", "SlowDrip",
                                     "EarlierAnswer", "EmptyAnswer"};
    return names[static_cast<int>(fault)];
}

using qvtest::linkName;

// Faults that make the call wait for its timeout: the block transfers and the self-test
// raise it to 10 s and 80 s, which the table does not wait out. A serial block read ends
// only at its count, so every reply too short for it waits the timeout as well.
bool waitsTheTimeout(Fault fault, Link link) {
    switch (fault) {
        case Fault::Silence:
        case Fault::LateAnswer:
        case Fault::SlowDrip:
            return true;
        case Fault::Garbage:
        case Fault::EmptyAnswer:
            return link == Link::Serial;
        // A socket waits for the whole block its header announces.
        case Fault::CutBlock:
            return link == Link::Serial || link == Link::Socket;
        default:
            return false;
    }
}

bool applies(Fault fault, Link link, const Operation& op) {
    if ((fault == Fault::CutBlock || fault == Fault::HugeLength) && !op.block) return false;
    if ((op.block || op.longTimeout) && waitsTheTimeout(fault, link)) return false;
    return true;
}

// What the link carries of a reply the serial line carries as `reply`.
std::string onTheLink(Link link, const std::string& reply) {
    return link == Link::Socket ? reply + "\n" : reply;
}

// A reply that is no answer of the form any query asks for.
constexpr const char* garbage = "\x01?#zz%\xff";

// An answer that belongs to another query and reads as a number.
constexpr const char* staleAnswer = "666\r";

class FaultTable : public ::testing::TestWithParam<std::tuple<Link, Fault>> {};

// The calls made after a fault, each with a query of its own.
const std::vector<Outcome (*)(ViSession)> nextCalls = {measurement, meter,        revisionQuery,
                                                       errorQuery,  channelTrace, measurement};

// Their values on a link in step.
std::vector<std::string> rightValues(ViSession vi) {
    std::vector<std::string> values;
    for (const auto call : nextCalls) {
        const Outcome outcome = call(vi);
        EXPECT_GE(outcome.status, VI_SUCCESS);
        values.push_back(outcome.value);
    }
    return values;
}

// The calls after the fault read their own answers; on a lost link they fail.
void expectTheNextCallsInStep(ViSession vi, Fault fault, const std::vector<std::string>& rights) {
    for (std::size_t i = 0; i < nextCalls.size(); ++i) {
        const std::string& right = rights[i];
        const Outcome outcome = nextCalls[i](vi);
        if (fault == Fault::LostLink) {
            EXPECT_LT(outcome.status, VI_SUCCESS) << outcome.value;
        } else {
            EXPECT_GE(outcome.status, VI_SUCCESS);
            EXPECT_EQ(outcome.value, right);
        }
    }
}

TEST_P(FaultTable, NoCallTakesAnotherQuerysReply) {
    const auto [link, fault] = GetParam();
    if (link == Link::Vxi11 && !qvtest::hasVxi11Link()) GTEST_SKIP() << "no VXI-11 front";
    for (const Operation& op : operations()) {
        if (!applies(fault, link, op)) continue;
        SCOPED_TRACE(op.what);
        ScriptedInstrument inst(link);
        const InitSession session(inst);
        const ViSession vi = session.vi();
        // The value the call gives when it reads its own answer.
        answerEachQueryItsOwnWay(inst);
        const std::string right = op.call(vi).value;
        const std::vector<std::string> rights = rightValues(vi);
        inst.clearWritten();
        inst.clearRules();

        const std::string half = op.reply.substr(0, op.reply.size() / 2);
        const bool timed =
            fault == Fault::Silence || fault == Fault::LateAnswer || fault == Fault::SlowDrip;
        switch (fault) {
            case Fault::Silence:
            case Fault::LateAnswer:
            case Fault::SlowDrip:
                inst.on(op.query, "", 1);
                break;
            case Fault::Garbage:
                inst.on(op.query, std::string(garbage) + "\r", 1);
                break;
            case Fault::CutBlock:
                inst.on(op.query, half, 1);
                break;
            case Fault::HugeLength:
                inst.on(op.query, "#9999999999" + std::string(3000, '\x55') + "\r", 1);
                break;
            case Fault::TrailingBytes:
                inst.on(op.query, op.reply + staleAnswer, 1);
                break;
            case Fault::LostLink:
                inst.hangUp();
                break;
            case Fault::EarlierAnswer:
                inst.send(onTheLink(link, staleAnswer));
                ASSERT_TRUE(inst.waitUntilSent(5s));
                break;
            case Fault::EmptyAnswer:
                inst.on(op.query, "\r", 1);
                break;
        }
        answerEachQueryItsOwnWay(inst);

        if (timed) {
            ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 150), VI_SUCCESS);
        }
        std::future<Outcome> running = std::async(std::launch::async, [&] { return op.call(vi); });
        if (fault == Fault::SlowDrip) {
            // The first half comes in time, the rest after the call gave up.
            ASSERT_TRUE(inst.waitForWritten(op.query, 5s));
            inst.sendPart(half);
        }
        const Outcome outcome = running.get();
        if (timed) {
            ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 4000), VI_SUCCESS);
        }
        if (outcome.status >= VI_SUCCESS && fault == Fault::Garbage &&
            outcome.value.find(garbage) != std::string::npos) {
            // A text the call shows as it came: its own query's answer, however odd.
        } else if (outcome.status >= VI_SUCCESS && fault == Fault::CutBlock) {
            // A record cut short decodes into the samples that arrived: its own, fewer.
            EXPECT_LT(std::stoi(outcome.value), std::stoi(right)) << outcome.value;
        } else if (outcome.status >= VI_SUCCESS) {
            EXPECT_EQ(outcome.value, right) << "success with another query's value";
        }
        switch (fault) {
            case Fault::Silence:
            case Fault::LostLink:
            case Fault::HugeLength:
                EXPECT_LT(outcome.status, VI_SUCCESS);
                break;
            // The instrument answers in order: what it still had to send comes before
            // anything the next command asks for.
            case Fault::LateAnswer:
                EXPECT_LT(outcome.status, VI_SUCCESS);
                inst.sendOnNextCommand(onTheLink(link, op.reply));
                break;
            case Fault::SlowDrip:
                EXPECT_LT(outcome.status, VI_SUCCESS);
                inst.sendOnNextCommand(onTheLink(link, op.reply.substr(half.size())));
                break;
            case Fault::TrailingBytes:
                // On a link with messages, an extra one behind the answer as well.
                if (link != Link::Serial && link != Link::Socket) inst.send(staleAnswer);
                break;
            default:
                break;
        }
        expectTheNextCallsInStep(vi, fault, rights);
    }
}

// Every pair of a link and a fault that meets at least one operation.
std::vector<std::tuple<Link, Fault>> faultsOnLinks() {
    std::vector<std::tuple<Link, Fault>> pairs;
    for (const Link link : {Link::Serial, Link::Loop, Link::Vxi11, Link::Socket}) {
        for (int f = 0; f <= static_cast<int>(Fault::EmptyAnswer); ++f) {
            const auto fault = static_cast<Fault>(f);
            for (const Operation& op : operations()) {
                if (!applies(fault, link, op)) continue;
                pairs.emplace_back(link, fault);
                break;
            }
        }
    }
    return pairs;
}

INSTANTIATE_TEST_SUITE_P(Links, FaultTable, ::testing::ValuesIn(faultsOnLinks()),
                         [](const auto& info) {
                             return std::string(linkName(std::get<0>(info.param))) +
                                    faultName(std::get<1>(info.param));
                         });

}  // namespace
