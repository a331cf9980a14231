// One deadline for a whole driver call: against an instrument that takes its time over
// every exchange, a call made of several exchanges ends by its deadline with
// VI_ERROR_TMO, each exchange is given only what is left of the call's time, and the
// next call, the instrument quick again, reads its own answer. On a loop link the
// instrument's time is the driver's virtual clock, which moves by the instrument's
// delay at each exchange; a VXI-11 peer that answers every RPC late takes real time.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <qvisa_ext.h>

#include "dvQV4200_internal.h"
#include "raw_vxi11_peer.h"
#include "virtual_clock.h"

namespace {

using namespace std::chrono_literals;
using qvtest::VirtualClock;

// An instrument on a loop link that answers queries from a table, each exchange (a
// write, a read that waits) taking `delay` on the virtual clock. It keeps what it received and the
// timeout each read was given, with the virtual time it was asked at.
class SlowInstrument {
public:
    struct Read {
        rt::TimePoint at;
        ViUInt32 timeoutMs;
    };

    SlowInstrument(VirtualClock& clock, std::map<std::string, std::string> answers)
        : clock_(clock), answers_(std::move(answers)) {
        const qvisaLoopPeer peer{this, &SlowInstrument::write, &SlowInstrument::read,
                                 &SlowInstrument::clear};
        EXPECT_EQ(qvisaRegisterLoopPeer(name, &peer), VI_SUCCESS);
    }
    ~SlowInstrument() { qvisaRegisterLoopPeer(name, nullptr); }
    SlowInstrument(const SlowInstrument&) = delete;
    SlowInstrument& operator=(const SlowInstrument&) = delete;

    static constexpr const char* name = "slow-instrument";
    static constexpr const char* resource = "LOOP::slow-instrument::INSTR";

