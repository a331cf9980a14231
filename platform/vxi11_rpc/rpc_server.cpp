#include "rpc_server.h"

#include <rpc/svc_auth.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace qvrpc {
namespace {

thread_local CallContext current;
// The busySince of the connection this thread serves.
thread_local std::atomic<std::int64_t>* currentBusy = nullptr;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The largest record fragment libtirpc sends (its own limit).
constexpr u_int kSendSize = 256 * 1024;

// A reply written to a client that has gone fails with EPIPE instead of ending the
// program; the disposition of the whole process is not touched.
void blockSigpipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// "127.0.0.1", "::1" or "[::1]" with the port, as a socket address.
bool socketAddress(const std::string& address, std::uint16_t port, sockaddr_storage& where,
                   socklen_t& length) {
    std::string host = address;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    where = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&where);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&where);
    if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

int bindSocket(const std::string& address, std::uint16_t port, bool udp, std::uint16_t& bound) {
    sockaddr_storage where{};
    socklen_t length = 0;
    if (!socketAddress(address, port, where, length)) {
        errno = EINVAL;
        fail("not an IPv4 or IPv6 address: " + address);
    }
    const int fd = socket(where.ss_family, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("socket");
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (where.ss_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&where), length) != 0 ||
        (!udp && listen(fd, 64) != 0)) {
        const int error = errno;
        close(fd);
        errno = error;
        fail("cannot listen on " + address + ":" + std::to_string(port));
    }
    length = sizeof where;
    getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
    bound = ntohs(where.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&where)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&where)->sin_port);
    return fd;
}

// How long the acceptor waits before it tries again when accepting fails for want of
// resources (descriptors, memory).
constexpr int kBackOffMs = 100;

int pollTimeout(std::chrono::milliseconds idle) {
    return idle.count() <= 0 ? -1
                             : static_cast<int>(std::min<std::int64_t>(idle.count(), 0x7FFFFFFF));
}

// How often the acceptor looks for stalled connections: a few times per stall timeout.
int stallLook(std::chrono::milliseconds stall) {
    if (stall.count() <= 0) return -1;
    return static_cast<int>(std::clamp<std::int64_t>(stall.count() / 4, 10, 1000));
}

// Receives one call and hands it to its program's dispatcher, or answers that the
// program or version is not served here.
void receiveCall(SVCXPRT* xprt, std::span<const Program> programs) {
    std::array<char, 3 * MAX_AUTH_BYTES> credentials{};
    rpc_msg message{};
    message.rm_call.cb_cred.oa_base = credentials.data();
    message.rm_call.cb_verf.oa_base = credentials.data() + MAX_AUTH_BYTES;
    if (!SVC_RECV(xprt, &message)) return;
    svc_req request{};
    request.rq_prog = static_cast<u_int32_t>(message.rm_call.cb_prog);
    request.rq_vers = static_cast<u_int32_t>(message.rm_call.cb_vers);
    request.rq_proc = static_cast<u_int32_t>(message.rm_call.cb_proc);
    request.rq_cred = message.rm_call.cb_cred;
    request.rq_clntcred = credentials.data() + 2 * MAX_AUTH_BYTES;
    request.rq_xprt = xprt;
    // Sets up the transport's authentication state that decoding the arguments needs
    // (AUTH_NONE and AUTH_SYS are accepted; nothing here depends on who calls).
    if (const auth_stat why = _authenticate(&request, &message); why != AUTH_OK) {
        svcerr_auth(xprt, why);
        return;
    }

    bool known = false;
    rpcvers_t low = ~rpcvers_t{0};
    rpcvers_t high = 0;
    for (const Program& program : programs) {
        if (program.number != request.rq_prog) continue;
        known = true;
        low = std::min(low, program.version);
        high = std::max(high, program.version);
        if (program.version == request.rq_vers) {
            program.dispatch(&request, xprt);
            return;
        }
    }
    if (known) {
        svcerr_progvers(xprt, low, high);
    } else {
        svcerr_noprog(xprt);
    }
}

}  // namespace

const CallContext& currentCall() {
    return current;
}

