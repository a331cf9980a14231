// Events over VXI-11 against the simulated instrument, in-process: service requests
// that the instrument raises through its interrupt channel (the status byte's MAV,
// ESB with *ESE, operation complete after *OPC, selected by *SRE) reach queued waiters
// and installed handlers; asynchronous reads and writes end with an I/O completion;
// a failing operation calls the exception handlers. Handlers that block, sessions
// closed with events waiting and thousands of events are covered too.
#include <gtest/gtest.h>

#if __has_include("vxi11_front.h")

#include <visa.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "instrument.h"
#include "options.h"
#include "vxi11_front.h"

namespace {

using namespace std::chrono_literals;

constexpr ViUInt32 kWaitMs = 10000;  // for events that must come

class Vxi11Events : public ::testing::Test {
protected:
    void SetUp() override {
        front_ = std::make_unique<qvsim::Vxi11Front>(device_, qvsim::Vxi11Options{});
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
        vi_ = open();
        write(vi_, "*CLS\n");
    }
    void TearDown() override { viClose(rm_); }

    ViSession open() {
        const std::string resource =
            "TCPIP::127.0.0.1:" + std::to_string(front_->port()) + "::INSTR";
        ViSession vi = VI_NULL;
        EXPECT_EQ(viOpen(rm_, resource.c_str(), VI_NULL, VI_TMO_IMMEDIATE, &vi), VI_SUCCESS);
        viSetAttribute(vi, VI_ATTR_TMO_VALUE, 5000);
        return vi;
    }
    static void write(ViSession vi, const std::string& text) {
        ViUInt32 sent = 0;
        ASSERT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()),
                          static_cast<ViUInt32>(text.size()), &sent),
                  VI_SUCCESS);
    }
    static std::string read(ViSession vi) {
        char buffer[256] = {};
        ViUInt32 got = 0;
        EXPECT_GE(viRead(vi, reinterpret_cast<ViPBuf>(buffer), sizeof buffer, &got), VI_SUCCESS);
        return std::string(buffer, got);
    }
    // A query whose reply sets MAV, then the reply read (MAV goes off again).
    static void queryAndRead(ViSession vi) {
        write(vi, "*IDN?\n");
        EXPECT_NE(read(vi), "");
    }
    // Waits for a service request: VI_SUCCESS, with the event's context checked.
    static ViStatus awaitServiceRequest(ViSession vi, ViUInt32 timeoutMs = kWaitMs) {
        ViEventType type = 0;
        ViEvent context = VI_NULL;
        const ViStatus status = viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, timeoutMs, &type, &context);
        if (status < VI_SUCCESS) return status;
        EXPECT_EQ(type, VI_EVENT_SERVICE_REQ);
        ViEventType attribute = 0;
        EXPECT_EQ(viGetAttribute(context, VI_ATTR_EVENT_TYPE, &attribute), VI_SUCCESS);
        EXPECT_EQ(attribute, VI_EVENT_SERVICE_REQ);
        EXPECT_EQ(viClose(context), VI_SUCCESS);
        return status;
    }

    qvsim::Instrument instrument_{qvsim::defaultOptions()};
    qvsim::InstrumentDevice device_{instrument_};
    std::unique_ptr<qvsim::Vxi11Front> front_;
    ViSession rm_ = VI_NULL;
    ViSession vi_ = VI_NULL;
};

