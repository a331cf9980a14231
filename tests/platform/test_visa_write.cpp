// viWrite: exact bytes on the wire, END on the last chunk, what the serial line adds.
// And the serial line's settings as the terminal driver holds them.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scripted_instrument.h"
#include "test_visa_peer.h"

namespace qvtest {
namespace {

using namespace std::chrono_literals;

TEST(VisaLoopWrite, AllBytesGoOutInOneChunkWithEndOnItOnlyWhenSendEndSaysSo) {
    struct Case {
        const char* name;
        ViBoolean sendEnd;
        std::string data;
        bool end;
    };
    const Case cases[] = {
        {"send END", VI_TRUE, std::string("MMEM:DATA \"A.TRC\",#14\r\0\x01\x02\r", 26), true},
        {"without send END", VI_FALSE, "*CLS\r", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkPeer peer(std::string("write-") + std::to_string(&c - cases));
        ASSERT_EQ(viSetAttribute(peer.vi(), VI_ATTR_SEND_END_EN, c.sendEnd), VI_SUCCESS);
        ViUInt32 sent = 0;
        ASSERT_EQ(writeText(peer.vi(), c.data, &sent), VI_SUCCESS);
        EXPECT_EQ(sent, c.data.size());
        ASSERT_EQ(peer.writes().size(), 1u);
        EXPECT_EQ(peer.writes()[0].bytes, c.data);
        EXPECT_EQ(peer.writes()[0].end, c.end);
    }
}

TEST(VisaLoopWrite, FailureIsReturnedWithNothingCounted) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    inst.failNextWrite(VI_ERROR_TMO);
    // Preset to a value the call cannot produce here, so the 0 expected below has to come from the
    // failed write itself.
    ViUInt32 sent = 99;
    EXPECT_EQ(writeText(vi, "*ESR?\r", &sent), VI_ERROR_TMO);
    EXPECT_EQ(sent, 0u);
    // The injected failure applies to one write. This second attempt succeeds on the same session,
    // and the instrument then holds a single "*ESR?\r", so the failed attempt left no bytes
    // behind.
    EXPECT_EQ(writeText(vi, "*ESR?\r", &sent), VI_SUCCESS);
    EXPECT_EQ(inst.written(), "*ESR?\r");
}

struct SerialWriteCase {
    const char* name;
    ViUInt16 endOut;
    ViBoolean sendEnd;
    // The complete byte sequence expected at the far end, with whatever the driver appends.
    std::string wire;
};

TEST(VisaSerialWrite, EndOutDecidesWhatIsAppended) {
    const SerialWriteCase cases[] = {
        {"none adds nothing", VI_ASRL_END_NONE, VI_TRUE, "\r*RST\r"},
        {"termchar appends it", VI_ASRL_END_TERMCHAR, VI_TRUE, "\r*RST\r\n"},
        {"termchar only with send END", VI_ASRL_END_TERMCHAR, VI_FALSE, "\r*RST\r"},
    };
    for (const SerialWriteCase& c : cases) {
        ScriptedInstrument inst(Link::Serial);
        const ViSession vi = inst.open();
        // LF differs from the CR that ends the message, so an appended byte can be told from the
        // message's own. VI_ATTR_TERMCHAR_EN stays untouched: the cases set the character, the END
        // mode and send END.
        ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, '\n'), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi, VI_ATTR_ASRL_END_OUT, c.endOut), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi, VI_ATTR_SEND_END_EN, c.sendEnd), VI_SUCCESS);
        ViUInt32 sent = 0;
        ASSERT_EQ(writeText(vi, "\r*RST\r", &sent), VI_SUCCESS) << c.name;
        // The count covers the caller's bytes alone. In the "termchar appends it" case seven bytes
        // reach the wire, and the result is still 6.
        EXPECT_EQ(sent, 6u) << c.name;
        EXPECT_TRUE(inst.waitForWritten(c.wire, 2s)) << c.name;
        // Let anything extra arrive before comparing the whole.
        EXPECT_FALSE(inst.waitForWritten(c.wire + "?", 20ms));
        EXPECT_EQ(inst.written(), c.wire) << c.name;
    }
}

TEST(VisaSerialWrite, EveryByteValueGoesOutUntranslated) {
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    std::string all;
    // The run includes the bytes a terminal line treats specially when it is not raw: 0x03
    // (interrupt), 0x0A and 0x0D (line ends), 0x11 and 0x13 (XON and XOFF). One of them translated
    // or swallowed makes the comparison fail.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    ASSERT_EQ(writeText(vi, all), VI_SUCCESS);
    ASSERT_TRUE(inst.waitForWritten(all, 2s));
    EXPECT_EQ(inst.written(), all);
}

TEST(VisaSerialWrite, HangUpFailsTheWrite) {
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    inst.hangUp();
    const ViStatus status = writeText(vi, "*IDN?\r");
    // Either status passes. The test fixes that the write fails after a hang-up, not which of the
    // two errors reports it.
    EXPECT_TRUE(status == VI_ERROR_CONN_LOST || status == VI_ERROR_IO) << status;
}