bool callerGone() {
    if (current.fd < 0) return false;
    pollfd p{current.fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

Waiting::Waiting() {
    if (currentBusy != nullptr) currentBusy->store(0);
}

Waiting::~Waiting() {
    if (currentBusy != nullptr) currentBusy->store(nowNs());
}

Server::Server(ConnectionLimits limits)
    : limits_(limits),
      wake_(eventfd(0, EFD_CLOEXEC)),
      spare_(open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    if (wake_ < 0) fail("eventfd");
}

Server::~Server() {
    stop();
    closeListeners();
    close(wake_);
    if (spare_ >= 0) close(spare_);
}

std::size_t Server::connectionCount() {
    const std::lock_guard lock(mutex_);
    std::size_t open = 0;
    for (const Connection& connection : connections_) open += connection.done ? 0 : 1;
    return open;
}

void Server::closeListeners() {
    for (const auto& listener : listeners_) {
        // A UDP socket belongs to its server thread once started.
        if (listener->fd >= 0 && (!listener->udp || !started_)) close(listener->fd);
        listener->fd = -1;
    }
}

std::uint16_t Server::listenTcp(const std::string& address, std::uint16_t port,
                                std::vector<Program> programs, void* owner, Closed closed) {
    auto listener = std::make_unique<Listener>();
    std::uint16_t bound = 0;
    listener->fd = bindSocket(address, port, false, bound);
    listener->programs = std::move(programs);
    listener->owner = owner;
    listener->closed = closed;
    listeners_.push_back(std::move(listener));
    return bound;
}

std::uint16_t Server::listenStream(const std::string& address, std::uint16_t port,
                                   StreamHandler handler, void* owner) {
    auto listener = std::make_unique<Listener>();
    std::uint16_t bound = 0;
    listener->fd = bindSocket(address, port, false, bound);
    listener->owner = owner;
    listener->stream = handler;
    listeners_.push_back(std::move(listener));
    return bound;
}

std::uint16_t Server::listenUdp(const std::string& address, std::uint16_t port,
                                std::vector<Program> programs, void* owner) {
    auto listener = std::make_unique<Listener>();
    std::uint16_t bound = 0;
    listener->fd = bindSocket(address, port, true, bound);
    listener->udp = true;
    listener->programs = std::move(programs);
    listener->owner = owner;
    listeners_.push_back(std::move(listener));
    return bound;
}

void Server::start() {
    if (started_) return;
    started_ = true;
    threads_.emplace_back([this] { acceptLoop(); });
    for (const auto& listener : listeners_) {
        if (listener->udp) threads_.emplace_back([this, &l = *listener] { serveDatagrams(l); });
    }
}

void Server::stop() {
    if (stopping_.exchange(true)) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wake_, &one, sizeof one);
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    closeListeners();  // from now on connecting is refused
    {
        const std::lock_guard lock(mutex_);
        for (Connection& connection : connections_) {
            if (connection.open) shutdown(connection.fd, SHUT_RDWR);
        }
    }
    for (Connection& connection : connections_) connection.thread.join();
    connections_.clear();
}

void Server::acceptLoop() {
    blockSigpipe();
    std::vector<pollfd> watched{{wake_, POLLIN, 0}};
    std::vector<const Listener*> tcp;
    for (const auto& listener : listeners_) {
        if (listener->udp) continue;
        watched.push_back({listener->fd, POLLIN, 0});
        tcp.push_back(listener.get());
    }
    const int look = stallLook(limits_.stallTimeout);
    while (!stopping_) {
        const int ready = poll(watched.data(), watched.size(), look);
        if (ready < 0 && errno != EINTR) break;
        if (stopping_) break;
        if (look >= 0) closeStalled();
        if (ready <= 0) continue;
        for (std::size_t i = 0; i < tcp.size(); ++i) {
            if ((watched[i + 1].revents & POLLIN) != 0) acceptOne(*tcp[i]);
        }
    }
}

// A connection stuck in the middle of a call (a client that sends part of a call, or
// does not take its reply) has its socket shut down: the serving thread's blocked read
// or write then fails, and the connection ends as if the client had closed it.
void Server::closeStalled() {
    const std::int64_t limit =
        std::chrono::duration_cast<std::chrono::nanoseconds>(limits_.stallTimeout).count();
    const std::int64_t now = nowNs();
    const std::lock_guard lock(mutex_);
    for (Connection& connection : connections_) {
        const std::int64_t since = connection.busySince.load();
        if (connection.open && since != 0 && now - since > limit) {
            shutdown(connection.fd, SHUT_RDWR);
            connection.busySince.store(0);
        }
    }
}

void Server::backOff() {
    pollfd wake{wake_, POLLIN, 0};
    poll(&wake, 1, kBackOffMs);
}

void Server::acceptOne(const Listener& listener) {
    const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE) {
            // Out of descriptors: the waiting client would keep the listener readable and
            // this loop busy. Give up the spare descriptor to take it and close it, so
            // that it learns at once, then wait a little for descriptors to come back.
            if (spare_ >= 0) {
                close(spare_);
                const int refused = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (refused >= 0) close(refused);
                spare_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
            }
            backOff();
        } else if (errno == ENOBUFS || errno == ENOMEM) {
            backOff();
        }
        return;
    }
    reapFinished();
    if (connectionCount() >= limits_.maxConnections) {
        close(fd);  // over the limit: turned away at once
        return;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::lock_guard lock(mutex_);
    Connection& connection = connections_.emplace_back();
    connection.fd = fd;
    const std::uint64_t id = nextConnection_++;
    try {
        connection.thread = std::thread(
            [this, &connection, &listener, id] { serveConnection(connection, listener, id); });
    } catch (const std::system_error&) {
        // No thread to be had: the client is turned away like one over the limit.
        close(fd);
        connections_.pop_back();
    }
}

