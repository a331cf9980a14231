// The serial transport on POSIX termios: "ASRL<n>::INSTR" is /dev/ttyS<n-1>,
// "ASRL/dev/ttyUSB0::INSTR" names the device itself. The line is raw (no byte is
// translated), and reads and writes wait with poll() for the call's deadline. A line
// whose far side hangs up (a pseudo-terminal's master closing, a USB adapter pulled)
// ends the operation at once with VI_ERROR_CONN_LOST. A session has its line to
// itself: an advisory flock() keeps off other sessions and programs that take one,
// and TIOCEXCL keeps off further opens by others (but root's).
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <string>

#include "cause.h"
#include "registry.h"
#include "transport.h"
#include "wakeup.h"

namespace qvisa {

namespace {

struct BaudRate {
    ViUInt32 rate;
    speed_t code;
};

constexpr std::array baudRates = {
    BaudRate{50, B50},           BaudRate{75, B75},           BaudRate{110, B110},
    BaudRate{134, B134},         BaudRate{150, B150},         BaudRate{200, B200},
    BaudRate{300, B300},         BaudRate{600, B600},         BaudRate{1200, B1200},
    BaudRate{1800, B1800},       BaudRate{2400, B2400},       BaudRate{4800, B4800},
    BaudRate{9600, B9600},       BaudRate{19200, B19200},     BaudRate{38400, B38400},
    BaudRate{57600, B57600},     BaudRate{115200, B115200},   BaudRate{230400, B230400},
    BaudRate{460800, B460800},   BaudRate{500000, B500000},   BaudRate{576000, B576000},
    BaudRate{921600, B921600},   BaudRate{1000000, B1000000}, BaudRate{1152000, B1152000},
    BaudRate{1500000, B1500000}, BaudRate{2000000, B2000000}, BaudRate{2500000, B2500000},
    BaudRate{3000000, B3000000}, BaudRate{3500000, B3500000}, BaudRate{4000000, B4000000},
};

bool speedCode(ViUInt32 rate, speed_t& code) {
    for (const BaudRate& b : baudRates) {
        if (b.rate == rate) {
            code = b.code;
            return true;
        }
    }
    return false;
}

constexpr std::array<tcflag_t, 4> characterSizes = {CS5, CS6, CS7, CS8};

// A read or write that the operating system refused: a line that has gone (a USB
// adapter pulled, the far side of a pseudo-terminal closed) is a lost connection.
ViStatus ioFailure(int error, const std::string& path) {
    switch (error) {
        case EIO:
        case ENXIO:
        case EPIPE:
        case ENODEV:
            return failWithErrno(VI_ERROR_CONN_LOST, error, path + ": the line has gone");
        default:
            return failWithErrno(VI_ERROR_IO, error, path);
    }
}

ViStatus hungUp(const std::string& path) {
    return failWith(VI_ERROR_CONN_LOST, path + ": the far end hung up");
}

// Why `path` could not be opened, with what the user can do about it.
ViStatus openFailure(int error, const std::string& path) {
    switch (error) {
        case ENOENT:
            return failWith(VI_ERROR_RSRC_NFOUND, path + ": no such device");
        case ENXIO:
        case ENODEV:
            return failWith(VI_ERROR_RSRC_NFOUND,
                            path + ": no such device (an adapter may have been unplugged)");
        case EACCES:
        case EPERM: {
            std::string cause = path + ": permission denied";
            // Serial devices are opened through a group (dialout on Debian).
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IWGRP)) != 0) {
                group g{};
                group* found = nullptr;
                char buffer[1024];
                if (::getgrgid_r(st.st_gid, &g, buffer, sizeof buffer, &found) == 0 && found)
                    cause += std::string(": the user may need the ") + found->gr_name + " group";
            }
            return failWith(VI_ERROR_NPERMISSION, cause);
        }
        case EBUSY:
            return failWith(VI_ERROR_RSRC_BUSY,
                            path + ": in use by another program, which holds it exclusively");
        default:
            return failWithErrno(VI_ERROR_RSRC_NFOUND, error, path);
    }
}

