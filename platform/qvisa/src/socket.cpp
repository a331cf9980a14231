// The TCPIP SOCKET transport: "TCPIP[board]::host::port::SOCKET", the raw TCP
// connection most LAN instruments offer beside VXI-11 (SCPI on port 5025, say). A byte
// stream carries no END indicator of its own. SCPI over TCP ends every response with a
// line feed, so the transport reports END with the line feed that ends a response, one
// inside a definite-length block not counting (response_framing.h); a program that
// talks another protocol sets VI_ATTR_SUPPRESS_END_EN and reads end only at the
// termination character (when VI_ATTR_TERMCHAR_EN is set; off by default, as VISA
// defines), at the count, or at the timeout. Never because the bytes that arrived so far
// stopped for a moment. Reads and writes wait with poll() for the call's deadline; a
// peer that closes the connection ends the operation with VI_ERROR_CONN_LOST.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "cause.h"
#include "lan_attributes.h"
#include "registry.h"
#include "resource_name.h"
#include "response_framing.h"
#include "session.h"
#include "tcp.h"
#include "transport.h"
#include "wakeup.h"

namespace qvisa {

namespace {

// How long a raw socket must stay silent before viClear counts what was on its way
// as gone.
constexpr ViUInt32 kClearQuietMs = 100;

bool lostConnection(int error) {
    return error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == ETIMEDOUT ||
           error == EHOSTUNREACH || error == ENETUNREACH;
}

class SocketTransport final : public Transport {
public:
    SocketTransport(UniqueFd fd, ResourceName name) : fd_(std::move(fd)), name_(std::move(name)) {}

    ViUInt16 interfaceType() const override { return VI_INTF_TCPIP; }
    ViStatus configure(const SessionAttributes&) override { return VI_SUCCESS; }

    ViStatus write(std::span<const std::byte> bytes, bool end, const Deadline& deadline) override {
        std::size_t sent = 0;
        return writeCounted(bytes, end, deadline, sent);
    }

    ViStatus writeCounted(std::span<const std::byte> bytes, bool, const Deadline& deadline,
                          std::size_t& sent) override {
        sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_.get(), bytes.data() + sent, bytes.size() - sent,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return failure(errno);
            if (const ViStatus waited = wait(POLLOUT, deadline); waited != VI_SUCCESS)
                return waited;
        }
        return VI_SUCCESS;
    }

    ReadResult read(std::span<std::byte> out, const Deadline& deadline) override {
        if (out.empty()) return {};
        if (inbox_.empty()) {
            if (const ViStatus received = receive(deadline); received != VI_SUCCESS)
                return {0, false, received};
        }
        // Hand over what arrived, up to the end of the response it belongs to.
        const std::span<const std::byte> waiting(inbox_.data() + taken_, inbox_.size() - taken_);
        std::size_t n = std::min(out.size(), waiting.size());
        const std::size_t endsAt = framing_.follow(waiting.first(n));
        if (endsAt != 0) n = endsAt;
        std::copy_n(waiting.begin(), n, out.begin());
        taken_ += n;
        if (taken_ == inbox_.size()) {
            inbox_.clear();
            taken_ = 0;
        }
        return {n, endsAt != 0, VI_SUCCESS};
    }

    // What has arrived and not been read is dropped; nothing is waited for.
    // A raw socket has no device clear: what has arrived is dropped, and so is what is
    // still on its way (a reply the instrument was sending), until the line has been
    // quiet for kClearQuietMs, never past the deadline.
    ViStatus clear(const Deadline& deadline) override {
        inbox_.clear();
        taken_ = 0;
        framing_.reset();
        for (;;) {
            if (const ViStatus drained = drainArrived(); drained < VI_SUCCESS) return drained;
            const ViUInt32 left = deadline.millisecondsLeft();
            if (left == 0) return VI_SUCCESS;
            const Deadline quiet =
                Deadline::after(std::min<ViUInt32>(left, kClearQuietMs), deadline.wakeup());
            const WaitResult w = quiet.wait(fd_.get(), POLLIN);
            if (w.outcome == Waited::Woken) return closedDuringOperation();
            if (w.outcome == Waited::Failed) return failure(w.error);
            if (w.outcome == Waited::Passed) return VI_SUCCESS;
        }
    }
    // Input discard waits for nothing: only what has arrived goes.
    void discardInput() override {
        inbox_.clear();
        taken_ = 0;
        framing_.reset();
        drainArrived();
    }

