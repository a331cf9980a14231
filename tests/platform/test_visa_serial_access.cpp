// A serial session has its line to itself, and what it sets on the line: a second
// session or another program is refused (VI_ERROR_RSRC_BUSY) while it is open, and
// only the line settings (baud, bits, parity, flow) reach the line, so that timeout and
// termination can be set even when the line has gone.
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <qvisa_ext.h>
#include <visa.h>

#include "pty_line.h"

extern char** environ;

namespace qvtest {
namespace {

using namespace std::chrono_literals;

std::string lastCause() {
    ViChar cause[QVISA_CAUSE_BUFLEN] = {};
    qvisaLastCause(cause, sizeof cause);
    return cause;
}

class SerialAccess : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS); }
    void TearDown() override { viClose(rm_); }

    ViStatus open(ViSession& vi) { return viOpen(rm_, line_.resource().c_str(), VI_NULL, 0, &vi); }
    bool exclusive() const {
        int flag = -1;
        EXPECT_EQ(::ioctl(line_.slave(), TIOCGEXCL, &flag), 0);
        return flag != 0;
    }

    PtyLine line_;
    ViSession rm_ = VI_NULL;
};

TEST_F(SerialAccess, ASecondSessionIsRefusedUntilTheFirstCloses) {
    ViSession first = VI_NULL;
    ASSERT_EQ(open(first), VI_SUCCESS);
    EXPECT_TRUE(exclusive());
    ViSession second = 0x77;
    EXPECT_EQ(open(second), VI_ERROR_RSRC_BUSY);
    EXPECT_EQ(second, static_cast<ViSession>(VI_NULL));
    EXPECT_EQ(lastCause(), line_.path() + ": in use by another session or program");
    // The refused open left the first session's line as it was.
    ASSERT_EQ(viWrite(first, reinterpret_cast<ViConstBuf>("*CLS\r"), 5, nullptr), VI_SUCCESS);

    ASSERT_EQ(viClose(first), VI_SUCCESS);
    EXPECT_FALSE(exclusive());
    EXPECT_EQ(open(second), VI_SUCCESS);
}

// Another program that locks the line the way serial programs do (flock).
TEST_F(SerialAccess, ALineAnotherProgramHoldsIsRefused) {
    const std::string path = line_.path();
    char flockProgram[] = "flock";
    char nonBlocking[] = "-no";  // -o: the lock stays with flock, not with sleep
    char sleepProgram[] = "sleep";
    char seconds[] = "30";
    std::array<char*, 6> argv{flockProgram, nonBlocking, const_cast<char*>(path.c_str()),
                              sleepProgram, seconds,     nullptr};
    // flock and its sleep in a process group of their own, so that both go at once.
    posix_spawnattr_t group;
    ::posix_spawnattr_init(&group);
    ::posix_spawnattr_setflags(&group, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&group, 0);
    pid_t holder = 0;
    const int spawned = ::posix_spawnp(&holder, "flock", nullptr, &group, argv.data(), environ);
    ::posix_spawnattr_destroy(&group);
    if (spawned != 0) GTEST_SKIP() << "no flock program";
    // Whether another program holds the line's lock: a probe of our own cannot take it.
    const auto heldElsewhere = [&] {
        const int probe = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        const bool held = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
        ::close(probe);
        return held;
    };
    bool held = false;
    for (int i = 0; i < 500 && !(held = heldElsewhere()); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(held);
    ViSession vi = VI_NULL;
    EXPECT_EQ(open(vi), VI_ERROR_RSRC_BUSY);
    ::kill(-holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // flock's child shares the locked file until it has closed it before running sleep;
    // killed in between, it lets the lock go only when it is gone itself.
    for (int i = 0; i < 500 && heldElsewhere(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(open(vi), VI_SUCCESS);
}

TEST_F(SerialAccess, SoftwareSettingsLeaveTheLineAsItIs) {
    ViSession vi = VI_NULL;
    ASSERT_EQ(open(vi), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_ASRL_BAUD, 115200), VI_SUCCESS);
    // Someone else changes the line; the session's own settings that are not the
    // line's must not put it back.
    termios t{};
    ASSERT_EQ(::tcgetattr(line_.slave(), &t), 0);
    ::cfsetspeed(&t, B9600);
    t.c_lflag |= ECHO;
    ASSERT_EQ(::tcsetattr(line_.slave(), TCSANOW, &t), 0);
    struct Setting {
        ViAttr attribute;
        ViAttrState value;
    };
    const std::array software{
        Setting{VI_ATTR_TMO_VALUE, 10000},
        Setting{VI_ATTR_TERMCHAR, '\n'},
        Setting{VI_ATTR_TERMCHAR_EN, VI_TRUE},
        Setting{VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE},
        Setting{VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR},
        Setting{VI_ATTR_SEND_END_EN, VI_FALSE},
        Setting{VI_ATTR_SUPPRESS_END_EN, VI_TRUE},
    };
    for (const Setting& s : software) {
        SCOPED_TRACE(s.attribute);
        ASSERT_EQ(viSetAttribute(vi, s.attribute, s.value), VI_SUCCESS);
        termios now{};
        ASSERT_EQ(::tcgetattr(line_.slave(), &now), 0);
        EXPECT_EQ(::cfgetospeed(&now), static_cast<speed_t>(B9600));
        EXPECT_NE(now.c_lflag & ECHO, 0u);
    }
    // A line setting does reach the line.
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_ASRL_BAUD, 115200), VI_SUCCESS);
    ASSERT_EQ(::tcgetattr(line_.slave(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B115200));
}

// After the line has gone, a driver puts its timeout and end-of-read back as after any
// failed transfer; only the line's own settings fail.
TEST_F(SerialAccess, TimeoutAndEndOfReadCanBePutBackAfterTheLineIsLost) {
    ViSession vi = VI_NULL;
    ASSERT_EQ(open(vi), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 10000), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE), VI_SUCCESS);
    line_.hangUp();
    std::array<ViByte, 16> buffer{};
    ViUInt32 got = 0;
    ASSERT_EQ(viRead(vi, buffer.data(), 16, &got), VI_ERROR_CONN_LOST);
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 4000), VI_SUCCESS);
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR), VI_SUCCESS);
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, 13), VI_SUCCESS);
    ViUInt32 timeout = 0;
    ViUInt16 endIn = 0;
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_TMO_VALUE, &timeout), VI_SUCCESS);
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_ASRL_END_IN, &endIn), VI_SUCCESS);
    EXPECT_EQ(timeout, 4000u);
    EXPECT_EQ(endIn, VI_ASRL_END_TERMCHAR);
}

}  // namespace
}  // namespace qvtest