// A handler that records its calls; it may be told to block until released.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread::id> threads;
    std::vector<ViSession> sessions;
    std::vector<ViEventType> types;
    std::vector<ViStatus> statuses;
    std::vector<std::string> operations;
    std::vector<ViUInt16> stbs;
    bool block = false;
    bool readStb = false;
    int calls = 0;

    static ViStatus handle(ViSession vi, ViEventType type, ViEvent context, ViAddr user) {
        auto& self = *static_cast<Recorder*>(user);
        ViEventType attribute = 0;
        viGetAttribute(context, VI_ATTR_EVENT_TYPE, &attribute);
        ViStatus status = VI_SUCCESS;
        char operation[256] = {};
        if (type == VI_EVENT_EXCEPTION) {
            viGetAttribute(context, VI_ATTR_STATUS, &status);
            viGetAttribute(context, VI_ATTR_OPER_NAME, operation);
        }
        ViUInt16 stb = 0;
        if (self.readStb) viReadSTB(vi, &stb);  // I/O on its own session from a handler
        std::unique_lock lock(self.mutex);
        self.threads.push_back(std::this_thread::get_id());
        self.sessions.push_back(vi);
        self.types.push_back(attribute);
        self.statuses.push_back(status);
        self.operations.emplace_back(operation);
        self.stbs.push_back(stb);
        ++self.calls;
        self.changed.notify_all();
        self.changed.wait(lock, [&] { return !self.block; });
        return VI_SUCCESS;
    }
    bool awaitCalls(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return calls >= count; });
    }
    void release() {
        const std::lock_guard lock(mutex);
        block = false;
        changed.notify_all();
    }
};

// What sets the request bit: a summary bit of the status byte selected by *SRE.
struct RequestCase {
    const char* name;
    const char* setup;    // enables the summary bit
    const char* trigger;  // makes it come on
    ViUInt16 summaryBit;  // in the status byte read afterwards
};

class ServiceRequestCauses : public Vxi11Events,
                             public ::testing::WithParamInterface<RequestCase> {};

TEST_P(ServiceRequestCauses, ASummaryBitSelectedBySreReachesTheQueue) {
    const RequestCase& c = GetParam();
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
    write(vi_, c.setup);
    // Nothing is requested yet.
    EXPECT_EQ(awaitServiceRequest(vi_, 100), VI_ERROR_TMO);
    write(vi_, c.trigger);
    ASSERT_EQ(awaitServiceRequest(vi_), VI_SUCCESS);
    ViUInt16 stb = 0;
    ASSERT_EQ(viReadSTB(vi_, &stb), VI_SUCCESS);
    EXPECT_EQ(stb & (0x40 | c.summaryBit), 0x40 | c.summaryBit);
    // One request for one rising edge.
    EXPECT_EQ(awaitServiceRequest(vi_, 100), VI_ERROR_TMO);
}

