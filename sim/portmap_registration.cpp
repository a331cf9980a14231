#include "portmap_registration.h"

#include <rpc/rpc.h>
#include <rpc/rpcb_clnt.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "lan_address.h"

namespace qvsim {
namespace {

struct NetconfigDeleter {
    // Entries from getnetconfigent() are allocated by the library and must be released with its
    // own function; unique_ptr skips the call for a null entry.
    void operator()(netconfig* n) const { freenetconfigent(n); }
};
using Netconfig = std::unique_ptr<netconfig, NetconfigDeleter>;

Netconfig netconfigOf(const std::string& address) {
    return Netconfig(getnetconfigent(isIpv6Address(address) ? "tcp6" : "tcp"));
}

// How long a registered server has to accept a connection to count as running.
constexpr int kAnswerMs = 1000;

// The port the host's portmapper has for the program now (0 for none), and where.
std::uint16_t registeredPort(std::uint32_t program, std::uint32_t version,
                             const std::string& address, sockaddr_storage* at = nullptr) {
    const Netconfig nconf = netconfigOf(address);
    if (!nconf) return 0;
    sockaddr_storage where{};
    netbuf found{sizeof where, sizeof where, &where};
    if (!rpcb_getaddr(program, version, nconf.get(), &found, address.c_str())) return 0;
    if (at != nullptr) *at = where;
    if (where.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&where)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&where)->sin_port);
}

// Whether a server accepts connections at `where` (within kAnswerMs).
bool answers(const sockaddr_storage& where) {
    const int fd = ::socket(where.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const socklen_t length =
        where.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&where), length) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        connected = ::poll(&p, 1, kAnswerMs) == 1 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return connected;
}

}  // namespace

PortmapRegistration::PortmapRegistration(std::uint32_t program, std::uint32_t version,
                                         std::string address, std::uint16_t port)
    : program_(program), version_(version), address_(std::move(address)), port_(port) {
    const Netconfig nconf = netconfigOf(address_);
    if (!nconf) return;
    sockaddr_storage where{};
    socklen_t length = 0;
    if (isIpv6Address(address_)) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&where);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port_);
        if (inet_pton(AF_INET6, address_.c_str(), &v6->sin6_addr) != 1) return;
        length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&where);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port_);
        if (inet_pton(AF_INET, address_.c_str(), &v4->sin_addr) != 1) return;
        length = sizeof *v4;
    }
    const netbuf at{length, length, &where};
    // A registration that a running server holds stays; one left by a server that has
    // gone is replaced by this one.
    sockaddr_storage registered{};
    if (const std::uint16_t other = registeredPort(program_, version_, address_, &registered)) {
        if (other != port_ && answers(registered)) {
            heldElsewhere_ = other;
            return;
        }
        rpcb_unset(program_, version_, nconf.get());
    }
    active_ = rpcb_set(program_, version_, nconf.get(), &at) != 0;
}

PortmapRegistration::~PortmapRegistration() {
    if (!active_) return;
    // If this object registered 5000 and rpcbind now answers 6000, or 0 for no entry, nothing is
    // removed.
    if (registeredPort(program_, version_, address_) != port_) return;
    if (const Netconfig nconf = netconfigOf(address_)) rpcb_unset(program_, version_, nconf.get());
}

}  // namespace qvsim
