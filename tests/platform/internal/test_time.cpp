// Time in qvisa: deadlines read one injectable clock, so that timeouts longer than
// poll() can express, and VI_TMO_INFINITE, are kept exactly. The clock here moves only
// when a test moves it.
#include <array>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <qvisa_ext.h>
#include <visa.h>

#include "deadline.h"
#include "fake_clock.h"
#include "pty_line.h"
#include "raw_vxi11_peer.h"

namespace qvtest {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr ViUInt32 kHundredYearsMs = VI_TMO_INFINITE - 1;

TEST(Deadline, TimeLeftAndWhatADeviceIsGiven) {
    struct Case {
        ViUInt32 timeoutMs;
        milliseconds elapsed;
        ViUInt32 left;
        ViUInt32 device;
        bool passed;
    };
    const std::array cases{
        Case{4000, 0ms, 4000, 4000, false},
        Case{4000, 3995ms, 5, 10, false},  // a device never gets less than 10 ms
        Case{4000, 4000ms, 0, 10, true},
        Case{4000, 9000ms, 0, 10, true},
        Case{0, 0ms, 0, 10, true},
        // Beyond poll()'s int milliseconds (24.8 days).
        Case{3'000'000'000u, 2'000'000'000ms, 1'000'000'000, 1'000'000'000, false},
        Case{VI_TMO_INFINITE, milliseconds(kHundredYearsMs), VI_TMO_INFINITE, VI_TMO_INFINITE,
             false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeoutMs);
        FakeClock clock;
        const qvisa::Deadline deadline = qvisa::Deadline::after(c.timeoutMs);
        clock.advance(c.elapsed);
        EXPECT_EQ(deadline.millisecondsLeft(), c.left);
        EXPECT_EQ(deadline.deviceTimeout(), c.device);
        EXPECT_EQ(deadline.passed(), c.passed);
        EXPECT_EQ(deadline.infinite(), c.timeoutMs == VI_TMO_INFINITE);
    }
}

class SerialTime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
        ASSERT_EQ(viOpen(rm_, line_.resource().c_str(), VI_NULL, 0, &vi_), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, '\r'), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR), VI_SUCCESS);
    }
    void TearDown() override { viClose(rm_); }

    struct Read {
        ViStatus status;
        std::string bytes;
    };
    std::future<Read> startRead() {
        return std::async(std::launch::async, [vi = vi_] {
            std::vector<char> buffer(64);
            ViUInt32 got = 0;
            const ViStatus status = viRead(vi, reinterpret_cast<ViPBuf>(buffer.data()), 64, &got);
            return Read{status, std::string(buffer.data(), got)};
        });
    }
    // The read has not returned after enough real time to have seen the clock move.
    static bool stillWaiting(std::future<Read>& read) {
        return read.wait_for(100ms) == std::future_status::timeout;
    }
    static void expectEnded(std::future<Read>& read, ViStatus status, const std::string& bytes) {
        ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
        const Read r = read.get();
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.bytes, bytes);
    }

    FakeClock clock_;
    PtyLine line_;
    ViSession rm_ = VI_NULL;
    ViSession vi_ = VI_NULL;
};

// poll() takes int milliseconds; a wait capped there (or at 1000 s, as it once was)
// must not end the read early.
TEST_F(SerialTime, LongTimeoutsAreKeptToTheMillisecond) {
    for (const ViUInt32 timeoutMs : {2'000'000u, 3'000'000'000u}) {
        SCOPED_TRACE(timeoutMs);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, timeoutMs), VI_SUCCESS);
        auto read = startRead();
        ASSERT_TRUE(stillWaiting(read));
        clock_.advance(milliseconds(timeoutMs - 1));
        EXPECT_TRUE(stillWaiting(read));
        clock_.advance(1ms);
        expectEnded(read, VI_ERROR_TMO, "");
    }
}

TEST_F(SerialTime, InfiniteTimeoutWaitsForTheReplyHoweverLateItComes) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
    auto read = startRead();
    clock_.advance(milliseconds(kHundredYearsMs));
    ASSERT_TRUE(stillWaiting(read));
    line_.send("1.25E+3\r");
    expectEnded(read, VI_SUCCESS, "1.25E+3\r");
}