class SerialTransport final : public Transport {
public:
    SerialTransport(int fd, bool pseudoTerminal, std::string path)
        : fd_(fd), pseudoTerminal_(pseudoTerminal), path_(std::move(path)) {}
    ~SerialTransport() override {
        // The exclusive flag belongs to the line, not to this descriptor: it would
        // outlive the session while anyone else holds the line open.
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    SerialTransport(const SerialTransport&) = delete;
    SerialTransport& operator=(const SerialTransport&) = delete;

    ViUInt16 interfaceType() const override { return VI_INTF_ASRL; }

    // Only the line settings; timeout and termination are the session's.
    bool configures(ViAttr attribute) const override {
        switch (attribute) {
            case VI_ATTR_ASRL_BAUD:
            case VI_ATTR_ASRL_DATA_BITS:
            case VI_ATTR_ASRL_PARITY:
            case VI_ATTR_ASRL_STOP_BITS:
            case VI_ATTR_ASRL_FLOW_CNTRL:
                return true;
            default:
                return false;
        }
    }

    ViStatus configure(const SessionAttributes& a) override {
        termios t{};
        if (::tcgetattr(fd_, &t) != 0) return ioFailure(errno, path_);
        speed_t speed{};
        if (!speedCode(a.baud, speed))
            return failWith(VI_ERROR_NSUP_ATTR_STATE,
                            std::to_string(a.baud) + " baud is not a rate the line can take");
        if (a.dataBits < 5 || a.dataBits > 8)
            return failWith(VI_ERROR_NSUP_ATTR_STATE, "a line has 5 to 8 data bits");
        ::cfmakeraw(&t);
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
        t.c_cflag |= CLOCAL | CREAD | characterSizes[a.dataBits - 5];
        if (a.stopBits == VI_ASRL_STOP_TWO) t.c_cflag |= CSTOPB;
        switch (a.parity) {
            case VI_ASRL_PAR_ODD:
                t.c_cflag |= PARENB | PARODD;
                break;
            case VI_ASRL_PAR_EVEN:
                t.c_cflag |= PARENB;
                break;
            case VI_ASRL_PAR_MARK:
                t.c_cflag |= PARENB | PARODD | CMSPAR;
                break;
            case VI_ASRL_PAR_SPACE:
                t.c_cflag |= PARENB | CMSPAR;
                break;
            default:
                break;
        }
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        if (a.flowControl == VI_ASRL_FLOW_RTS_CTS) t.c_cflag |= CRTSCTS;
        if (a.flowControl == VI_ASRL_FLOW_XON_XOFF) t.c_iflag |= IXON | IXOFF;
        // Reads return what is there; poll() does the waiting.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0)
            return failWithErrno(VI_ERROR_NSUP_ATTR_STATE, errno, path_);
        // TCSANOW: waiting for the output to drain could block for good on a line whose
        // far side does not read.
        if (::tcsetattr(fd_, TCSANOW, &t) == 0) return VI_SUCCESS;
        // A pseudo-terminal is always 8 bits without parity: the kernel takes the rest
        // of the settings and the C library reports the difference as a failure. The
        // bytes pass all the same.
        if (pseudoTerminal_) return VI_SUCCESS;
        // A simple adapter may refuse modem-control settings.
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CMSPAR);
        if (::tcsetattr(fd_, TCSANOW, &t) == 0) return VI_SUCCESS;
        return failWithErrno(VI_ERROR_NSUP_ATTR_STATE, errno,
                             path_ + ": the line refuses these settings");
    }

    ViStatus write(std::span<const std::byte> bytes, bool end, const Deadline& deadline) override {
        std::size_t sent = 0;
        return writeCounted(bytes, end, deadline, sent);
    }

