#include "tcp.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "cause.h"
#include "wakeup.h"

namespace qvisa {
namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

std::string endpoint(const std::string& host, std::uint16_t port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// How one address answered: 0 connected, else an errno value (ETIMEDOUT: no answer in
// time).
int connectOne(const addrinfo& ai, const Deadline& deadline, UniqueFd& out) {
    UniqueFd fd(
        socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol));
    if (fd.get() < 0) return errno;
    if (connect(fd.get(), ai.ai_addr, ai.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return errno;
        const WaitResult w = deadline.wait(fd.get(), POLLOUT);
        if (w.outcome == Waited::Woken) return ECANCELED;
        if (w.outcome == Waited::Passed) return ETIMEDOUT;
        if (w.outcome == Waited::Failed) return w.error;
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
        if (error != 0) return error;
    }
    const int on = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    out = std::move(fd);
    return 0;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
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

ViStatus connectTo(const std::string& host, std::uint16_t port, const Deadline& deadline,
                   UniqueFd& out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        error != 0) {
        const std::string why =
            error == EAI_SYSTEM ? std::string("system error") : gai_strerror(error);
        const bool unknown = error == EAI_NONAME || error == EAI_NODATA || error == EAI_FAIL;
        return failWith(VI_ERROR_RSRC_NFOUND,
                        host + (unknown ? ": unknown host (" + why + ")" : ": " + why));
    }
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
    int error = 0;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        error = connectOne(*ai, deadline, out);
        if (error == 0) return VI_SUCCESS;
        if (error == ECANCELED) return closedDuringOperation();
        if (error == ETIMEDOUT) break;  // the time is used up: the other addresses get none
    }
    const std::string where = endpoint(host, port);
    if (error == ETIMEDOUT) return failWith(VI_ERROR_TMO, where + ": no answer before the timeout");
    return failWithErrno(VI_ERROR_RSRC_NFOUND, error, where);
}

}  // namespace qvisa
