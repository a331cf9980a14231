// A pseudo-terminal for tests of the serial transport: the session opens the slave
// side as "ASRL/dev/pts/N::INSTR"; the test reads and writes the master side.
#ifndef QVISA_TESTS_PTY_LINE_H
#define QVISA_TESTS_PTY_LINE_H

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace qvtest {

class PtyLine {
public:
    PtyLine() {
        termios raw{};
        ::cfmakeraw(&raw);
        char name[128] = {};
        int slave = -1;
        if (::openpty(&master_, &slave, name, &raw, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        // The slave stays open with the master, so that no close of a session hangs
        // up the line.
        slave_ = slave;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        path_ = name;
    }
    ~PtyLine() {
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    const std::string& path() const { return path_; }
    // The test's own descriptor of the line's session side, open all along.
    int slave() const { return slave_; }
    std::string resource() const { return "ASRL" + path_ + "::INSTR"; }
    // The instrument's side sends bytes.
    void send(std::string_view bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Closes the far side: the session's reads and writes fail from then on.
    void hangUp() {
        ::close(master_);
        ::close(slave_);
        master_ = slave_ = -1;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

}  // namespace qvtest

#endif  // QVISA_TESTS_PTY_LINE_H
