// The TCPIP SOCKET transport against a TCP server of the test's own: the exact bytes
// on the wire, how reads end on a byte stream without an END indicator, the link's
// attributes, a peer that goes away, and what a raw socket does not carry.
#include <gtest/gtest.h>
#include <qvisa_ext.h>
#include <visa.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "socket_peer.h"
#include "test_visa_peer.h"

namespace {

using namespace std::chrono_literals;
using qvtest::SocketPeer;
using Read = qvtest::ReadOutcome;

// Drives a raw TCP session through the public VISA calls while a peer in the same process plays
// the instrument, and compares both ends: the status and bytes a read returns, and the bytes the
// peer took in. The fixture gives every test its own listening peer, resource manager and open
// session, so bytes one test leaves unread cannot reach the next. What the session writes reaches
// the peer asynchronously, so a test waits for it before comparing. The tests outside the fixture
// make their own sessions, because opening is what they check.
class SocketTransport : public ::testing::Test {
protected:
    void SetUp() override {
        // The peer has to be listening before viOpen, which connects to it. A failed assertion in
        // SetUp also keeps the test body from running on a missing session.
        ASSERT_TRUE(peer_.listening());
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
        ASSERT_EQ(viOpen(rm_, peer_.resource().c_str(), VI_NULL, VI_TMO_IMMEDIATE, &vi_),
                  VI_SUCCESS);
        // Short, because some tests run into this timeout on purpose; a test that needs more time,
        // or no limit, sets its own.
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 300), VI_SUCCESS);
    }
    // Closing the manager closes the sessions opened from it, so vi_ needs no close of its own,
    // and a test may already have closed it.
    void TearDown() override { viClose(rm_); }

    // The count is compared only when the write succeeded; a failure status goes back to the
    // caller, whose own assertion reports it.
    ViStatus write(const std::string& bytes) {
        ViUInt32 sent = 0;
        const ViStatus status = qvtest::writeText(vi_, bytes, &sent);
        if (status >= VI_SUCCESS) {
            EXPECT_EQ(sent, bytes.size());
        }
        return status;
    }
    Read read(ViUInt32 count) { return qvtest::readUpTo(vi_, count); }
    void termination(char c) {
        // Where char is signed, a byte above 0x7F would become a huge attribute value without the
        // cast. The character is set before it is enabled, so the old one is never in force.
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, static_cast<unsigned char>(c)), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    }

    SocketPeer peer_;
    ViSession rm_ = VI_NULL;
    ViSession vi_ = VI_NULL;
};

TEST_F(SocketTransport, WritesExactlyTheCallersBytes) {
    // END has no meaning on a byte stream: nothing is appended for it.
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_SEND_END_EN, VI_TRUE), VI_SUCCESS);
    ASSERT_EQ(write("*IDN?\n"), VI_SUCCESS);
    // The length is given because the text starts with a NUL: built from the pointer alone, the
    // string would be empty.
    ASSERT_EQ(write(std::string("\0\x01\xff", 3)), VI_SUCCESS);
    // Waiting for the last write is enough, since TCP keeps the order. The whole is then 6 bytes
    // of "*IDN?\n" and these 3, 9 in all.
    ASSERT_TRUE(peer_.waitForReceived(std::string("\0\x01\xff", 3), 2s));
    EXPECT_EQ(peer_.received(), std::string("*IDN?\n\0\x01\xff", 9));
}