INSTANTIATE_TEST_SUITE_P(
    Vxi11, ServiceRequestCauses,
    ::testing::Values(RequestCase{"MessageAvailable", "*SRE 16\n", "*IDN?\n", 0x10},
                      RequestCase{"EventStatusOnError", "*ESE 32;*SRE 32\n", "NO:SUCH:HEADER\n",
                                  0x20},
                      RequestCase{"OperationComplete", "*ESE 1;*SRE 32\n", "*OPC\n", 0x20}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Vxi11Events, WithoutSreNoRequestIsSent) {
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
    write(vi_, "*ESE 1;*OPC\n");
    queryAndRead(vi_);
    EXPECT_EQ(awaitServiceRequest(vi_, 200), VI_ERROR_TMO);
}

TEST_F(Vxi11Events, EveryLinkThatEnabledRequestsGetsTheInstrumentsOwnButNotAnothersMav) {
    const ViSession other = open();
    const ViSession silent = open();  // never enables them
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
    ASSERT_EQ(viEnableEvent(other, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
    ASSERT_EQ(viEnableEvent(silent, VI_EVENT_IO_COMPLETION, VI_QUEUE, VI_NULL), VI_SUCCESS);
    write(vi_, "*SRE 48;*ESE 1\n");
    // A reply waiting on this link is its own MAV only.
    write(vi_, "*IDN?\n");
    ASSERT_EQ(awaitServiceRequest(vi_), VI_SUCCESS);
    EXPECT_EQ(awaitServiceRequest(other, 200), VI_ERROR_TMO);
    EXPECT_NE(read(vi_), "");
    // The event status register is the instrument's: both links request service.
    write(other, "*OPC\n");
    EXPECT_EQ(awaitServiceRequest(vi_), VI_SUCCESS);
    EXPECT_EQ(awaitServiceRequest(other), VI_SUCCESS);
    EXPECT_EQ(viWaitOnEvent(silent, VI_ALL_ENABLED_EVENTS, 0, nullptr, nullptr), VI_ERROR_TMO);
}

TEST_F(Vxi11Events, AllEnabledEventsDiscardAndTheQueueLength) {
    ViUInt32 length = 0;
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_MAX_QUEUE_LENGTH, &length), VI_SUCCESS);
    EXPECT_EQ(length, 50u);
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_MAX_QUEUE_LENGTH, 2), VI_SUCCESS);
    EXPECT_EQ(viSetAttribute(vi_, VI_ATTR_MAX_QUEUE_LENGTH, 0), VI_ERROR_NSUP_ATTR_STATE);
    EXPECT_EQ(viWaitOnEvent(vi_, VI_ALL_ENABLED_EVENTS, 0, nullptr, nullptr), VI_ERROR_NENABLED);
    EXPECT_EQ(viWaitOnEvent(vi_, VI_EVENT_SERVICE_REQ, 0, nullptr, nullptr), VI_ERROR_NENABLED);
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS_EVENT_EN);
    // A handler beside the queue tells when each request has come.
    Recorder recorder;
    ASSERT_EQ(viInstallHandler(vi_, VI_EVENT_SERVICE_REQ, &Recorder::handle, &recorder),
              VI_SUCCESS);
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_SUCCESS);
    write(vi_, "*SRE 16\n");
    // Three requests into a queue of two: the third is lost.
    for (int i = 0; i < 3; ++i) {
        write(vi_, "*IDN?\n");
        ASSERT_TRUE(recorder.awaitCalls(i + 1));
        EXPECT_NE(read(vi_), "");
    }
    ASSERT_EQ(viDisableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_HNDLR), VI_SUCCESS);
    ViEventType type = 0;
    EXPECT_EQ(viWaitOnEvent(vi_, VI_ALL_ENABLED_EVENTS, kWaitMs, &type, nullptr), VI_SUCCESS);
    EXPECT_EQ(type, VI_EVENT_SERVICE_REQ);
    EXPECT_EQ(viDiscardEvents(vi_, VI_EVENT_SERVICE_REQ, VI_QUEUE), VI_SUCCESS);
    EXPECT_EQ(viDiscardEvents(vi_, VI_EVENT_SERVICE_REQ, VI_QUEUE), VI_SUCCESS_QUEUE_EMPTY);
    EXPECT_EQ(viWaitOnEvent(vi_, VI_ALL_ENABLED_EVENTS, 0, nullptr, nullptr), VI_ERROR_TMO);
    EXPECT_EQ(viDisableEvent(vi_, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS);
    EXPECT_EQ(viDisableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_QUEUE), VI_SUCCESS_EVENT_DIS);
}

TEST_F(Vxi11Events, SeveralHandlersAreCalledOnAThreadOfQvisasWithSessionAndContext) {
    Recorder first;
    Recorder second;
    second.readStb = true;
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL),
              VI_ERROR_HNDLR_NINSTALLED);
    ASSERT_EQ(viInstallHandler(vi_, VI_EVENT_SERVICE_REQ, &Recorder::handle, &first), VI_SUCCESS);
    ASSERT_EQ(viInstallHandler(vi_, VI_EVENT_SERVICE_REQ, &Recorder::handle, &second), VI_SUCCESS);
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_SUCCESS);
    write(vi_, "*SRE 16\n");
    write(vi_, "*IDN?\n");
    ASSERT_TRUE(first.awaitCalls(1));
    ASSERT_TRUE(second.awaitCalls(1));
    EXPECT_NE(first.threads[0], std::this_thread::get_id());
    EXPECT_EQ(first.sessions[0], vi_);
    EXPECT_EQ(first.types[0], VI_EVENT_SERVICE_REQ);
    EXPECT_EQ(second.stbs[0] & 0x50, 0x50);  // the handler's own viReadSTB
    EXPECT_NE(read(vi_), "");
    // Uninstalled, a handler is called no more; the other still is.
    ASSERT_EQ(viUninstallHandler(vi_, VI_EVENT_SERVICE_REQ, &Recorder::handle, &first), VI_SUCCESS);
    EXPECT_EQ(viUninstallHandler(vi_, VI_EVENT_SERVICE_REQ, &Recorder::handle, &first),
              VI_ERROR_INV_HNDLR_REF);
    write(vi_, "*IDN?\n");
    ASSERT_TRUE(second.awaitCalls(2));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(viDisableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_HNDLR), VI_SUCCESS);
    EXPECT_EQ(viUninstallHandler(vi_, VI_EVENT_SERVICE_REQ, VI_ANY_HNDLR, nullptr), VI_SUCCESS);
}

