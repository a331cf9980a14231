#include "serial_front.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "instrument_link.h"
#include "line_pacing.h"

namespace qvsim {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// A paced line moves bytes in slices of at most this many, each released when its
// last byte would have arrived.
constexpr std::size_t paceSlice = 64;
// A paced slice due this soon is waited for on the processor rather than by a timer,
// whose wake-up can come tens of microseconds late (a tenth of a short exchange).
constexpr auto spinWindow = std::chrono::microseconds(60);
// Input taken from the client and not yet handed to the instrument; beyond this the
// front stops reading, so that a client that writes faster than the line is held back.
constexpr std::size_t maxPendingInput = 1 << 20;

// The wait until `when`, to the nanosecond: a paced exchange of a few bytes lasts well
// under a millisecond, so a timeout rounded up to whole milliseconds would make it
// several times slower than the line.
timespec waitUntil(Clock::time_point when, Clock::time_point now) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::max(when - now, Clock::duration::zero()));
    return timespec{static_cast<time_t>(left.count() / 1'000'000'000),
                    static_cast<long>(left.count() % 1'000'000'000)};
}

// How often the front looks at the line's exclusive claim and who guards it.
constexpr auto claimCheckInterval = std::chrono::milliseconds(200);

// The process that holds an advisory flock() on the file `fd` is open on, as the
// kernel lists them in /proc/locks ("1: FLOCK ADVISORY WRITE 4711 00:19:3 0 EOF"; the
// device in hexadecimal major:minor, then the inode): its pid, 0 when there is none, -1
// when it cannot be told.
pid_t flockHolder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    std::ifstream locks("/proc/locks");
    if (!locks) return -1;
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string id, kind, mode, access, file;
        pid_t pid = 0;
        if (!(fields >> id >> kind) || kind != "FLOCK") continue;  // waiters ("->") hold nothing
        if (!(fields >> mode >> access >> pid >> file)) continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        // The kernel writes these fields, each in range of its type.
        // NOLINTNEXTLINE(cert-err34-c)
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) == 3 &&
            major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && inode == st.st_ino)
            return pid;
    }
    return 0;
}

}  // namespace

struct SerialFront::Impl {
    struct InputSlice {
        std::vector<std::uint8_t> bytes;
        Clock::time_point due;  // when its last byte has arrived
        bool afterQuiet = false;
    };

    InstrumentLink link;
    SerialOptions options;
    std::optional<LinePacing> pacing;
    int master = -1;
    int slave = -1;   // held open so that a client's close does not hang up the line
    int wakeup = -1;  // eventfd: stop() wakes the thread with it
    std::string device;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> received{0};    // bytes read from the line
    std::atomic<std::size_t> claimLooks{0};  // looks at the line's claim
    std::thread thread;

    std::deque<InputSlice> input;
    std::size_t pendingInput = 0;
    Clock::time_point lastArrival{};
    Clock::time_point lastDelivered{};  // when the last byte handed over had arrived
    std::vector<std::uint8_t> output;  // the response going out
    std::size_t outputSent = 0;
    Clock::time_point outputReady{};
    bool held = false;  // the client's buffer was full: wait until it takes bytes
    Clock::time_point nextClaimCheck{};
    int claimHolder = -1;  // pidfd of the process whose lock guards the claim, when watched

    Impl(Instrument& i, const SerialOptions& o) : link(i), options(o) {
        if (o.paceBaud) pacing.emplace(*o.paceBaud);
    }

    ~Impl() {
        for (int fd : {master, slave, wakeup, claimHolder})
            if (fd >= 0) ::close(fd);
    }