    void setDelay(std::chrono::milliseconds delay) {
        const std::lock_guard lock(mutex_);
        delay_ = delay;
    }
    std::string written() {
        const std::lock_guard lock(mutex_);
        return written_;
    }
    void clearWritten() {
        const std::lock_guard lock(mutex_);
        written_.clear();
        reads_.clear();
    }
    std::vector<Read> reads() {
        const std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    void takeTime() {
        std::chrono::milliseconds delay;
        {
            const std::lock_guard lock(mutex_);
            delay = delay_;
        }
        if (delay.count() > 0) clock_.advance(delay);
    }
    static ViStatus write(void* context, const ViByte* bytes, ViUInt32 count, ViBoolean end) {
        auto* self = static_cast<SlowInstrument*>(context);
        self->takeTime();
        const std::lock_guard lock(self->mutex_);
        self->command_.append(reinterpret_cast<const char*>(bytes), count);
        self->written_.append(reinterpret_cast<const char*>(bytes), count);
        if (end == VI_FALSE) return VI_SUCCESS;
        // A message may hold a lone carriage return before its command.
        std::string command = self->command_;
        self->command_.clear();
        while (!command.empty() && command.front() == '\r') command.erase(0, 1);
        const auto answer = self->answers_.find(command);
        if (answer != self->answers_.end()) self->replies_.push_back(answer->second);
        return VI_SUCCESS;
    }
    static ViStatus read(void* context, ViByte* buffer, ViUInt32 max, ViUInt32* count,
                         ViBoolean* end, ViUInt32 timeoutMs) {
        auto* self = static_cast<SlowInstrument*>(context);
        *count = 0;
        *end = VI_FALSE;
        // A read that only looks at what is there (a flush) costs the instrument nothing;
        // one that is given less time than the instrument takes ends at its timeout, and
        // the answer comes later.
        if (timeoutMs > 0) {
            std::chrono::milliseconds delay;
            {
                const std::lock_guard lock(self->mutex_);
                self->reads_.push_back({rt::Now(), timeoutMs});
                delay = self->delay_;
            }
            if (delay > std::chrono::milliseconds(timeoutMs)) {
                self->clock_.advance(std::chrono::milliseconds(timeoutMs));
                return VI_ERROR_TMO;
            }
            self->takeTime();
        }
        const std::lock_guard lock(self->mutex_);
        if (self->replies_.empty()) return VI_ERROR_TMO;
        std::string& reply = self->replies_.front();
        const std::size_t n = std::min<std::size_t>(max, reply.size());
        std::copy_n(reply.begin(), n, buffer);
        *count = static_cast<ViUInt32>(n);
        reply.erase(0, n);
        if (reply.empty()) {
            *end = VI_TRUE;
            self->replies_.pop_front();
        }
        return VI_SUCCESS;
    }
    static ViStatus clear(void* context) {
        auto* self = static_cast<SlowInstrument*>(context);
        const std::lock_guard lock(self->mutex_);
        self->replies_.clear();
        self->command_.clear();
        return VI_SUCCESS;
    }

    VirtualClock& clock_;
    const std::map<std::string, std::string> answers_;
    std::mutex mutex_;
    std::chrono::milliseconds delay_{0};
    std::string command_;
    std::string written_;
    std::deque<std::string> replies_;
    std::vector<Read> reads_;
};

const std::map<std::string, std::string> answers = {
    {"*ESR?\r", "0\r"},
    {"MEAS:FREQ? INT1\r", "1.25E+3\r"},
    {"*OPC?;*OPC?\r", "1;1\r"},
};

ViStatus readFrequency(ViSession vi, ViReal64* value) {
    return dvQV4200_readMeasurement(vi, DVQV4200_MEAS_FREQUENCY, 0, value, 0);
}

// Every exchange is slow, but each well within the timeout: the call as a whole is not.
TEST(CallDeadline, ASlowInstrumentMakesTheCallFailByItsDeadlineAndTheNextOneIsRight) {
    struct Case {
        ViUInt32 timeoutMs;
        std::chrono::milliseconds delay;
    };
    for (const Case c : {Case{4000, 1000ms}, Case{4000, 900ms}, Case{1000, 300ms}}) {
        SCOPED_TRACE(std::to_string(c.timeoutMs) + " ms, " + std::to_string(c.delay.count()));
        VirtualClock clock;
        SlowInstrument inst(clock, answers);
        ViSession vi = VI_NULL;
        ASSERT_EQ(dvQV4200_init(const_cast<ViRsrc>(SlowInstrument::resource), VI_FALSE, &vi),
                  VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, c.timeoutMs), VI_SUCCESS);
        inst.clearWritten();
        inst.setDelay(c.delay);

        const rt::TimePoint start = rt::Now();
        const rt::TimePoint deadline = start + std::chrono::milliseconds(c.timeoutMs);
        ViReal64 value = -1;
        EXPECT_EQ(readFrequency(vi, &value), VI_ERROR_TMO);
        // The call ends by its deadline, and no exchange starts after it (a write under
        // way when it passes may end a little later).
        EXPECT_LE(rt::Now(), deadline + c.delay);
        const std::vector<SlowInstrument::Read> reads = inst.reads();
        ASSERT_FALSE(reads.empty());
        for (const SlowInstrument::Read& read : reads) {
            EXPECT_LT(read.at, deadline);
            // Each read is given what is left of the call, not a timeout of its own.
            EXPECT_LE(std::chrono::milliseconds(read.timeoutMs), deadline - read.at);
        }
        EXPECT_TRUE(dvQV4200_sessionData(vi)->linkDirty);

        // The instrument quick again: the next call is brought in step first, and reads
        // its own answer.
        inst.setDelay(0ms);
        inst.clearWritten();
        EXPECT_EQ(readFrequency(vi, &value), VI_SUCCESS);
        EXPECT_EQ(value, 1250.0);
        const std::string written = inst.written();
        EXPECT_EQ(written.find("*OPC?;*OPC?\r"), 0u) << written;
        // Outside a call the session's operations have their own timeout again.
        ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 4000), VI_SUCCESS);
        inst.clearWritten();
        ViByte byte = 0;
        ViUInt32 got = 0;
        viRead(vi, &byte, 1, &got);
        ASSERT_EQ(inst.reads().size(), 1u);
        EXPECT_GT(inst.reads()[0].timeoutMs, 3000u);
        dvQV4200_close(vi);
    }
}