TEST_F(Vxi11Events, AHandlerThatBlocksHoldsUpNeitherTheQueueNorTheLinkNorOtherSessions) {
    const ViSession other = open();
    Recorder blocking;
    blocking.block = true;
    Recorder free;
    ASSERT_EQ(viInstallHandler(vi_, VI_EVENT_SERVICE_REQ, &Recorder::handle, &blocking),
              VI_SUCCESS);
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_HNDLR | VI_QUEUE, VI_NULL), VI_SUCCESS);
    ASSERT_EQ(viInstallHandler(other, VI_EVENT_SERVICE_REQ, &Recorder::handle, &free), VI_SUCCESS);
    ASSERT_EQ(viEnableEvent(other, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_SUCCESS);
    write(vi_, "*SRE 32;*ESE 1\n");
    write(vi_, "*OPC\n");
    ASSERT_TRUE(blocking.awaitCalls(1));
    ASSERT_TRUE(free.awaitCalls(1));
    // While the handler blocks, the queue takes requests and the link works.
    ASSERT_EQ(awaitServiceRequest(vi_), VI_SUCCESS);
    write(vi_, "*ESR?\n");
    EXPECT_EQ(read(vi_), "1\r");
    write(vi_, "*OPC\n");
    ASSERT_EQ(awaitServiceRequest(vi_), VI_SUCCESS);
    ASSERT_TRUE(free.awaitCalls(2));
    EXPECT_EQ(blocking.calls, 1);
    // Released, it is called for the request that came meanwhile.
    blocking.release();
    ASSERT_TRUE(blocking.awaitCalls(2));
}

TEST_F(Vxi11Events, AHandlerThatBlocksIsWaitedForByClose) {
    Recorder blocking;
    blocking.block = true;
    ASSERT_EQ(viInstallHandler(vi_, VI_EVENT_SERVICE_REQ, &Recorder::handle, &blocking),
              VI_SUCCESS);
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_SUCCESS);
    write(vi_, "*SRE 32;*ESE 1;*OPC\n");
    ASSERT_TRUE(blocking.awaitCalls(1));
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        EXPECT_EQ(viClose(vi_), VI_SUCCESS);
        closed = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(closed);  // the handler still runs: its context must stay valid
    blocking.release();
    closer.join();
    EXPECT_TRUE(closed);
    EXPECT_EQ(blocking.calls, 1);
}

TEST_F(Vxi11Events, AHandlerMayCloseItsOwnSession) {
    static ViStatus (*const closing)(ViSession, ViEventType, ViEvent, ViAddr) =
        [](ViSession vi, ViEventType, ViEvent, ViAddr user) -> ViStatus {
        static_cast<std::promise<ViStatus>*>(user)->set_value(viClose(vi));
        return VI_SUCCESS;
    };
    // The handler runs on qvisa's thread: its status comes back through a future.
    std::promise<ViStatus> closedStatus;
    auto closed = closedStatus.get_future();
    ASSERT_EQ(viInstallHandler(vi_, VI_EVENT_SERVICE_REQ, closing, &closedStatus), VI_SUCCESS);
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_SUCCESS);
    write(vi_, "*SRE 32;*ESE 1;*OPC\n");
    ASSERT_EQ(closed.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(closed.get(), VI_SUCCESS);
    ViUInt32 timeout = 0;
    EXPECT_EQ(viGetAttribute(vi_, VI_ATTR_TMO_VALUE, &timeout), VI_ERROR_INV_OBJECT);
}