    void open() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0) fail("posix_openpt");
        if (::grantpt(master) != 0 || ::unlockpt(master) != 0) fail("grantpt");
        char name[128];
        if (::ptsname_r(master, name, sizeof name) != 0) fail("ptsname");
        device = name;
        slave = ::open(name, O_RDWR | O_NOCTTY);
        if (slave < 0) fail("open pts");
        // Raw line: no echo, no line editing, and above all no CR/LF translation,
        // in either direction.
        termios t{};
        if (::tcgetattr(slave, &t) != 0) fail("tcgetattr");
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B115200);
        ::cfsetospeed(&t, B115200);
        if (::tcsetattr(slave, TCSANOW, &t) != 0) fail("tcsetattr");
        int flags = ::fcntl(master, F_GETFL);
        if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) fail("fcntl");
        wakeup = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeup < 0) fail("eventfd");
        if (options.link) {
            std::error_code ec;
            // A link to a terminal that is there belongs to a simulator that is running:
            // taking it over would take its clients and delete its link at exit. Only a
            // link left dangling by one that is gone is replaced.
            if (std::filesystem::is_symlink(*options.link, ec) &&
                std::filesystem::exists(*options.link, ec)) {
                throw std::runtime_error(
                    "--link " + options.link->string() + " already leads to " +
                    std::filesystem::read_symlink(*options.link, ec).string() +
                    ", served by another simulator; give another PATH (or remove the link "
                    "if nothing serves it)");
            }
            if (std::filesystem::is_symlink(*options.link, ec))
                std::filesystem::remove(*options.link, ec);
            std::filesystem::create_symlink(device, *options.link, ec);
            if (ec) throw std::system_error(ec, "link " + options.link->string());
        }
    }

    // What the client wrote: stamped with the time the line delivers it.
    void take(const std::uint8_t* bytes, std::size_t count, Clock::time_point now) {
        bool afterQuiet =
            lastArrival != Clock::time_point{} && now - lastArrival >= options.quietGap;
        lastArrival = now;
        received += count;
        const std::size_t slice = pacing ? paceSlice : count;
        for (std::size_t at = 0; at < count; at += slice) {
            const std::size_t n = std::min(slice, count - at);
            InputSlice s{{bytes + at, bytes + at + n}, now, afterQuiet};
            if (pacing) s.due = pacing->receive(n, now);
            input.push_back(std::move(s));
            pendingInput += n;
            afterQuiet = false;
        }
    }

    // Hands the instrument what has arrived by now.
    void deliver(Clock::time_point now) {
        while (!input.empty() && input.front().due <= now) {
            InputSlice& s = input.front();
            if (s.afterQuiet) link.quiet();
            lastDelivered = s.due;
            link.receive(s.bytes);
            pendingInput -= s.bytes.size();
            input.pop_front();
        }
    }

    // The next slice of the response going out, and when it may go.
    std::size_t nextSlice() const {
        const std::size_t left = output.size() - outputSent;
        return pacing ? std::min(left, paceSlice) : left;
    }
    Clock::time_point sendDue() const {
        return pacing ? pacing->sendDue(nextSlice(), outputReady) : Clock::time_point{};
    }

    // Writes what is due; when the client's buffer is full the line is held.
    void send(Clock::time_point now) {
        while (!stopping) {
            if (outputSent == output.size()) {
                output.clear();
                outputSent = 0;
                if (!link.takeResponse(output)) return;
                // A paced response starts from the instant the command's last byte
                // arrived, as a real instrument's answer would, not from the moment
                // this thread came round to it.
                outputReady = pacing && lastDelivered != Clock::time_point{}
                                  ? std::min(now, lastDelivered)
                                  : now;
            }
            const std::size_t slice = nextSlice();
            const Clock::time_point due = sendDue();
            if (pacing && due > now) {
                if (due - now > spinWindow) return;
                while (Clock::now() < due) {
                }
            }
            const ssize_t n = ::write(master, output.data() + outputSent, slice);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                output.clear();  // the line is gone; nothing more goes out
                outputSent = 0;
                return;
            }
            if (n > 0) outputSent += static_cast<std::size_t>(n);
            if (n == static_cast<ssize_t>(slice)) {
                if (pacing) pacing->sent(due);
                continue;
            }
            held = true;  // flow control: the client does not take more now
            return;
        }
    }

    // A client claims the line exclusively (TIOCEXCL) after taking its advisory lock,
    // and gives both back when it closes. One that is killed cannot give back the
    // claim, and the terminal keeps it as long as this front holds its side open,
    // where a real port would lose it with its last close: then nobody but root could
    // open the line again. So the front watches the process that holds the lock, and
    // drops a claim that no live process guards the moment that process ends
    // (claimHolder, the holder's pidfd, turns readable then).
    void lookAtClaim(Clock::time_point now) {
        nextClaimCheck = now + claimCheckInterval;
        if (claimHolder >= 0) {
            ::close(claimHolder);
            claimHolder = -1;
        }
        int exclusive = 0;
        if (::ioctl(slave, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return;
        const pid_t holder = flockHolder(slave);
        if (holder > 0) claimHolder = static_cast<int>(::syscall(SYS_pidfd_open, holder, 0));
        if (holder == 0) ::ioctl(slave, TIOCNXCL);
        ++claimLooks;
    }

    void run() {
        // The kernel may otherwise let a timed wait run 50 us late, a tenth of a short
        // paced exchange.
        if (pacing) ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        std::vector<std::uint8_t> buffer(4096);
        while (!stopping) {
            const Clock::time_point now = Clock::now();
            deliver(now);
            if (!held) send(now);
            // The holder watched may also have let the line go and another taken it.
            if (now >= nextClaimCheck) lookAtClaim(now);
            // When to look again: the next input slice due, the next output slice due,
            // the next look at the line's claim.
            Clock::time_point wake = nextClaimCheck;
            if (!input.empty()) wake = std::min(wake, input.front().due);
            if (!held && outputSent < output.size() && pacing)
                wake = std::min(wake, sendDue() - spinWindow);
            const timespec timeout = waitUntil(wake, Clock::now());
            pollfd fds[3] = {{master, 0, 0}, {wakeup, POLLIN, 0}, {claimHolder, POLLIN, 0}};
            if (pendingInput < maxPendingInput) fds[0].events |= POLLIN;
            if (held) fds[0].events |= POLLOUT;
            const int ready = ::ppoll(fds, claimHolder >= 0 ? 3 : 2, &timeout, nullptr);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) return;
            if (claimHolder >= 0 && (fds[2].revents & POLLIN) != 0) lookAtClaim(Clock::now());
            if ((fds[0].revents & POLLOUT) != 0 && held) {
                held = false;
                if (pacing) pacing->held(Clock::now());
            }
            if ((fds[0].revents & POLLIN) != 0) {
                const ssize_t got = ::read(master, buffer.data(), buffer.size());
                if (got > 0) take(buffer.data(), static_cast<std::size_t>(got), Clock::now());
            } else if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
                // No client has the port open: the master reports a hang-up until one
                // does. Our own slave descriptor keeps that short; wait a little.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
};

SerialFront::SerialFront(Instrument& instrument, const SerialOptions& options)
    : impl_(std::make_unique<Impl>(instrument, options)) {
    impl_->open();
    impl_->thread = std::thread([this] { impl_->run(); });
}

SerialFront::~SerialFront() {
    stop();
}

const std::string& SerialFront::device() const {
    return impl_->device;
}

std::size_t SerialFront::bytesReceived() const {
    return impl_->received;
}

std::size_t SerialFront::claimLooks() const {
    return impl_->claimLooks;
}

std::string SerialFront::resource() const {
    std::string path = impl_->options.link ? impl_->options.link->string() : impl_->device;
    return "ASRL" + path + "::INSTR";
}

void SerialFront::stop() {
    if (impl_->stopping.exchange(true)) return;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(impl_->wakeup, &one, sizeof one);
    if (impl_->thread.joinable()) impl_->thread.join();
    if (impl_->options.link) {
        // Only the link to this front's own terminal.
        std::error_code ec;
        if (std::filesystem::is_symlink(*impl_->options.link, ec) &&
            std::filesystem::read_symlink(*impl_->options.link, ec) == impl_->device)
            std::filesystem::remove(*impl_->options.link, ec);
    }
    for (int* fd : {&impl_->master, &impl_->slave}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

}  // namespace qvsim