TEST_F(SocketTransport, EachResponseEndsAtItsLineFeedOneInsideABlockNotCounting) {
    struct Case {
        std::vector<std::string> sends;  // as the peer sends them, a pause between
        std::vector<std::string> replies;
    };
    // In a block, the digit after "#" says how many length digits follow. "#15ab\ncd" has one, 5,
    // so the five bytes "ab\ncd" are data and their line feed ends nothing; the one after "\r"
    // does. "#202\n\n\n" has two length digits, 02: two line feeds are data and the third is the
    // end.
    const Case cases[] = {
        {{"1.25E+3\n"}, {"1.25E+3\n"}},
        {{"0\n+1\n"}, {"0\n", "+1\n"}},  // two responses in one packet
        {{"#15ab\ncd\r\n"}, {"#15ab\ncd\r\n"}},
        {{"#1", "5ab\n", "cd", "\r\n"}, {"#15ab\ncd\r\n"}},  // the header cut anywhere
        {{"SIZE 2;#202\n\n\n"}, {"SIZE 2;#202\n\n\n"}},      // text before the block
        {{"#0\n"}, {"#0\n"}},    // no stated length: the line feed ends it
        {{"A#B\n"}, {"A#B\n"}},  // a "#" that starts no block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replies.front());
        // The peer sends on its own thread so that the pauses between parts fall while the read
        // below is waiting. Each pause is 20 ms, well inside the 300 ms timeout.
        std::thread peer([&] {
            for (const std::string& part : c.sends) {
                peer_.send(part);
                std::this_thread::sleep_for(20ms);
            }
        });
        for (const std::string& expected : c.replies) {
            // The count is larger than any reply here, so only the response's end can give
            // VI_SUCCESS. For "0\n+1\n" the second response must be kept for the second read.
            const Read r = read(100);
            EXPECT_EQ(r.status, VI_SUCCESS);
            EXPECT_EQ(r.bytes, expected);
        }
        // Joined before the next case, as the thread refers to c and its sends must not mix with
        // the next ones.
        peer.join();
    }
}

TEST_F(SocketTransport, WithEndSuppressedAReadEndsAtTheCountOrTheTimeoutWithTheBytesCounted) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_SUPPRESS_END_EN, VI_TRUE), VI_SUCCESS);
    peer_.send("1.25E+3\n");
    const auto start = std::chrono::steady_clock::now();
    // Only 8 bytes come for a count of 100, and the line feed no longer ends the read, so it runs
    // to the timeout and still hands over what it has.
    const Read r = read(100);
    EXPECT_EQ(r.status, VI_ERROR_TMO);
    EXPECT_EQ(r.bytes, "1.25E+3\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    peer_.send("ABCDEFGHIJ");
    Read first = read(4);
    EXPECT_EQ(first.status, VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(first.bytes, "ABCD");
    // Asks for exactly the 6 bytes left of the 10, so the read ends at its count and not at the
    // timeout.
    Read rest = read(6);
    EXPECT_EQ(rest.status, VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(rest.bytes, "EFGHIJ");
}

TEST_F(SocketTransport, AResponseLongerThanTheCountGoesOnInTheNextRead) {
    // "#210" announces 10 bytes of data. The first read stops after one of them, so the place
    // inside the block has to carry over: 9 more data bytes, then the line feed that ends the
    // response.
    peer_.send("#210abcdefghij\n");
    const Read first = read(5);
    EXPECT_EQ(first.status, VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(first.bytes, "#210a");
    const Read rest = read(100);
    EXPECT_EQ(rest.status, VI_SUCCESS);
    EXPECT_EQ(rest.bytes, "bcdefghij\n");
}

TEST_F(SocketTransport, TheTerminationCharacterEndsEachReplyAndTheRestWaitsForTheNextRead) {
    ViBoolean enabled = VI_TRUE;
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_TERMCHAR_EN, &enabled), VI_SUCCESS);
    EXPECT_EQ(enabled, VI_FALSE);  // off until asked for, as VISA defines
    termination(';');
    // Everything arrives in one send, so what follows the first ";" has to be held for the later
    // reads, in order.
    peer_.send("0;+1.5E-3;\n");
    Read a = read(64);
    EXPECT_EQ(a.status, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(a.bytes, "0;");
    Read b = read(64);
    EXPECT_EQ(b.status, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(b.bytes, "+1.5E-3;");
    Read c = read(64);  // the response's own end
    EXPECT_EQ(c.status, VI_SUCCESS);
    EXPECT_EQ(c.bytes, "\n");
}

TEST_F(SocketTransport, AReplyThatArrivesInPartsIsReadWhole) {
    // Long enough that the 100 ms pause, even on a busy machine, cannot run into the timeout.
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 5000), VI_SUCCESS);
    std::thread late([this] {
        peer_.send("DV Instruments,");
        std::this_thread::sleep_for(100ms);  // a pause in the stream is no end
        peer_.send("QV4204\r\n");
    });
    const Read r = read(1000);
    late.join();
    EXPECT_EQ(r.status, VI_SUCCESS);
    EXPECT_EQ(r.bytes, "DV Instruments,QV4204\r\n");
}

TEST_F(SocketTransport, APeerThatClosesEndsTheReadWithTheConnectionLost) {
    termination('\n');
    peer_.send("half a rep");
    ASSERT_EQ(write("X"), VI_SUCCESS);
    // Closing a TCP socket that still has unread input can reset the connection, and a reset may
    // throw away bytes on their way. Once the peer has taken the "X", its close leaves "half a
    // rep" to be read.
    ASSERT_TRUE(peer_.waitForReceived("X", 2s));
    peer_.closeConnection();
    const Read r = read(64);
    EXPECT_EQ(r.status, VI_ERROR_CONN_LOST);
    EXPECT_EQ(r.bytes, "half a rep");
    char cause[QVISA_CAUSE_BUFLEN];
    EXPECT_EQ(qvisaLastCause(cause, sizeof cause), VI_ERROR_CONN_LOST);
    EXPECT_STREQ(cause, "127.0.0.1 closed the connection");
}

// Tells when a read of the session has taken bytes in: from then on it is inside the
// read, waiting for the rest.
class ReadProgress {
public:
    explicit ReadProgress(ViSession vi) : vi_(vi) { qvisaSetTrace(&ReadProgress::observe, this); }
    ~ReadProgress() { qvisaSetTrace(nullptr, nullptr); }
    ReadProgress(const ReadProgress&) = delete;
    ReadProgress& operator=(const ReadProgress&) = delete;

    bool waitForBytes(ViUInt32 count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return soFar_ >= count; });
    }