TEST_F(Vxi11Events, ASessionClosedWithEventsQueuedAndAWaiterGoesCleanly) {
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_IO_COMPLETION, VI_QUEUE, VI_NULL), VI_SUCCESS);
    write(vi_, "*SRE 32;*ESE 1;*OPC\n");
    ASSERT_EQ(awaitServiceRequest(vi_), VI_SUCCESS);
    // Events left in the queue, and an event object left open.
    static const char kCommand[] = "*CLS\n";
    ViJobId job = 0;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(viWriteAsync(vi_, reinterpret_cast<ViConstBuf>(kCommand), 5, &job), VI_SUCCESS);
    ViEvent context = VI_NULL;
    ASSERT_EQ(viWaitOnEvent(vi_, VI_EVENT_IO_COMPLETION, kWaitMs, nullptr, &context), VI_SUCCESS);
    // A waiter on another thread returns when the session closes.
    // (It may also come too late and find the session gone.)
    std::thread waiter([&] {
        const ViStatus status =
            viWaitOnEvent(vi_, VI_EVENT_SERVICE_REQ, VI_TMO_INFINITE, nullptr, nullptr);
        EXPECT_TRUE(status == VI_ERROR_ABORT || status == VI_ERROR_INV_OBJECT) << status;
    });
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(viClose(vi_), VI_SUCCESS);
    waiter.join();
    ViEventType type = 0;
    EXPECT_EQ(viGetAttribute(context, VI_ATTR_EVENT_TYPE, &type), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(context), VI_ERROR_INV_OBJECT);  // it went with its session
}

TEST_F(Vxi11Events, AnAsynchronousReadCompletesWithJobStatusBufferAndCount) {
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_IO_COMPLETION, VI_QUEUE, VI_NULL), VI_SUCCESS);
    write(vi_, "*ESE 61\n");
    write(vi_, "*ESE?\n");
    ViByte buffer[64] = {};
    ViJobId job = VI_NULL;
    ASSERT_EQ(viReadAsync(vi_, buffer, sizeof buffer, &job), VI_SUCCESS);
    EXPECT_NE(job, VI_NULL);
    ViEvent context = VI_NULL;
    ViEventType type = 0;
    ASSERT_EQ(viWaitOnEvent(vi_, VI_EVENT_IO_COMPLETION, kWaitMs, &type, &context), VI_SUCCESS);
    EXPECT_EQ(type, VI_EVENT_IO_COMPLETION);
    ViJobId reported = VI_NULL;
    ViStatus status = 1;
    ViBuf reportedBuffer = nullptr;
    ViUInt64 count = 0;
    ViUInt32 count32 = 0;
    char operation[256] = {};
    ASSERT_EQ(viGetAttribute(context, VI_ATTR_JOB_ID, &reported), VI_SUCCESS);
    ASSERT_EQ(viGetAttribute(context, VI_ATTR_STATUS, &status), VI_SUCCESS);
    ASSERT_EQ(viGetAttribute(context, VI_ATTR_BUFFER, &reportedBuffer), VI_SUCCESS);
    ASSERT_EQ(viGetAttribute(context, VI_ATTR_RET_COUNT_64, &count), VI_SUCCESS);
    ASSERT_EQ(viGetAttribute(context, VI_ATTR_RET_COUNT_32, &count32), VI_SUCCESS);
    ASSERT_EQ(viGetAttribute(context, VI_ATTR_OPER_NAME, operation), VI_SUCCESS);
    EXPECT_EQ(reported, job);
    EXPECT_EQ(status, VI_SUCCESS);
    EXPECT_EQ(reportedBuffer, buffer);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(count32, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "61\r");
    EXPECT_STREQ(operation, "viReadAsync");
    // The event's attributes are read-only, and it has only those of its type.
    EXPECT_EQ(viSetAttribute(context, VI_ATTR_STATUS, 0), VI_ERROR_ATTR_READONLY);
    EXPECT_EQ(viGetAttribute(context, VI_ATTR_TMO_VALUE, &count32), VI_ERROR_NSUP_ATTR);
    EXPECT_EQ(viClose(context), VI_SUCCESS);
    EXPECT_EQ(viClose(context), VI_ERROR_INV_OBJECT);
}