void Server::reapFinished() {
    const std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->done) {
            it->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::serveConnection(Connection& connection, const Listener& listener, std::uint64_t id) {
    blockSigpipe();
    current = CallContext{listener.owner, id, connection.fd};
    currentBusy = &connection.busySince;
    SVCXPRT* xprt = nullptr;
    if (listener.stream != nullptr) {
        listener.stream(listener.owner, Stream{connection.fd, wake_, id, limits_.idleTimeout,
                                               limits_.stallTimeout});
    } else {
        // Replies go out in fragments as large as libtirpc allows (256 kB), so that a long
        // read reply takes few writes; the receive side keeps its default.
        xprt = svc_fd_create(connection.fd, kSendSize, 0);
    }
    if (xprt != nullptr) {
        std::array<pollfd, 2> watched{pollfd{connection.fd, POLLIN, 0}, pollfd{wake_, POLLIN, 0}};
        while (!stopping_) {
            const int ready =
                poll(watched.data(), watched.size(), pollTimeout(limits_.idleTimeout));
            if (ready < 0 && errno != EINTR) break;
            if (ready == 0) break;  // idle too long
            if (stopping_) break;
            if (watched[0].revents == 0) continue;
            xprt_stat status = XPRT_IDLE;
            connection.busySince.store(nowNs());
            do {
                receiveCall(xprt, listener.programs);
                status = SVC_STAT(xprt);
            } while (status == XPRT_MOREREQS && !stopping_);
            connection.busySince.store(0);
            if (status == XPRT_DIED) break;
        }
    }
    currentBusy = nullptr;
    if (listener.closed != nullptr) listener.closed(listener.owner, id);
    {
        const std::lock_guard lock(mutex_);
        connection.open = false;
    }
    if (xprt != nullptr) {
        SVC_DESTROY(xprt);  // closes the socket
    } else {
        close(connection.fd);
    }
    connection.done = true;
}

void Server::serveDatagrams(const Listener& listener) {
    blockSigpipe();
    current = CallContext{listener.owner, 0};
    SVCXPRT* xprt = svc_dg_create(listener.fd, 0, 0);
    if (xprt == nullptr) return;
    std::array<pollfd, 2> watched{pollfd{listener.fd, POLLIN, 0}, pollfd{wake_, POLLIN, 0}};
    while (!stopping_) {
        if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) break;
        if (stopping_) break;
        if (watched[0].revents != 0) receiveCall(xprt, listener.programs);
    }
    SVC_DESTROY(xprt);  // closes the socket
}

}  // namespace qvrpc