private:
    static void observe(void* context, const qvisaTraceRecord* record) {
        auto* self = static_cast<ReadProgress*>(context);
        if (record->event != QVISA_TRACE_PROGRESS || record->vi != self->vi_) return;
        const std::lock_guard lock(self->mutex_);
        self->soFar_ = record->count;
        self->changed_.notify_all();
    }

    ViSession vi_;
    std::mutex mutex_;
    std::condition_variable changed_;
    ViUInt32 soFar_ = 0;
};

TEST_F(SocketTransport, ClosingTheSessionWakesAReadThatWouldWaitForever) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
    ReadProgress progress(vi_);
    Read r{VI_SUCCESS, ""};
    std::thread reader([&] { r = read(64); });
    // The start of a reply, whose end never comes: once the read has it, it waits.
    peer_.send("1.25E");
    ASSERT_TRUE(progress.waitForBytes(5, 10s));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(viClose(vi_), VI_SUCCESS);
    reader.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(r.status, VI_ERROR_ABORT);
    EXPECT_EQ(r.bytes, "1.25E");
}

TEST_F(SocketTransport, ClearDropsWhatWasReceivedAndNotRead) {
    termination('\n');
    peer_.send("stale one\nstale two\n");
    // Reading the first line may already have brought the second into the session, so the clear
    // has to drop bytes held there as well as those in the socket.
    ASSERT_EQ(read(64).bytes, "stale one\n");
    ASSERT_EQ(viClear(vi_), VI_SUCCESS);
    peer_.send("fresh\n");
    EXPECT_EQ(read(64).bytes, "fresh\n");
    EXPECT_EQ(peer_.received(), "");  // a clear sends nothing
}

// A reply the instrument is still sending when the clear comes goes too: the clear
// waits for the line to go quiet.
TEST_F(SocketTransport, ClearDropsAReplyStillOnItsWay) {
    termination('\n');
    std::atomic<bool> started{false};
    std::thread sender([&] {
        for (int i = 0; i < 20; ++i) {
            peer_.send("part of a long reply ");
            started = true;
            std::this_thread::sleep_for(2ms);
        }
        peer_.send("its end\n");
    });
    while (!started) std::this_thread::yield();
    ASSERT_EQ(viClear(vi_), VI_SUCCESS);
    sender.join();
    const Read after = read(64);
    EXPECT_EQ(after.status, VI_ERROR_TMO);
    EXPECT_EQ(after.bytes, "");
}

