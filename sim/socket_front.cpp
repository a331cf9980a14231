#include "socket_front.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "instrument_link.h"
#include "lan_address.h"
#include "rpc_server.h"

namespace qvsim {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint8_t lineFeed = '\n';

// How long a poll waits for at most: the connection looks at its timeouts this often
// (or a few times per timeout, when that is shorter).
constexpr std::chrono::milliseconds kLook{1000};

int lookMs(const qvrpc::Stream& stream) {
    auto look = kLook;
    for (const auto timeout : {stream.idleTimeout, stream.stallTimeout}) {
        if (timeout.count() > 0)
            look = std::min(look, std::max(timeout / 4, std::chrono::milliseconds(10)));
    }
    return static_cast<int>(look.count());
}

// How many of the bytes sent are still in the kernel's queue, not yet taken by the
// client.
std::uint64_t untaken(int fd) {
    int queued = 0;
    return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0 ? std::uint64_t(queued) : 0;
}

bool expired(std::chrono::milliseconds timeout, Clock::duration since) {
    return timeout.count() > 0 && since >= timeout;
}

}  // namespace

struct SocketFront::Impl {
    Impl(Instrument& i, const SocketOptions& o)
        : instrument(i),
          options(o),
          server(qvrpc::ConnectionLimits{o.maxConnections, o.idleTimeout, o.stallTimeout}) {}

    static void serve(void* owner, const qvrpc::Stream& stream) {
        static_cast<Impl*>(owner)->serveConnection(stream);
    }

    void serveConnection(const qvrpc::Stream& stream) {
        const int flags = ::fcntl(stream.fd, F_GETFL);
        if (flags < 0 || ::fcntl(stream.fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
        InstrumentLink link(instrument);
        std::vector<std::uint8_t> buffer(16384);
        std::vector<std::uint8_t> output;
        std::size_t sent = 0;
        bool inputEnded = false;  // the client shut down its sending side
        // Where each answer sent and not yet all taken by the client ends, counted in the
        // bytes sent on the connection.
        std::deque<std::uint64_t> answerEnds;
        std::uint64_t sentInAll = 0;
        const int look = lookMs(stream);
        Clock::time_point lastInput = Clock::now();
        Clock::time_point lastProgress = lastInput;  // a message ended, an answer taken
        for (;;) {
            // One response at a time leaves the link's queue, so that its bound holds.
            if (sent == output.size()) {
                output.clear();
                sent = 0;
                if (link.takeResponse(output) && output.back() != lineFeed)
                    output.push_back(lineFeed);
            }
            const bool sending = sent < output.size();
            // Every answer to what the client sent has gone: nothing more can come.
            if (inputEnded && !sending) return;
            pollfd fds[2] = {{stream.fd, inputEnded ? short(0) : short(POLLIN), 0},
                             {stream.wake, POLLIN, 0}};
            if (sending) fds[0].events |= POLLOUT;
            const int ready = ::poll(fds, 2, look);
            if (ready < 0 && errno != EINTR) return;
            if ((fds[1].revents & POLLIN) != 0) return;
            const Clock::time_point now = Clock::now();
            // An answer counts as read when the client has taken its last byte from the
            // connection, not when it has left for the kernel's buffers.
            if (!answerEnds.empty()) {
                const std::uint64_t taken = sentInAll - untaken(stream.fd);
                for (; !answerEnds.empty() && answerEnds.front() <= taken; answerEnds.pop_front())
                    lastProgress = now;
            }
            // Looked at on every turn: a client that trickles bytes makes the poll return
            // often, but no progress.
            const bool pending = sending || !answerEnds.empty() || link.messageInProgress();
            if (pending ? expired(stream.stallTimeout, now - lastProgress)
                        : expired(stream.idleTimeout, now - lastProgress))
                return;
            if (ready <= 0) continue;
            if ((fds[0].revents & POLLOUT) != 0) {
                const ssize_t n =
                    ::send(stream.fd, output.data() + sent, output.size() - sent, MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EINTR) return;
                if (n > 0) {
                    sent += static_cast<std::size_t>(n);
                    sentInAll += static_cast<std::uint64_t>(n);
                    if (sent == output.size()) answerEnds.push_back(sentInAll);
                }
            }
            if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return;
            if (!inputEnded && (fds[0].revents & (POLLIN | POLLHUP)) != 0) {
                const ssize_t got = ::recv(stream.fd, buffer.data(), buffer.size(), 0);
                if (got == 0) {
                    // The client has said all it will; what it asked for still goes out
                    // (a client that closed altogether makes the sending fail instead).
                    inputEnded = true;
                    continue;
                }
                if (got < 0) {
                    if (errno == EAGAIN || errno == EINTR) continue;
                    return;
                }
                if (now - lastInput >= options.quietGap) link.quiet();
                lastInput = now;
                const std::uint64_t ended = link.messagesEnded();
                link.receive({buffer.data(), static_cast<std::size_t>(got)});
                if (link.messagesEnded() != ended) lastProgress = now;
            }
        }
    }

    Instrument& instrument;
    SocketOptions options;
    std::uint16_t port = 0;
    qvrpc::Server server;  // last: stopped before the state above goes
};

SocketFront::SocketFront(Instrument& instrument, const SocketOptions& options)
    : impl_(std::make_unique<Impl>(instrument, options)) {
    // The returned port is kept because options.port may be 0, and it is stored before start()
    // begins serving.
    impl_->port =
        impl_->server.listenStream(options.address, options.port, &Impl::serve, impl_.get());
    impl_->server.start();
}

SocketFront::~SocketFront() {
    stop();
}

std::uint16_t SocketFront::port() const {
    return impl_->port;
}

std::size_t SocketFront::connectionCount() const {
    return impl_->server.connectionCount();
}

std::string SocketFront::resource() const {
    return "TCPIP::" + resourceHost(impl_->options.address) + "::" + std::to_string(impl_->port) +
           "::SOCKET";
}

void SocketFront::stop() {
    impl_->server.stop();
}

}  // namespace qvsim
