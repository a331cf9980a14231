/*
 * Carries instrument messages over plain TCP connections. The server hands a stream to
 * serveConnection, which gives it an InstrumentLink of its own and loops on poll until the client
 * closes, an error occurs, the connection idles too long or the wake descriptor becomes readable.
 * A round loads the next response once the previous one is fully sent, then sends and receives as
 * the socket allows. Received bytes go to the link, and its answers are picked up at the top of a
 * later round.
 */
#include "socket_front.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "instrument_link.h"
#include "lan_address.h"
#include "rpc_server.h"

namespace qvsim {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint8_t lineFeed = '\n';

// How long a poll waits for at most: the connection looks at its idle time this often.
constexpr int kLookMs = 1000;

}  // namespace

struct SocketFront::Impl {
    Impl(Instrument& i, const SocketOptions& o)
        : instrument(i),
          options(o),
          server(qvrpc::ConnectionLimits{o.maxConnections, o.idleTimeout}) {}

    static void serve(void* owner, const qvrpc::Stream& stream) {
        static_cast<Impl*>(owner)->serveConnection(stream);
    }

    void serveConnection(const qvrpc::Stream& stream) {
        const int flags = ::fcntl(stream.fd, F_GETFL);
        // On a blocking socket, a send to a slow client could hang and miss the wake descriptor.
        if (flags < 0 || ::fcntl(stream.fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
        InstrumentLink link(instrument);
        std::vector<std::uint8_t> buffer(16384);
        std::vector<std::uint8_t> output;
        std::size_t sent = 0;
        Clock::time_point lastInput = Clock::now();
        Clock::time_point lastActivity = lastInput;
        for (;;) {
            // One response at a time leaves the link's queue, so that its bound holds.
            if (sent == output.size()) {
                output.clear();
                sent = 0;
                if (link.takeResponse(output) && output.back() != lineFeed)
                    output.push_back(lineFeed);
            }
            pollfd fds[2] = {{stream.fd, POLLIN, 0}, {stream.wake, POLLIN, 0}};
            if (sent < output.size()) fds[0].events |= POLLOUT;
            const int ready = ::poll(fds, 2, kLookMs);
            // After EINTR, revents still holds the zeros set above, so no branch below runs and
            // the next round polls again.
            if (ready < 0 && errno != EINTR) return;
            if ((fds[1].revents & POLLIN) != 0) return;
            const Clock::time_point now = Clock::now();
            if (ready == 0) {
                // Unsent output holds off the idle close. The test runs only after a poll without
                // events, so the close can come about a second late.
                if (stream.idleTimeout.count() > 0 && sent == output.size() &&
                    now - lastActivity >= stream.idleTimeout)
                    return;
                continue;
            }
            if ((fds[0].revents & POLLOUT) != 0) {
                // May take only part: if 4000 bytes of a 10047-byte record go now, the next send
                // starts at the remaining 6047. MSG_NOSIGNAL makes a closed peer an error return
                // instead of a SIGPIPE.
                const ssize_t n =
                    ::send(stream.fd, output.data() + sent, output.size() - sent, MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EINTR) return;
                if (n > 0) {
                    sent += static_cast<std::size_t>(n);
                    lastActivity = now;
                }
            }
            // Hang-ups and errors go to recv too, which reports them; ignored, they would make
            // poll return at once in every round.
            if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t got = ::recv(stream.fd, buffer.data(), buffer.size(), 0);
                if (got == 0) return;  // the client closed: its unread answers go with the link
                if (got < 0) {
                    if (errno == EAGAIN || errno == EINTR) continue;
                    return;
                }
                // Comes before receive() because the pause lies before these bytes: with a gap of
                // 1000 ms, input after 1.2 s reports the quiet first. Sending does not shorten the
                // pause.
                if (now - lastInput >= options.quietGap) link.quiet();
                lastInput = lastActivity = now;
                link.receive({buffer.data(), static_cast<std::size_t>(got)});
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
