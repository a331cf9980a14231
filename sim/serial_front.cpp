#include "serial_front.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "instrument.h"

namespace qvsim {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// A byte on the line takes 10 bit times; responses are paced in slices this long.
constexpr std::size_t paceSlice = 64;

}  // namespace

struct SerialFront::Impl {
    Instrument& instrument;
    SerialOptions options;
    int master = -1;
    int slave = -1;   // held open so that a client's close does not hang up the line
    int wakeup = -1;  // eventfd: stop() wakes the thread with it
    std::string device;
    std::atomic<bool> stopping{false};
    std::thread thread;
    // Bytes the client wrote while an answer was still going out.
    std::vector<std::uint8_t> backlog;
    static constexpr std::size_t maxBacklog = 1 << 20;

    Impl(Instrument& i, const SerialOptions& o) : instrument(i), options(o) {}

    ~Impl() {
        for (int fd : {master, slave, wakeup})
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
            if (std::filesystem::is_symlink(*options.link, ec))
                std::filesystem::remove(*options.link, ec);
            std::filesystem::create_symlink(device, *options.link, ec);
            if (ec) throw std::system_error(ec, "link " + options.link->string());
        }
    }

    // Waits until the master can be written (or the front stops); false when stopping.
    // Meanwhile it keeps taking what the client writes, so that a client that writes
    // its next message before reading this answer does not stall both sides; those
    // bytes reach the instrument after the answer has gone out.
    bool waitWritable() {
        pollfd fds[2] = {{master, POLLOUT | POLLIN, 0}, {wakeup, POLLIN, 0}};
        while (!stopping) {
            fds[0].events = backlog.size() < maxBacklog ? POLLOUT | POLLIN : POLLOUT;
            int n = ::poll(fds, 2, 200);
            if (n < 0 && errno != EINTR) return false;
            if (n <= 0) continue;
            if ((fds[0].revents & POLLIN) != 0) {
                std::uint8_t buffer[4096];
                ssize_t got = ::read(master, buffer, sizeof buffer);
                if (got > 0) backlog.insert(backlog.end(), buffer, buffer + got);
            }
            if ((fds[0].revents & POLLOUT) != 0) return true;
        }
        return false;
    }

    void send(const std::vector<std::uint8_t>& bytes) {
        const auto started = std::chrono::steady_clock::now();
        std::size_t sent = 0;
        while (sent < bytes.size() && !stopping) {
            std::size_t slice = bytes.size() - sent;
            if (options.paceBaud) {
                slice = std::min(slice, paceSlice);
                // Where a line of that speed would be by now.
                auto due = started + std::chrono::microseconds(
                                         (long long)(sent * 10 * 1'000'000ULL / *options.paceBaud));
                std::this_thread::sleep_until(due);
            }
            ssize_t n = ::write(master, bytes.data() + sent, slice);
            if (n > 0) {
                sent += std::size_t(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return;
            } else if (!waitWritable()) {
                return;
            }
        }
    }

    void deliver(std::span<const std::uint8_t> bytes) {
        instrument.receive(bytes, false);
        std::vector<std::uint8_t> response;
        while (instrument.takeResponse(response)) send(response);
    }

    void run() {
        std::vector<std::uint8_t> buffer(4096);
        pollfd fds[2] = {{master, POLLIN, 0}, {wakeup, POLLIN, 0}};
        while (!stopping) {
            while (!backlog.empty() && !stopping) {
                std::vector<std::uint8_t> pending;
                pending.swap(backlog);
                deliver(pending);
            }
            int n = ::poll(fds, 2, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) return;
            if ((fds[0].revents & POLLIN) == 0) {
                // No client has the port open: the master reports a hang-up until one
                // does. Our own slave descriptor keeps that short; wait a little.
                if ((fds[0].revents & (POLLHUP | POLLERR)) != 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            ssize_t got = ::read(master, buffer.data(), buffer.size());
            if (got <= 0) continue;
            deliver(std::span(buffer.data(), std::size_t(got)));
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
        std::error_code ec;
        if (std::filesystem::is_symlink(*impl_->options.link, ec))
            std::filesystem::remove(*impl_->options.link, ec);
    }
    for (int* fd : {&impl_->master, &impl_->slave}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

}  // namespace qvsim