// The timeout is one deadline for the whole call: a line that keeps sending without a
// terminator still ends the read when the deadline passes.
TEST_F(SerialTime, OneDeadlineForTheWholeRead) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 1000), VI_SUCCESS);
    auto read = startRead();
    line_.send("12");
    ASSERT_TRUE(stillWaiting(read));
    clock_.advance(600ms);
    line_.send("34");
    ASSERT_TRUE(stillWaiting(read));
    clock_.advance(400ms);
    expectEnded(read, VI_ERROR_TMO, "1234");
}

// A VXI-11 call gives the device the time left less a margin for its answer (a tenth,
// at most 1 s), and awaits the reply until the deadline and no longer, whatever the
// device does meanwhile: silence, or a reply that trickles in a byte at a time (each of
// which would restart a wait per read).
TEST(Vxi11Time, AReplyIsAwaitedUntilTheDeadlineAndNoLonger) {
    struct Case {
        ViUInt32 timeoutMs;
        std::uint32_t deviceMs;
    };
    for (const auto answer :
         {RawVxi11Peer::ReadAnswer::Never, RawVxi11Peer::ReadAnswer::ByteByByte}) {
        for (const Case c : {Case{100'000, 99'000}, Case{4000, 3600}}) {
            SCOPED_TRACE(static_cast<int>(answer));
            SCOPED_TRACE(c.timeoutMs);
            RawVxi11Peer peer(answer);
            ViSession rm = VI_NULL;
            ViSession vi = VI_NULL;
            ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
            ASSERT_EQ(viOpen(rm, peer.resource().c_str(), VI_NULL, 0, &vi), VI_SUCCESS);
            FakeClock clock;
            ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, c.timeoutMs), VI_SUCCESS);
            auto read = std::async(std::launch::async, [vi] {
                std::vector<char> buffer(512);
                ViUInt32 got = 0;
                return viRead(vi, reinterpret_cast<ViPBuf>(buffer.data()), 512, &got);
            });
            ASSERT_EQ(read.wait_for(100ms), std::future_status::timeout);
            clock.advance(milliseconds(c.timeoutMs - 1));
            EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout);
            clock.advance(1ms);  // the timeout has passed, and no margin more
            ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
            EXPECT_EQ(read.get(), VI_ERROR_TMO);
            EXPECT_EQ(peer.readsAsked(), 1);
            EXPECT_EQ(peer.lastReadTimeout(), c.deviceMs);
            viClose(rm);
        }
    }
}

// Waits until the peer has been asked for `reads` reads in all (the read's deadline is
// set by then), or a real minute has passed.
bool readAsked(const RawVxi11Peer& peer, int reads) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (peer.readsAsked() < reads) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