// A line that never goes quiet holds the clear up no longer than the timeout.
TEST_F(SocketTransport, ClearOnALineThatNeverGoesQuietEndsWithinTheTimeout) {
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::thread sender([&] {
        while (!stop) {
            peer_.send("noise ");
            started = true;
            std::this_thread::sleep_for(2ms);
        }
    });
    while (!started) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(viClear(vi_), VI_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // the timeout is 300 ms
    stop = true;
    sender.join();
}

// What an instrument sent unasked (a late answer) is dropped by the input discard,
// which waits for nothing, so that the next query reads its own answer.
TEST_F(SocketTransport, InputDiscardDropsWhatArrivedUnasked) {
    termination('\n');
    peer_.send("late answer\n");  // on loopback it is in the socket when send returns
    // Unlike in the clear test, no read has come before, so the discard has to fetch the bytes
    // from the socket itself to drop them.
    ASSERT_EQ(viFlush(vi_, VI_IO_IN_BUF_DISCARD), VI_SUCCESS);
    peer_.send("fresh\n");
    EXPECT_EQ(read(64).bytes, "fresh\n");
    EXPECT_EQ(peer_.received(), "");
}

TEST_F(SocketTransport, ReportsTheLinkAndTakesItsSocketOptions) {
    char text[256];
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_RSRC_CLASS, text), VI_SUCCESS);
    EXPECT_STREQ(text, "SOCKET");
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_TCPIP_ADDR, text), VI_SUCCESS);
    EXPECT_STREQ(text, "127.0.0.1");
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_TCPIP_HOSTNAME, text), VI_SUCCESS);
    EXPECT_STREQ(text, "");  // the resource gave an address
    ViUInt16 port = 0;
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_TCPIP_PORT, &port), VI_SUCCESS);
    EXPECT_EQ(port, peer_.port());
    ViUInt16 type = 0;
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_INTF_TYPE, &type), VI_SUCCESS);
    EXPECT_EQ(type, VI_INTF_TCPIP);
    EXPECT_EQ(viGetAttribute(vi_, VI_ATTR_TCPIP_DEVICE_NAME, text), VI_ERROR_NSUP_ATTR);
    // The port is part of the resource name and fixed once the session is open.
    EXPECT_EQ(viSetAttribute(vi_, VI_ATTR_TCPIP_PORT, 80), VI_ERROR_ATTR_READONLY);

    struct Option {
        ViAttr attribute;
        ViBoolean initially;
    };
    for (const Option o :
         {Option{VI_ATTR_TCPIP_NODELAY, VI_TRUE}, Option{VI_ATTR_TCPIP_KEEPALIVE, VI_FALSE}}) {
        SCOPED_TRACE(o.attribute);
        // 7 is neither VI_TRUE nor VI_FALSE, so a get that left the variable alone would fail the
        // comparison below.
        ViBoolean value = 7;
        ASSERT_EQ(viGetAttribute(vi_, o.attribute, &value), VI_SUCCESS);
        EXPECT_EQ(value, o.initially);
        const ViBoolean flipped = o.initially == VI_TRUE ? VI_FALSE : VI_TRUE;
        ASSERT_EQ(viSetAttribute(vi_, o.attribute, flipped), VI_SUCCESS);
        ASSERT_EQ(viGetAttribute(vi_, o.attribute, &value), VI_SUCCESS);
        EXPECT_EQ(value, flipped);
        EXPECT_EQ(viSetAttribute(vi_, o.attribute, 2), VI_ERROR_NSUP_ATTR_STATE);
    }
}

