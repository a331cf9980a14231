// The calls of device_intr_srq go out through libtirpc's stream client on a socket
// connected here (never through a portmapper: the channel names its port). A failed
// call drops the connection; the next request connects again.
#include "vxi11_srq.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "vxi11_intr.h"

namespace qvsim {

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr timeval kCallTimeout{1, 0};
constexpr std::uint8_t kRequestService = 0x40;

// A TCP socket connected to `where` within the connect timeout, or -1.
int connectTo(const sockaddr_in& where) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (errno != EINPROGRESS || ::poll(&p, 1, kConnectTimeoutMs) != 1 ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            ::close(fd);
            return -1;
        }
    }
    // libtirpc's client waits in poll itself; it wants a blocking socket.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

struct ServiceRequests::Channel {
    sockaddr_in where{};
    std::uint32_t program = DEVICE_INTR;
    std::uint32_t version = DEVICE_INTR_VERSION;
    std::mutex mutex;  // one call at a time
    CLIENT* client = nullptr;

    ~Channel() { disconnect(); }
    void disconnect() {
        if (client != nullptr) clnt_destroy(client);  // closes the socket (CLNT_CONTROL below)
        client = nullptr;
    }
    bool call(std::vector<char>& handle) {
        const std::lock_guard lock(mutex);
        if (client == nullptr) {
            const int fd = connectTo(where);
            if (fd < 0) return false;
            netbuf address{sizeof where, sizeof where, &where};
            client = clnt_vc_create(fd, &address, program, version, 0, 0);
            if (client == nullptr) {
                ::close(fd);
                return false;
            }
            clnt_control(client, CLSET_FD_CLOSE, nullptr);
        }
        Device_SrqParms parms{};
        parms.handle.handle_len = static_cast<u_int>(handle.size());
        parms.handle.handle_val = handle.data();
        const clnt_stat status =
            clnt_call(client, device_intr_srq, reinterpret_cast<xdrproc_t>(xdr_Device_SrqParms),
                      reinterpret_cast<caddr_t>(&parms),
                      reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void)), nullptr,
                      kCallTimeout);
        if (status != RPC_SUCCESS) disconnect();
        return status == RPC_SUCCESS;
    }
};

ServiceRequests::ServiceRequests() : watcher_([this] { watch(); }) {}

ServiceRequests::~ServiceRequests() {
    stop();
}

ServiceRequests::Made ServiceRequests::createChannel(std::uint64_t connection,
                                                     std::uint32_t address, std::uint16_t port,
                                                     std::uint32_t program, std::uint32_t version,
                                                     bool tcp) {
    if (!tcp || port == 0) return Made::Refused;
    auto channel = std::make_shared<Channel>();
    channel->where.sin_family = AF_INET;
    channel->where.sin_addr.s_addr = htonl(address);
    channel->where.sin_port = htons(port);
    channel->program = program;
    channel->version = version;
    const std::lock_guard lock(mutex_);
    return channels_.emplace(connection, std::move(channel)).second ? Made::Made : Made::Exists;
}

bool ServiceRequests::destroyChannel(std::uint64_t connection) {
    std::shared_ptr<Channel> gone;  // disconnected outside the lock
    const std::lock_guard lock(mutex_);
    const auto found = channels_.find(connection);
    if (found == channels_.end()) return false;
    gone = std::move(found->second);
    channels_.erase(found);
    return true;
}

bool ServiceRequests::hasChannel(std::uint64_t connection) {
    const std::lock_guard lock(mutex_);
    return channels_.contains(connection);
}

void ServiceRequests::enable(std::int64_t lid, std::uint64_t connection, bool on,
                             std::span<const char> handle,
                             std::function<std::uint8_t()> statusByte) {
    // Only requests that come after this are sent, not one already standing.
    const bool requesting = on && (statusByte() & kRequestService) != 0;
    const std::lock_guard lock(mutex_);
    if (!on) {
        links_.erase(lid);
        return;
    }
    links_[lid] = {connection, std::vector<char>(handle.begin(), handle.end()),
                   std::move(statusByte), requesting};
    changed_.notify_all();
}

void ServiceRequests::linkGone(std::int64_t lid) {
    const std::lock_guard lock(mutex_);
    links_.erase(lid);
}

void ServiceRequests::connectionGone(std::uint64_t connection) {
    std::shared_ptr<Channel> gone;
    const std::lock_guard lock(mutex_);
    std::erase_if(links_,
                  [connection](const auto& l) { return l.second.connection == connection; });
    if (const auto found = channels_.find(connection); found != channels_.end()) {
        gone = std::move(found->second);
        channels_.erase(found);
    }
}

void ServiceRequests::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (watcher_.joinable()) watcher_.join();
}

std::uint64_t ServiceRequests::sent() const {
    const std::lock_guard lock(mutex_);
    return sent_;
}

void ServiceRequests::look() {
    const std::lock_guard lock(mutex_);
    lookLocked();
}

void ServiceRequests::lookLocked() {
    for (auto& [lid, link] : links_) {
        const bool requesting = (link.statusByte() & kRequestService) != 0;
        if (requesting && !link.requesting) {
            if (const auto channel = channels_.find(link.connection); channel != channels_.end()) {
                due_.emplace_back(channel->second, link.handle);
                changed_.notify_all();
            }
        }
        link.requesting = requesting;
    }
}

void ServiceRequests::watch() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait_for(lock, watchInterval, [&] { return stopping_ || !due_.empty(); });
        if (stopping_) return;
        lookLocked();
        if (due_.empty()) {
            if (links_.empty()) changed_.wait(lock, [&] { return stopping_ || !links_.empty(); });
            continue;
        }
        std::vector<std::pair<std::shared_ptr<Channel>, std::vector<char>>> due;
        due.swap(due_);
        lock.unlock();
        std::uint64_t delivered = 0;
        for (auto& [channel, handle] : due) delivered += channel->call(handle) ? 1 : 0;
        lock.lock();
        sent_ += delivered;
    }
}

}  // namespace qvsim