TEST_F(Vxi11Events, AnAsynchronousWriteReachesTheInstrumentAndAHandler) {
    Recorder recorder;
    ASSERT_EQ(viInstallHandler(vi_, VI_EVENT_IO_COMPLETION, &Recorder::handle, &recorder),
              VI_SUCCESS);
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_IO_COMPLETION, VI_HNDLR, VI_NULL), VI_SUCCESS);
    static const char kCommand[] = "*ESE 12\n";
    ViJobId job = VI_NULL;
    ASSERT_EQ(viWriteAsync(vi_, reinterpret_cast<ViConstBuf>(kCommand), 8, &job), VI_SUCCESS);
    ASSERT_TRUE(recorder.awaitCalls(1));
    EXPECT_EQ(recorder.types[0], VI_EVENT_IO_COMPLETION);
    write(vi_, "*ESE?\n");
    EXPECT_EQ(read(vi_), "12\r");
}

TEST_F(Vxi11Events, TerminateTakesBackAJobNotStartedAndNamesUnknownJobs) {
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_IO_COMPLETION, VI_QUEUE, VI_NULL), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 500), VI_SUCCESS);
    ViByte first[16];
    ViByte second[16];
    ViJobId running = VI_NULL;
    ViJobId waiting = VI_NULL;
    // Nothing to read: the first read waits out its timeout, the second waits behind it.
    ASSERT_EQ(viReadAsync(vi_, first, sizeof first, &running), VI_SUCCESS);
    ASSERT_EQ(viReadAsync(vi_, second, sizeof second, &waiting), VI_SUCCESS);
    ASSERT_EQ(viTerminate(vi_, VI_NULL, waiting), VI_SUCCESS);
    EXPECT_EQ(viTerminate(vi_, VI_NULL, waiting + 100), VI_ERROR_INV_JOB_ID);
    EXPECT_EQ(viTerminate(vi_, 1, running), VI_ERROR_INV_DEGREE);
    std::vector<std::pair<ViJobId, ViStatus>> completions;
    for (int i = 0; i < 2; ++i) {
        ViEvent context = VI_NULL;
        ASSERT_EQ(viWaitOnEvent(vi_, VI_EVENT_IO_COMPLETION, kWaitMs, nullptr, &context),
                  VI_SUCCESS);
        ViJobId job = VI_NULL;
        ViStatus status = VI_SUCCESS;
        viGetAttribute(context, VI_ATTR_JOB_ID, &job);
        viGetAttribute(context, VI_ATTR_STATUS, &status);
        completions.emplace_back(job, status);
        viClose(context);
    }
    // The one taken back reports first: it never had to wait for the link.
    EXPECT_EQ(completions[0], std::make_pair(waiting, ViStatus{VI_ERROR_ABORT}));
    EXPECT_EQ(completions[1], std::make_pair(running, ViStatus{VI_ERROR_TMO}));
}

TEST_F(Vxi11Events, ExceptionHandlersAreCalledOnTheFailingThreadWithStatusAndOperation) {
    Recorder recorder;
    EXPECT_EQ(viEnableEvent(vi_, VI_EVENT_EXCEPTION, VI_QUEUE, VI_NULL), VI_ERROR_INV_MECH);
    ASSERT_EQ(viInstallHandler(vi_, VI_EVENT_EXCEPTION, &Recorder::handle, &recorder), VI_SUCCESS);
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_EXCEPTION, VI_HNDLR, VI_NULL), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 50), VI_SUCCESS);
    char buffer[8];
    ViUInt32 got = 0;
    EXPECT_EQ(viRead(vi_, reinterpret_cast<ViPBuf>(buffer), sizeof buffer, &got), VI_ERROR_TMO);
    ASSERT_EQ(recorder.calls, 1);  // called before viRead returned
    EXPECT_EQ(recorder.threads[0], std::this_thread::get_id());
    EXPECT_EQ(recorder.sessions[0], vi_);
    EXPECT_EQ(recorder.types[0], VI_EVENT_EXCEPTION);
    EXPECT_EQ(recorder.statuses[0], VI_ERROR_TMO);
    EXPECT_EQ(recorder.operations[0], "viRead");
    EXPECT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_BAUD, 9600), VI_ERROR_NSUP_ATTR);
    ASSERT_EQ(recorder.calls, 2);
    EXPECT_EQ(recorder.operations[1], "viSetAttribute");
    EXPECT_EQ(recorder.statuses[1], VI_ERROR_NSUP_ATTR);
    // A success calls nothing; disabled, failures call nothing either.
    write(vi_, "*CLS\n");
    ASSERT_EQ(viDisableEvent(vi_, VI_EVENT_EXCEPTION, VI_HNDLR), VI_SUCCESS);
    EXPECT_EQ(viRead(vi_, reinterpret_cast<ViPBuf>(buffer), sizeof buffer, &got), VI_ERROR_TMO);
    EXPECT_EQ(recorder.calls, 2);
}

