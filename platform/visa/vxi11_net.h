// Sockets and ONC RPC plumbing for the VXI-11 transport: connecting within a deadline,
// asking a host's portmapper, RPC timeouts, and SIGPIPE kept away from the application.
#ifndef QVISA_VXI11_NET_H
#define QVISA_VXI11_NET_H

#include <rpc/rpc.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "transport.h"

namespace qvisa::vxi11 {

// An owned file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int get() const { return fd_; }
    int release();

private:
    int fd_ = -1;
};

struct ClientDeleter {
    void operator()(CLIENT* client) const;
};
using RpcClient = std::unique_ptr<CLIENT, ClientDeleter>;

// Connects a TCP socket to host:port before the deadline. VI_ERROR_RSRC_NFOUND when the
// host is unknown, refuses or does not answer in time.
ViStatus connectTo(const std::string& host, std::uint16_t port, const Deadline& deadline,
                   UniqueFd& out);

// An RPC client for `program` on an already connected socket (the socket stays owned by
// the caller and must outlive the client).
RpcClient makeClient(int fd, rpcprog_t program, rpcvers_t version);

// Asks the portmapper of `host` (TCP port 111) on which TCP port the VXI-11 core channel
// listens. VI_ERROR_RSRC_NFOUND when there is no portmapper or no such service.
ViStatus askPortmapper(const std::string& host, const Deadline& deadline, std::uint16_t& port);

// Sets the client's timeout for its next calls: the device's I/O timeout and a margin,
// so that a device answering at the end of its own timeout is still heard.
void setCallTimeout(CLIENT* client, std::uint32_t ioTimeoutMs);

// While alive, SIGPIPE is blocked on this thread, and one raised by a write to a socket
// the peer has closed is consumed: the write fails with EPIPE and the application's
// signal disposition is left as it is.
class SigpipeBlock {
public:
    SigpipeBlock();
    ~SigpipeBlock();
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t previousMask_;
    bool wasPending_ = false;
};

}  // namespace qvisa::vxi11

#endif  // QVISA_VXI11_NET_H