// A pseudo-terminal of the test's own, to look at the line through its other end.
class VisaSerialLine : public testing::Test {
protected:
    void SetUp() override {
        char name[128] = {};
        // openpty stores the path of the slave side in name. The session opens that path for
        // itself, while the test keeps its own descriptors on both ends.
        ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
        // A path such as /dev/pts/3 becomes "ASRL/dev/pts/3::INSTR".
        ASSERT_EQ(viOpen(rm_, (std::string("ASRL") + name + "::INSTR").c_str(), VI_NULL, 0, &vi_),
                  VI_SUCCESS);
    }
    void TearDown() override {
        // Closing the resource manager also closes vi_, which was opened through it, so the
        // session lets go of the line before both ends disappear.
        viClose(rm_);
        ::close(master_);
        ::close(slave_);
    }
    // Terminal settings belong to the device and not to a descriptor, so reading them through
    // slave_ shows what the session set through its own descriptor.
    termios line() const {
        termios t{};
        EXPECT_EQ(::tcgetattr(slave_, &t), 0);
        return t;
    }
    int master_ = -1;
    int slave_ = -1;
    ViSession rm_ = VI_NULL;
    ViSession vi_ = VI_NULL;
};

// Bits of one of the line's flag words: those of `mask` are `value`.
struct FlagBits {
    tcflag_t termios::*word;
    tcflag_t mask;
    tcflag_t value;
};

struct LineCase {
    const char* name;
    ViUInt32 baud;
    ViUInt16 dataBits;
    ViUInt16 stopBits;
    ViUInt16 parity;
    ViUInt16 flow;
    speed_t speed;
    std::vector<FlagBits> bits;
};

// A pseudo-terminal is always 8 bits without parity: the data bits are seen in the
// session only.
TEST_F(VisaSerialLine, SessionSettingsReachTheLine) {
    const LineCase cases[] = {
        {"115200 8N1, RTS/CTS, raw",
         115200,
         8,
         VI_ASRL_STOP_ONE,
         VI_ASRL_PAR_NONE,
         VI_ASRL_FLOW_RTS_CTS,
         B115200,
         {{&termios::c_cflag, CSIZE, CS8},
          {&termios::c_cflag, CSTOPB | PARENB, 0},
          {&termios::c_cflag, CRTSCTS, CRTSCTS},
          // Raw: no translation of carriage returns or line feeds, no echo, no signals.
          {&termios::c_iflag, ICRNL | INLCR | IGNCR | IXON | ISTRIP, 0},
          {&termios::c_oflag, OPOST, 0},
          {&termios::c_lflag, ICANON | ECHO | ISIG | IEXTEN, 0}}},
        {"9600 7O2, XON/XOFF",
         9600,
         7,
         VI_ASRL_STOP_TWO,
         VI_ASRL_PAR_ODD,
         VI_ASRL_FLOW_XON_XOFF,
         B9600,
         {{&termios::c_cflag, CSTOPB, CSTOPB},
          {&termios::c_cflag, PARODD, PARODD},
          {&termios::c_cflag, CRTSCTS, 0},
          {&termios::c_iflag, IXON | IXOFF, IXON | IXOFF}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_BAUD, c.baud), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_DATA_BITS, c.dataBits), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_STOP_BITS, c.stopBits), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_PARITY, c.parity), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_FLOW_CNTRL, c.flow), VI_SUCCESS);
        const termios t = line();
        EXPECT_EQ(::cfgetospeed(&t), c.speed);
        EXPECT_EQ(::cfgetispeed(&t), c.speed);
        for (const FlagBits& b : c.bits)
            EXPECT_EQ(t.*b.word & b.mask, b.value) << "mask 0" << std::oct << b.mask;
        ViUInt16 dataBits = 0;
        ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_ASRL_DATA_BITS, &dataBits), VI_SUCCESS);
        EXPECT_EQ(dataBits, c.dataBits);
    }
}

TEST_F(VisaSerialLine, ClearDiscardsWhatTheLineHolds) {
    ASSERT_EQ(::write(master_, "stale\r", 6), 6);
    ViUInt32 available = 0;
    // Bytes written to the master take a moment to reach the slave, so the count is polled, with
    // up to 2000 pauses of 1 ms.
    for (int i = 0; i < 2000 && available < 6; ++i) {
        ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_ASRL_AVAIL_NUM, &available), VI_SUCCESS);
        if (available < 6) std::this_thread::sleep_for(1ms);
    }
    // Without this check the clear could pass on a line that was empty from the start.
    ASSERT_EQ(available, 6u);
    ASSERT_EQ(viClear(vi_), VI_SUCCESS);
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_ASRL_AVAIL_NUM, &available), VI_SUCCESS);
    EXPECT_EQ(available, 0u);
}

TEST_F(VisaSerialLine, TimedOutWriteCountsWhatWentOut) {
    // Nobody reads the far side, so the line fills up and the write runs out of time.
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 50), VI_SUCCESS);
    // One MiB is far more than a pseudo-terminal buffers, so the write has to stall partway.
    const std::string block(1 << 20, 'w');
    ViUInt32 sent = 0;
    EXPECT_EQ(writeText(vi_, block, &sent), VI_ERROR_TMO);
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, block.size());
    // Exactly that many bytes are waiting on the far side.
    std::size_t arrived = 0;
    char buffer[4096];
    for (;;) {
        pollfd p{master_, POLLIN, 0};
        // 100 ms of silence counts as the end of the data. The master stays open, so no end of
        // file would come to stop the loop.
        if (::poll(&p, 1, 100) <= 0) break;
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        arrived += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(arrived, sent);
}

}  // namespace
}  // namespace qvtest