    ViStatus writeCounted(std::span<const std::byte> bytes, bool, const Deadline& deadline,
                          std::size_t& sent) override {
        sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return ioFailure(errno, path_);
            const WaitResult w = deadline.wait(fd_, POLLOUT);
            if (w.outcome == Waited::Woken) return closedDuringOperation();
            if (w.outcome == Waited::Failed) return failWithErrno(VI_ERROR_IO, w.error, "poll");
            if (w.outcome == Waited::Passed) return VI_ERROR_TMO;
            if (w.revents & (POLLHUP | POLLERR | POLLNVAL)) return hungUp(path_);
        }
        return VI_SUCCESS;
    }

    ReadResult read(std::span<std::byte> out, const Deadline& deadline) override {
        for (;;) {
            const ssize_t n = ::read(fd_, out.data(), out.size());
            if (n > 0) return {static_cast<std::size_t>(n), false, VI_SUCCESS};
            if (n == 0 && !out.empty()) {
                // Nothing there (VMIN 0) or the far side has gone: poll tells which.
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno != EAGAIN) {
                return {0, false, ioFailure(errno, path_)};
            }
            const WaitResult w = deadline.wait(fd_, POLLIN);
            if (w.outcome == Waited::Woken) return {0, false, closedDuringOperation()};
            if (w.outcome == Waited::Failed)
                return {0, false, failWithErrno(VI_ERROR_IO, w.error, "poll")};
            if (w.outcome == Waited::Passed) return {0, false, VI_ERROR_TMO};
            if (w.revents & POLLIN) {
                const ssize_t m = ::read(fd_, out.data(), out.size());
                if (m > 0) return {static_cast<std::size_t>(m), false, VI_SUCCESS};
                if (m < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (m < 0) return {0, false, ioFailure(errno, path_)};
            }
            if (w.revents & (POLLHUP | POLLERR | POLLNVAL)) return {0, false, hungUp(path_)};
            if (!(w.revents & POLLIN)) continue;
            // Readable but nothing came: end of file, the line has gone.
            return {0, false, hungUp(path_)};
        }
    }

    ViStatus clear(const Deadline&) override {
        return ::tcflush(fd_, TCIOFLUSH) == 0 ? ViStatus{VI_SUCCESS} : ioFailure(errno, path_);
    }

    // The terminal's input queue: bytes the far side sent that no read has taken.
    void discardInput() override { ::tcflush(fd_, TCIFLUSH); }

    std::size_t bytesAvailable() const override {
        int n = 0;
        return ::ioctl(fd_, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
    }

private:
    int fd_;
    bool pseudoTerminal_;
    std::string path_;
};

// The slave side of a pseudo-terminal (character major numbers 136 to 143).
bool isPseudoTerminal(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned major = ::major(st.st_rdev);
    return major >= 136 && major <= 143;
}

// The device of "ASRL<n>[::INSTR]" or "ASRL<path>[::INSTR]"; empty when the name is not
// one of these.
std::string devicePath(std::string_view resource) {
    std::string_view rest = resource.substr(4);  // after "ASRL"
    if (endsWithIgnoringCase(rest, "::INSTR")) rest.remove_suffix(7);
    if (rest.empty() || rest.find("::") != std::string_view::npos) return {};
    if (rest.front() == '/') return std::string(rest);
    unsigned number = 0;
    const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    if (ec != std::errc() || ptr != rest.data() + rest.size() || number == 0) return {};
    return "/dev/ttyS" + std::to_string(number - 1);
}

ViStatus openSerial(std::string_view resource, const SessionAttributes&,
                    std::unique_ptr<Transport>& out) {
    const std::string path = devicePath(resource);
    if (path.empty())
        return failWith(VI_ERROR_INV_RSRC_NAME,
                        "\"" + std::string(resource) +
                            "\" is not a serial resource (ASRL<n>::INSTR, n from 1, or "
                            "ASRL/dev/<device>::INSTR)");
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return openFailure(errno, path);
    const auto refuse = [fd](ViStatus status) {
        ::close(fd);
        return status;
    };
    if (!::isatty(fd)) return refuse(failWith(VI_ERROR_RSRC_NFOUND, path + ": not a serial port"));
    // Another session, here or in another program, has the line. (A file system
    // without flock() leaves TIOCEXCL alone to keep others off.)
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return refuse(
            failWith(VI_ERROR_RSRC_BUSY, path + ": in use by another session or program"));
    // Keep other programs off the line while the session has it (root may still open).
    ::ioctl(fd, TIOCEXCL);
    out = std::make_unique<SerialTransport>(fd, isPseudoTerminal(fd), path);
    return VI_SUCCESS;
}

}  // namespace

void registerSerialTransport() {
    registerTransport("ASRL", &openSerial);
}

}  // namespace qvisa