// The waits a call makes of its own (1.5 s after a recall) count on top of its timeout:
// a recall whose exchanges take 600 ms of its 1000 ms, and 1.5 s of waiting, succeeds.
TEST(CallDeadline, TheCallsOwnWaitsAreAddedToItsDeadline) {
    VirtualClock clock;
    std::map<std::string, std::string> recallAnswers = answers;
    recallAnswers["MMEM:CAT?\r"] = "S1.CFG\r";
    SlowInstrument inst(clock, recallAnswers);
    ViSession vi = VI_NULL;
    ASSERT_EQ(dvQV4200_init(const_cast<ViRsrc>(SlowInstrument::resource), VI_FALSE, &vi),
              VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 1000), VI_SUCCESS);
    inst.setDelay(150ms);
    ViChar name[] = "S1.CFG";
    inst.clearWritten();
    EXPECT_EQ(dvQV4200_saveSetup(vi, DVQV4200_SETUP_RECALL, DVQV4200_LOCATION_INSTRUMENT, name,
                                 VI_FALSE),
              VI_SUCCESS);
    EXPECT_EQ(inst.written(), "MMEM:CAT?\rMMEM:LOAD:STATE \"S1.CFG\"\r*ESR?\r");
    EXPECT_EQ(clock.waits(), std::vector<std::chrono::nanoseconds>{1500ms});
    dvQV4200_close(vi);
}

// A device lock's wait counts as one of the call's timeouts and ends by the call's
// deadline; a call made inside another (the quick acquisition's) shares the outer
// one's deadline; outside a call a wait keeps its own timeout.
TEST(CallDeadline, ALockWaitEndsByTheCallsDeadline) {
    VirtualClock clock;
    SlowInstrument inst(clock, answers);
    ViSession vi = VI_NULL;
    ASSERT_EQ(dvQV4200_init(const_cast<ViRsrc>(SlowInstrument::resource), VI_FALSE, &vi),
              VI_SUCCESS);
    EXPECT_EQ(dvQV4200_callWaitBound(vi, 10000), 10000u);
    EXPECT_EQ(dvQV4200_callTimeLeft(vi), VI_TMO_INFINITE);
    const ViStatus status = dvQV4200_call(vi, [&]() -> ViStatus {
        EXPECT_EQ(dvQV4200_callWaitBound(vi, 10000), 10000u);
        clock.advance(3000ms);
        EXPECT_EQ(dvQV4200_callWaitBound(vi, 10000), 7000u);
        dvQV4200_call(vi, [&]() -> ViStatus {
            clock.advance(6000ms);
            EXPECT_EQ(dvQV4200_callTimeLeft(vi), 1000u);
            return VI_SUCCESS;
        });
        clock.advance(1000ms);
        EXPECT_EQ(dvQV4200_callWaitBound(vi, 10000), 0u);
        return dvQV4200_boundOperation(vi);
    });
    EXPECT_EQ(status, VI_ERROR_TMO);
    EXPECT_TRUE(dvQV4200_sessionData(vi)->linkDirty);
    EXPECT_EQ(dvQV4200_callWaitBound(vi, 10000), 10000u);
    dvQV4200_close(vi);
}

// A LAN instrument that answers every RPC 300 ms late, each well within a timeout of
// 1000 ms: the call fails with VI_ERROR_TMO (before, it took each operation's timeout
// afresh and succeeded after some 2.5 s), and once the instrument is quick again the
// next call is brought in step and reads its own answer.
TEST(CallDeadline, ALanPeerThatAnswersEveryCallLateMakesTheCallFail) {
    qvtest::RawVxi11Peer peer(answers);
    ViSession vi = VI_NULL;
    ASSERT_EQ(dvQV4200_init(const_cast<ViRsrc>(peer.resource().c_str()), VI_FALSE, &vi),
              VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 1000), VI_SUCCESS);
    peer.setDelay(300ms);
    ViReal64 value = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readFrequency(vi, &value), VI_ERROR_TMO);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(value, -1);
    // The deadline, the round trip an exchange begun at its end may still wait for,
    // one late answer, and room for a slow machine: less than the operations' own
    // timeouts one after another would take.
    EXPECT_LT(took, 1000ms + 500ms + 300ms + 1000ms);
    EXPECT_TRUE(dvQV4200_sessionData(vi)->linkDirty);

    peer.setDelay(0ms);
    peer.clearWritten();
    EXPECT_EQ(readFrequency(vi, &value), VI_SUCCESS);
    EXPECT_EQ(value, 1250.0);
    const std::string written = peer.written();
    EXPECT_EQ(written.find("*OPC?;*OPC?\r"), 0u) << written;
    dvQV4200_close(vi);
}

}  // namespace