TEST_F(SocketTransport, ARawSocketCarriesNoStatusByteTriggerOrRemoteState) {
    // A marker value: the refused call must leave the caller's variable as it was.
    ViUInt16 stb = 0x55;
    EXPECT_EQ(viReadSTB(vi_, &stb), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(stb, 0x55);
    EXPECT_EQ(viAssertTrigger(vi_, VI_TRIG_PROT_DEFAULT), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viGpibControlREN(vi_, VI_GPIB_REN_ASSERT_ADDRESS), VI_ERROR_NSUP_OPER);
    // Nothing was sent in their place.
    ASSERT_EQ(write("END"), VI_SUCCESS);
    ASSERT_TRUE(peer_.waitForReceived("END", 2s));
    // Bytes sent by any of the refused calls would stand before "END", so the exact comparison
    // shows them.
    EXPECT_EQ(peer_.received(), "END");
}

// With IEEE 488.2 strings the status byte and a trigger travel as common commands,
// ended by the session's termination character.
TEST_F(SocketTransport, With4882StringsTheStatusByteIsAskedForAndATriggerSent) {
    ViUInt16 protocol = 0;
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_IO_PROT, &protocol), VI_SUCCESS);
    EXPECT_EQ(protocol, VI_PROT_NORMAL);
    EXPECT_EQ(viSetAttribute(vi_, VI_ATTR_IO_PROT, VI_PROT_HS488), VI_ERROR_NSUP_ATTR_STATE);
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_IO_PROT, VI_PROT_4882_STRS), VI_SUCCESS);
    std::thread instrument([&] {
        if (peer_.waitForReceived("*STB?\n", 5s)) peer_.send("80\n");
    });
    ViUInt16 stb = 0;
    EXPECT_EQ(viReadSTB(vi_, &stb), VI_SUCCESS);
    instrument.join();
    EXPECT_EQ(stb, 80);
    ASSERT_EQ(viAssertTrigger(vi_, VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
    ASSERT_TRUE(peer_.waitForReceived("*TRG\n", 2s));
    EXPECT_EQ(peer_.received(), "*STB?\n*TRG\n");
    // A reply that is no status byte is an I/O error.
    std::thread wrong([&] {
        if (peer_.waitForReceived("*TRG\n*STB?\n", 5s)) peer_.send("OK\n");
    });
    EXPECT_EQ(viReadSTB(vi_, &stb), VI_ERROR_IO);
    wrong.join();
    EXPECT_EQ(stb, 80);
    // The termination character stays as the program left it.
    ViBoolean termCharEnabled = VI_TRUE;
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_TERMCHAR_EN, &termCharEnabled), VI_SUCCESS);
    EXPECT_EQ(termCharEnabled, VI_FALSE);
}

TEST(SocketOpen, AHostNameAndAnIpv6AddressReachTheServer) {
    struct Case {
        bool ipv6;
        const char* host;
        const char* address;
        const char* hostName;
    };
    // In the IPv6 case the brackets keep the address's own colons apart from the "::" between the
    // parts of the resource name.
    for (const Case c :
         {Case{false, "localhost", "127.0.0.1", "localhost"}, Case{true, "[::1]", "::1", ""}}) {
        SCOPED_TRACE(c.host);
        SocketPeer peer(c.ipv6);
        // The skip leaves the whole test, not just this round; the IPv4 case comes first, so it
        // has run before a missing IPv6 loopback can end the test.
        if (!peer.listening()) GTEST_SKIP() << "no loopback address of that family";
        ViSession rm = VI_NULL;
        ViSession vi = VI_NULL;
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
        ASSERT_EQ(viOpen(rm, peer.resource(c.host).c_str(), VI_NULL, 2000, &vi), VI_SUCCESS);
        char text[256];
        ASSERT_EQ(viGetAttribute(vi, VI_ATTR_TCPIP_ADDR, text), VI_SUCCESS);
        EXPECT_STREQ(text, c.address);
        ASSERT_EQ(viGetAttribute(vi, VI_ATTR_TCPIP_HOSTNAME, text), VI_SUCCESS);
        EXPECT_STREQ(text, c.hostName);
        ViUInt32 sent = 0;
        ASSERT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>("*RST\n"), 5, &sent), VI_SUCCESS);
        EXPECT_TRUE(peer.waitForReceived("*RST\n", 2s));
        viClose(rm);
    }
}

TEST(SocketOpen, APortWhereNothingListensIsRefusedAndNoSessionIsMade) {
    const std::uint16_t freePort = qvtest::closedLoopbackPort();
    ViSession rm = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    // Not VI_NULL beforehand, so that the failed open is seen to reset it.
    ViSession vi = 12345;
    const std::string resource = "TCPIP::127.0.0.1::" + std::to_string(freePort) + "::SOCKET";
    // VISA errors are negative, so this accepts any error: the test fixes that the open fails, not
    // with which code.
    EXPECT_LT(viOpen(rm, resource.c_str(), VI_NULL, VI_TMO_IMMEDIATE, &vi), VI_SUCCESS);
    EXPECT_EQ(vi, VI_NULL);
    // Without a port the name itself is invalid; no default port is assumed.
    EXPECT_EQ(viOpen(rm, "TCPIP::127.0.0.1::SOCKET", VI_NULL, VI_TMO_IMMEDIATE, &vi),
              VI_ERROR_INV_RSRC_NAME);
    viClose(rm);
}

}  // namespace
