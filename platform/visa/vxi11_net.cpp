#include "vxi11_net.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <rpc/pmap_prot.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "vxi11_rpc.h"

namespace qvisa::vxi11 {
namespace {

// Above the longest a device may take to answer at the end of its own I/O timeout.
constexpr std::uint32_t kCallMarginMs = 2000;
// libtirpc keeps the timeout in int milliseconds.
constexpr std::uint32_t kLongestCallMs = INT_MAX - kCallMarginMs;

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

bool waitConnected(int fd, const Deadline& deadline) {
    if (deadline.wait(fd, POLLOUT).outcome != Waited::Ready) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void ClientDeleter::operator()(CLIENT* client) const {
    clnt_destroy(client);
}

void setCallTimeout(CLIENT* client, std::uint32_t ioTimeoutMs) {
    const std::uint32_t total = std::min(ioTimeoutMs, kLongestCallMs) + kCallMarginMs;
    timeval tv{static_cast<time_t>(total / 1000), static_cast<suseconds_t>(total % 1000 * 1000)};
    clnt_control(client, CLSET_TIMEOUT, reinterpret_cast<char*>(&tv));
}

ViStatus connectTo(const std::string& host, std::uint16_t port, const Deadline& deadline,
                   UniqueFd& out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return VI_ERROR_RSRC_NFOUND;
    }
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        UniqueFd fd(
            socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
        if (fd.get() < 0) continue;
        if (connect(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0 &&
            (errno != EINPROGRESS || !waitConnected(fd.get(), deadline))) {
            continue;
        }
        // libtirpc reads and writes with blocking calls of its own.
        const int flags = fcntl(fd.get(), F_GETFL);
        fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
        const int on = 1;
        setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        out = std::move(fd);
        return VI_SUCCESS;
    }
    return VI_ERROR_RSRC_NFOUND;
}

RpcClient makeClient(int fd, rpcprog_t program, rpcvers_t version) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return nullptr;
    netbuf address{static_cast<unsigned>(sizeof peer), static_cast<unsigned>(length), &peer};
    return RpcClient(clnt_vc_create(fd, &address, program, version, 0, 0));
}

ViStatus askPortmapper(const std::string& host, const Deadline& deadline, std::uint16_t& port) {
    UniqueFd fd;
    if (connectTo(host, PMAPPORT, deadline, fd) != VI_SUCCESS) return VI_ERROR_RSRC_NFOUND;
    const RpcClient client = makeClient(fd.get(), PMAPPROG, PMAPVERS);
    if (!client) return VI_ERROR_RSRC_NFOUND;
    pmap query{DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, 0};
    u_long answer = 0;
    const std::uint32_t left = deadline.millisecondsLeft();
    const timeval tv{static_cast<time_t>(left / 1000),
                     static_cast<suseconds_t>(left % 1000 * 1000)};
    clnt_control(client.get(), CLSET_TIMEOUT,
                 const_cast<char*>(reinterpret_cast<const char*>(&tv)));
    const SigpipeBlock quiet;
    const clnt_stat status =
        clnt_call(client.get(), PMAPPROC_GETPORT, reinterpret_cast<xdrproc_t>(xdr_pmap),
                  reinterpret_cast<caddr_t>(&query), reinterpret_cast<xdrproc_t>(xdr_u_long),
                  reinterpret_cast<caddr_t>(&answer), tv);
    if (status != RPC_SUCCESS || answer == 0 || answer > 65535) return VI_ERROR_RSRC_NFOUND;
    port = static_cast<std::uint16_t>(answer);
    return VI_SUCCESS;
}

SigpipeBlock::SigpipeBlock() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &previousMask_);
}

SigpipeBlock::~SigpipeBlock() {
    if (!wasPending_) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec now{};
            sigtimedwait(&pipe, nullptr, &now);
        }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace qvisa::vxi11