    ViStatus linkAttribute(ViAttr id, ViAttrState& number, std::string& text) const override {
        switch (id) {
            case VI_ATTR_TCPIP_PORT:
                number = name_.port;
                return VI_SUCCESS;
            case VI_ATTR_TCPIP_NODELAY:
            case VI_ATTR_TCPIP_KEEPALIVE: {
                int on = 0;
                socklen_t length = sizeof on;
                const bool nodelay = id == VI_ATTR_TCPIP_NODELAY;
                ::getsockopt(fd_.get(), nodelay ? IPPROTO_TCP : SOL_SOCKET,
                             nodelay ? TCP_NODELAY : SO_KEEPALIVE, &on, &length);
                number = on != 0 ? VI_TRUE : VI_FALSE;
                return VI_SUCCESS;
            }
            default:
                return lanAttribute(id, fd_.get(), name_.host, text);
        }
    }

    ViStatus setLinkAttribute(ViAttr id, ViAttrState value) override {
        if (id != VI_ATTR_TCPIP_NODELAY && id != VI_ATTR_TCPIP_KEEPALIVE) return VI_ERROR_NSUP_ATTR;
        const int on = value == VI_TRUE ? 1 : 0;
        const bool nodelay = id == VI_ATTR_TCPIP_NODELAY;
        if (::setsockopt(fd_.get(), nodelay ? IPPROTO_TCP : SOL_SOCKET,
                         nodelay ? TCP_NODELAY : SO_KEEPALIVE, &on, sizeof on) != 0)
            return failWithErrno(VI_ERROR_NSUP_ATTR_STATE, errno, "setting a socket option");
        return VI_SUCCESS;
    }

private:
    // Reads and drops what the socket holds now.
    ViStatus drainArrived() {
        std::byte scratch[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_.get(), scratch, sizeof scratch, MSG_DONTWAIT);
            if (n > 0) continue;
            if (n == 0) return closedByPeer();
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? VI_SUCCESS : failure(errno);
        }
    }

    // Waits for bytes and takes what has arrived into the inbox.
    ViStatus receive(const Deadline& deadline) {
        constexpr std::size_t chunk = 65536;
        for (;;) {
            inbox_.resize(chunk);
            const ssize_t n = ::recv(fd_.get(), inbox_.data(), chunk, MSG_DONTWAIT);
            inbox_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            if (n > 0) return VI_SUCCESS;
            if (n == 0) return closedByPeer();
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return failure(errno);
            if (const ViStatus waited = wait(POLLIN, deadline); waited != VI_SUCCESS) return waited;
        }
    }

    // Waits until the socket is ready for `events`, the deadline passes, or the session
    // is closed from another thread.
    ViStatus wait(short events, const Deadline& deadline) {
        const WaitResult w = deadline.wait(fd_.get(), events);
        switch (w.outcome) {
            case Waited::Ready:
                // A hang-up or an error is read back by the next send or recv.
                return VI_SUCCESS;
            case Waited::Passed:
                return VI_ERROR_TMO;
            case Waited::Woken:
                return closedDuringOperation();
            case Waited::Failed:
                break;
        }
        return failWithErrno(VI_ERROR_IO, w.error, "waiting on the socket");
    }

    ViStatus closedByPeer() const {
        return failWith(VI_ERROR_CONN_LOST, name_.host + " closed the connection");
    }

    ViStatus failure(int error) const {
        return failWithErrno(lostConnection(error) ? VI_ERROR_CONN_LOST : VI_ERROR_IO, error,
                             name_.host);
    }

    UniqueFd fd_;
    ResourceName name_;
    std::vector<std::byte> inbox_;  // received, not yet handed over from taken_ on
    std::size_t taken_ = 0;
    ResponseFraming framing_;
};

ViStatus openSocket(std::string_view resource, const SessionAttributes& initial,
                    std::unique_ptr<Transport>& out) {
    ResourceName name;
    if (parseResourceName(resource, name) != VI_SUCCESS || name.resourceClass != "SOCKET" ||
        name.interfaceType != VI_INTF_TCPIP)
        return failWith(VI_ERROR_INV_RSRC_NAME,
                        "a raw socket is named TCPIP[board]::host::port::SOCKET");
    UniqueFd fd;
    if (const ViStatus connected =
            connectTo(name.host, name.port, Deadline::after(initial.timeoutMs), fd);
        connected != VI_SUCCESS)
        return connected;
    out = std::make_unique<SocketTransport>(std::move(fd), std::move(name));
    return VI_SUCCESS;
}

}  // namespace

void registerSocketTransport() {
    registerTransport("TCPIP", "SOCKET", &openSocket);
}

}  // namespace qvisa