// A session's operation bound caps every operation's own timeout, the device's share
// too, until it is taken off.
TEST(Vxi11Time, TheOperationBoundEndsAReadBeforeItsOwnTimeout) {
    RawVxi11Peer peer(RawVxi11Peer::ReadAnswer::Never);
    ViSession rm = VI_NULL;
    ViSession vi = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, peer.resource().c_str(), VI_NULL, 0, &vi), VI_SUCCESS);
    FakeClock clock;
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 100'000), VI_SUCCESS);
    EXPECT_EQ(qvisaSetOperationBound(rm, 1000), VI_ERROR_NSUP_OPER);
    ASSERT_EQ(qvisaSetOperationBound(vi, 3000), VI_SUCCESS);
    clock.advance(1000ms);  // the bound is kept from when it was set
    auto read = std::async(std::launch::async, [vi] {
        std::vector<char> buffer(512);
        ViUInt32 got = 0;
        return viRead(vi, reinterpret_cast<ViPBuf>(buffer.data()), 512, &got);
    });
    ASSERT_TRUE(readAsked(peer, 1));
    clock.advance(1999ms);
    EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout);
    clock.advance(1ms);
    ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(read.get(), VI_ERROR_TMO);
    EXPECT_EQ(peer.lastReadTimeout(), 1800u);

    // Taken off, the read waits for its own timeout again.
    ASSERT_EQ(qvisaSetOperationBound(vi, VI_TMO_INFINITE), VI_SUCCESS);
    auto unbounded = std::async(std::launch::async, [vi] {
        std::vector<char> buffer(512);
        ViUInt32 got = 0;
        return viRead(vi, reinterpret_cast<ViPBuf>(buffer.data()), 512, &got);
    });
    ASSERT_TRUE(readAsked(peer, 2));
    clock.advance(10'000ms);
    EXPECT_EQ(unbounded.wait_for(100ms), std::future_status::timeout);
    clock.advance(90'000ms);
    ASSERT_EQ(unbounded.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(unbounded.get(), VI_ERROR_TMO);
    EXPECT_EQ(peer.lastReadTimeout(), 99'000u);
    viClose(rm);
}

// A device that gives up within its share of the time (it answers device_read with its
// I/O timeout at once) is asked again for the rest of it: an answer that comes before
// the session's deadline is still read.
TEST(Vxi11Time, ADeviceThatGivesUpEarlyIsAskedAgainUntilTheDeadline) {
    RawVxi11Peer peer(std::map<std::string, std::string>{});
    ViSession rm = VI_NULL;
    ViSession vi = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, peer.resource().c_str(), VI_NULL, 0, &vi), VI_SUCCESS);
    FakeClock clock;
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 4000), VI_SUCCESS);
    std::vector<char> buffer(512);
    ViUInt32 got = 0;
    auto read = std::async(std::launch::async, [vi, &buffer, &got] {
        return viRead(vi, reinterpret_cast<ViPBuf>(buffer.data()), 512, &got);
    });
    ASSERT_TRUE(readAsked(peer, 3));  // the clock has not moved: the deadline is far
    EXPECT_EQ(read.wait_for(0ms), std::future_status::timeout);
    peer.queueReply("1.5\n");
    ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(read.get(), VI_SUCCESS);
    EXPECT_EQ(std::string(buffer.data(), got), "1.5\n");
    viClose(rm);
}

// The same for device_write: a device that gives up at once, nothing taken, is sent
// the message again until it takes it, within the session's deadline; past the
// deadline the write fails with the timeout.
TEST(Vxi11Time, ADeviceThatRefusesAWriteEarlyIsSentItAgainUntilTheDeadline) {
    RawVxi11Peer peer(std::map<std::string, std::string>{});
    ViSession rm = VI_NULL;
    ViSession vi = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, peer.resource().c_str(), VI_NULL, 0, &vi), VI_SUCCESS);
    FakeClock clock;
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 4000), VI_SUCCESS);
    const std::string command = "*IDN?\r";
    const int before = peer.writesAsked();
    peer.refuseWrites(2);
    ViUInt32 count = 0;
    EXPECT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>(command.data()),
                      static_cast<ViUInt32>(command.size()), &count),
              VI_SUCCESS);
    EXPECT_EQ(count, command.size());
    EXPECT_EQ(peer.writesAsked() - before, 3);
    EXPECT_EQ(peer.written(), command);

    // A device that never takes it: the write ends when the deadline passes.
    peer.clearWritten();
    peer.refuseWrites(1 << 30);
    const int refusedBefore = peer.writesAsked();
    auto write = std::async(std::launch::async, [vi, &command] {
        ViUInt32 taken = 0;
        return viWrite(vi, reinterpret_cast<ViConstBuf>(command.data()),
                       static_cast<ViUInt32>(command.size()), &taken);
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (peer.writesAsked() - refusedBefore < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(write.wait_for(0ms), std::future_status::timeout);
    clock.advance(4000ms);
    ASSERT_EQ(write.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(write.get(), VI_ERROR_TMO);
    EXPECT_EQ(peer.written(), "");
    peer.refuseWrites(0);
    viClose(rm);
}

}  // namespace
}  // namespace qvtest
