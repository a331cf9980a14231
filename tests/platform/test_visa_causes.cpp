// Every failure says what is wrong: a standard VISA status, and beside it, per thread,
// the cause the operating system or the link gave (qvisaLastCause), so that a person
// can act on it.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <qvisa_ext.h>
#include <visa.h>

#include "pty_line.h"
#include "scripted_instrument.h"
#include "socket_peer.h"
#include "test_visa_peer.h"

namespace qvtest {
namespace {

// Checks that each failure leaves both a status and a readable cause for the calling thread. Tests
// provoke a failure and fetch the cause at once through lastCause, because a later failure on the
// same thread would replace it. The fixture's manager serves the open tests; the I/O tests use
// sessions of a ChunkPeer or a ScriptedInstrument. The permission test works in a forked child,
// which reports its status and cause through a pipe.
struct Cause {
    ViStatus status;
    std::string text;
};

Cause lastCause() {
    ViChar text[QVISA_CAUSE_BUFLEN];
    // Leaves no zero byte in the buffer, so the string ends where qvisaLastCause puts its
    // terminator, even when there is no cause to give.
    std::memset(text, '#', sizeof text);
    const ViStatus status = qvisaLastCause(text, sizeof text);
    return {status, text};
}

class VisaCauses : public ::testing::Test {
protected:
    // A fatal failure here makes the test body be skipped, so no test runs with a null manager.
    void SetUp() override { ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS); }
    void TearDown() override { viClose(rm_); }
    ViSession rm_ = VI_NULL;
};

TEST_F(VisaCauses, OpenFailuresHaveTheirOwnStatusAndCause) {
    struct Case {
        std::string resource;
        ViStatus status;
        std::string cause;  // what the cause says, in part
    };
    // A loopback port with no listener, so the refusal comes at once and without a network. The
    // number is known only at run time, which is why the cases hold std::string.
    const std::string closed = std::to_string(closedLoopbackPort());
    const std::string refused = "127.0.0.1:" + closed;
    const std::array cases{
        Case{"bogus", VI_ERROR_INV_RSRC_NAME, "\"bogus\" is not a VISA resource name"},
        Case{"", VI_ERROR_INV_RSRC_NAME, "the resource name is empty"},
        Case{"ASRL0::INSTR", VI_ERROR_INV_RSRC_NAME, "is not a serial resource"},
        Case{"ASRL/dev/ttyUSB97::INSTR", VI_ERROR_RSRC_NFOUND, "/dev/ttyUSB97: no such device"},
        Case{"ASRL/dev/null::INSTR", VI_ERROR_RSRC_NFOUND, "/dev/null: not a serial port"},
        Case{"GPIB0::12::INSTR", VI_ERROR_RSRC_NFOUND, "GPIB resources are not supported"},
        Case{"USB0::0x1AB1::0x04CE::DS1ZA1::INSTR", VI_ERROR_RSRC_NFOUND,
             "USB resources are not supported"},
        Case{"TCPIP::" + refused + "::INSTR", VI_ERROR_RSRC_NFOUND,
             refused + ": connection refused"},
        Case{"TCPIP::nosuchhost.invalid:5025::INSTR", VI_ERROR_RSRC_NFOUND,
             "nosuchhost.invalid: unknown host"},
        // A multicast address has no route for TCP: refused at once, nothing is sent.
        Case{"TCPIP::224.0.0.1:5025::INSTR", VI_ERROR_RSRC_NFOUND,
             "224.0.0.1:5025: network is unreachable"},
        Case{"TCPIP::127.0.0.1::" + closed + "::SOCKET",
             VI_ERROR_RSRC_NFOUND, refused + ": connection refused"},
        Case{"TCPIP::127.0.0.1:0::INSTR", VI_ERROR_INV_RSRC_NAME, "is not a TCPIP resource name"},
        Case{"LOOP::nobody-here::INSTR", VI_ERROR_RSRC_NFOUND,
             "no loop peer is registered as \"nobody-here\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource);
        ViSession vi = 0x55;
        EXPECT_EQ(viOpen(rm_, c.resource.c_str(), VI_NULL, 0, &vi), c.status);
        // The handle starts as 0x55, so null here means that viOpen cleared it.
        EXPECT_EQ(vi, static_cast<ViSession>(VI_NULL));
        const Cause cause = lastCause();
        EXPECT_EQ(cause.status, c.status);
        EXPECT_NE(cause.text.find(c.cause), std::string::npos) << cause.text;
    }
}

TEST_F(VisaCauses, APseudoTerminalOpenedTwiceIsBusy) {
    ScriptedInstrument inst(Link::Serial);
    // This session stays open while the same line is opened again below.
    ASSERT_NE(inst.open(), static_cast<ViSession>(VI_NULL));
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(rm_, inst.resource().c_str(), VI_NULL, 0, &vi), VI_ERROR_RSRC_BUSY);
    EXPECT_NE(lastCause().text.find("in use by another session or program"), std::string::npos);
}

// A user without the device's group: the cause names the group to join. (Root reads any
// device, so the open runs in a child that has given root up.)
TEST_F(VisaCauses, PermissionDeniedNamesTheGroupToJoin) {
    PtyLine line;
    // Takes all access from users who are neither the owner nor in the group, which is what the
    // child becomes if it starts as root.
    ASSERT_EQ(::chmod(line.path().c_str(), 0660), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Root gives up its groups first, then the group id, then the user id, as after setuid it
        // would no longer have the right to change the others. A child that is not root owns the
        // terminal, so it removes the owner's access instead. Exit code 2 means that this
        // preparation failed.
        if (::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
        } else if (::chmod(line.path().c_str(), 0) != 0) {
            ::_exit(2);
        }
        ViSession rm = VI_NULL;
        ViSession vi = VI_NULL;
        viOpenDefaultRM(&rm);
        const ViStatus status = viOpen(rm, line.resource().c_str(), VI_NULL, 0, &vi);
        ViChar cause[QVISA_CAUSE_BUFLEN] = {};
        qvisaLastCause(cause, sizeof cause);
        // The status comes first, then a space, so the parent can split the message at the first
        // space.
        const std::string message = std::to_string(status) + " " + cause;
        [[maybe_unused]] const ssize_t n = ::write(report[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string message;
    char buffer[512];
    // Ends when read returns 0, which needs every write end closed: the parent has closed its own
    // above, and the child's closes when it exits.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
    ::close(report[0]);
    int exit = 0;
    ::waitpid(child, &exit, 0);
    ASSERT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << "the child could not drop root";
    EXPECT_EQ(message.substr(0, message.find(' ')), std::to_string(VI_ERROR_NPERMISSION));
    EXPECT_NE(message.find(line.path() + ": permission denied: the user may need the "),
              std::string::npos)
        << message;
    EXPECT_NE(message.find(" group"), std::string::npos) << message;
}

TEST_F(VisaCauses, IoFailuresSayWhatHappened) {
    ChunkPeer peer("causes-io");
    ASSERT_EQ(viSetAttribute(peer.vi(), VI_ATTR_TMO_VALUE, 1500), VI_SUCCESS);
    // Two bytes without END leave a request for 20 unfinished, so the read waits out the 1500 ms.
    // All three numbers must appear in the cause.
    peer.add({{"12", false}});
    EXPECT_EQ(readUpTo(peer.vi(), 20).status, VI_ERROR_TMO);
    EXPECT_EQ(lastCause().status, VI_ERROR_TMO);
    EXPECT_EQ(lastCause().text, "the timeout of 1500 ms passed with 2 of at most 20 bytes read");

    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    inst.hangUp();
    EXPECT_EQ(readUpTo(vi, 20).status, VI_ERROR_CONN_LOST);
    const Cause lost = lastCause();
    EXPECT_EQ(lost.status, VI_ERROR_CONN_LOST);
    // Position 0: the cause has to begin with the path of the device that was lost.
    EXPECT_EQ(lost.text.find("/dev/pts/"), 0u) << lost.text;
}

// A failure without a cause of its own still replaces the last one, with what its status
// means; a success leaves the cause alone; each thread has its own.
TEST_F(VisaCauses, TheCauseBelongsToTheLastFailureOfTheThread) {
    ViSession vi = VI_NULL;
    ASSERT_EQ(viOpen(rm_, "bogus", VI_NULL, 0, &vi), VI_ERROR_INV_RSRC_NAME);
    ViUInt32 timeout = 0;
    // No session has this handle, and the failure has no cause of its own, so the general meaning
    // of its status replaces the text about "bogus".
    EXPECT_EQ(viGetAttribute(0xDEAD, VI_ATTR_TMO_VALUE, &timeout), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(lastCause().status, VI_ERROR_INV_OBJECT);
    EXPECT_EQ(lastCause().text, "the given session or object reference is invalid");
    ViSession rm2 = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm2), VI_SUCCESS);
    EXPECT_EQ(lastCause().status, VI_ERROR_INV_OBJECT);
    viClose(rm2);

    Cause other{};
    // A new thread has had no failure, so it sees success and an empty text although this thread
    // still has a cause. The join makes it valid to read other afterwards.
    std::thread([&] { other = lastCause(); }).join();
    EXPECT_EQ(other.status, VI_SUCCESS);
    EXPECT_EQ(other.text, "");
}

TEST_F(VisaCauses, ALongCauseIsCutToTheBuffer) {
    const std::string name(400, 'x');
    ViSession vi = VI_NULL;
    ASSERT_EQ(viOpen(rm_, name.c_str(), VI_NULL, 0, &vi), VI_ERROR_INV_RSRC_NAME);
    // Larger than the 16 bytes announced to the call, so that a write past the limit lands in the
    // array and can be seen.
    std::array<ViChar, 24> small;
    small.fill('#');
    EXPECT_EQ(qvisaLastCause(small.data(), 16), VI_ERROR_INV_RSRC_NAME);
    // The cause starts with the quoted name: one quote, 14 of the 400 letters and the terminator
    // make 16 bytes. The status is returned in full although the text is cut.
    EXPECT_EQ(std::string(small.data()), "\"xxxxxxxxxxxxxx");
    EXPECT_EQ(small[16], '#');
}

}  // namespace
}  // namespace qvtest