TEST_F(Vxi11Events, ThousandsOfEventsThroughQueueAndHandlersLeaveNothingBehind) {
    Recorder recorder;
    ASSERT_EQ(viInstallHandler(vi_, VI_EVENT_IO_COMPLETION, &Recorder::handle, &recorder),
              VI_SUCCESS);
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_IO_COMPLETION, VI_QUEUE | VI_HNDLR, VI_NULL), VI_SUCCESS);
    static const char kCommand[] = "*CLS\n";
    constexpr int kEvents = 3000;
    for (int i = 0; i < kEvents; ++i) {
        ViJobId job = VI_NULL;
        ASSERT_EQ(viWriteAsync(vi_, reinterpret_cast<ViConstBuf>(kCommand), 5, &job), VI_SUCCESS);
        ViEvent context = VI_NULL;
        ASSERT_EQ(viWaitOnEvent(vi_, VI_EVENT_IO_COMPLETION, kWaitMs, nullptr, &context),
                  VI_SUCCESS);
        ViJobId reported = VI_NULL;
        ASSERT_EQ(viGetAttribute(context, VI_ATTR_JOB_ID, &reported), VI_SUCCESS);
        ASSERT_EQ(reported, job);
        ASSERT_EQ(viClose(context), VI_SUCCESS);
        // Handlers are behind by no more than the queue's length, or events are lost.
        ASSERT_TRUE(recorder.awaitCalls(i + 1));
    }
    // The service requests of a long run, each through the queue.
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
    write(vi_, "*SRE 32;*ESE 1\n");
    for (int i = 0; i < 200; ++i) {
        write(vi_, "*OPC\n");
        ASSERT_EQ(awaitServiceRequest(vi_), VI_SUCCESS);
        write(vi_, "*ESR?\n");
        ASSERT_EQ(read(vi_), "1\r");
    }
}

TEST_F(Vxi11Events, ARequestForASessionClosedMeanwhileIsDropped) {
    const ViSession other = open();
    ASSERT_EQ(viEnableEvent(vi_, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
    ASSERT_EQ(viEnableEvent(other, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
    write(vi_, "*SRE 32;*ESE 1\n");
    ASSERT_EQ(viClose(vi_), VI_SUCCESS);
    write(other, "*OPC\n");
    EXPECT_EQ(awaitServiceRequest(other), VI_SUCCESS);
}

// VXI-11 gives the interrupt channel an IPv4 address only: over IPv6 service requests
// are refused, and the other events still work.
TEST(Vxi11EventsIpv6, ServiceRequestsNeedAnIpv4Link) {
    qvsim::Instrument instrument{qvsim::defaultOptions()};
    qvsim::InstrumentDevice device{instrument};
    qvsim::Vxi11Options options;
    options.address = "::1";
    std::unique_ptr<qvsim::Vxi11Front> front;
    try {
        front = std::make_unique<qvsim::Vxi11Front>(device, options);
    } catch (const std::exception&) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    ViSession rm = VI_NULL;
    ViSession vi = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    const std::string resource = "TCPIP::[::1]:" + std::to_string(front->port()) + "::INSTR";
    ASSERT_EQ(viOpen(rm, resource.c_str(), VI_NULL, VI_TMO_IMMEDIATE, &vi), VI_SUCCESS);
    EXPECT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, 0, nullptr, nullptr), VI_ERROR_NENABLED);
    EXPECT_EQ(viEnableEvent(vi, VI_EVENT_IO_COMPLETION, VI_QUEUE, VI_NULL), VI_SUCCESS);
    viClose(rm);
}

}  // namespace

#endif
