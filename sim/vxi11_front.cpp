// The VXI-11 procedures of the simulator's LAN front. rpcgen's dispatchers call the
// *_svc functions below on the thread of the connection the call came in on; the calls
// of one connection come one after the other, so a link's state is only ever touched by
// its own connection's thread (the abort channel sets a flag, nothing more). A call that
// waits looks every slice whether its client has gone, so that a departed client's
// thread, links and lock are freed at once rather than at the end of its timeout.
#include "vxi11_front.h"

#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>

#include "ascii.h"
#include "lan_address.h"
#include "portmap_registration.h"
#include "portmapper.h"
#include "rpc_server.h"
#include "vxi11_rpc.h"
#include "vxi11_srq.h"
// After rpc.h, which it needs.
#include <rpc/pmap_prot.h>

// The dispatchers rpcgen makes (it declares no prototype for them).
extern "C" void device_core_1(svc_req* request, SVCXPRT* xprt);
extern "C" void device_async_1(svc_req* request, SVCXPRT* xprt);

namespace qvsim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A device_read that waits looks this often whether the server is going away or the
// read was aborted.
constexpr milliseconds kWaitSlice{50};
// io_timeout and lock_timeout beyond this are taken as this (about 24 days).
constexpr std::uint32_t kLongestWaitMs = 0x7FFFFFFF;
constexpr std::string_view kDeviceName = "inst0";
// The longest device name create_link reads; a longer one names no device here.
constexpr u_int kMaxDeviceName = 256;

milliseconds clampedMs(u_long ms) {
    return milliseconds(std::min<u_long>(ms, kLongestWaitMs));
}

template <typename F>
xdrproc_t xdrProc(F f) {
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(f));
}

// What a device_read reply carries; it must stay alive until the reply has been sent,
// which happens on the same thread before the next call is received.
thread_local std::vector<char> replyData;

// Whether a call that waits should give up: its client has gone, or the server is going.
bool callAbandoned(const std::atomic<bool>& closing) {
    return closing || qvrpc::callerGone();
}

// A link of a device whose links share its input and output.
class SharedLink final : public MessageLink {
public:
    explicit SharedLink(MessageDevice& device) : device_(device) {}
    void receive(std::span<const std::uint8_t> bytes, bool end) override {
        device_.receive(bytes, end);
    }
    bool waitOutput(std::vector<std::uint8_t>& output, bool& end,
                    std::chrono::milliseconds timeout) override {
        return device_.waitOutput(output, end, timeout);
    }
    void deviceClear() override { device_.deviceClear(); }
    std::uint8_t statusByte() override { return device_.statusByte(); }

private:
    MessageDevice& device_;
};

}  // namespace

std::unique_ptr<MessageLink> MessageDevice::openLink(std::shared_ptr<ClientMemory>) {
    return std::make_unique<SharedLink>(*this);
}

struct Vxi11Front::Impl {
    struct Link {
        std::uint64_t connection = 0;
        DeviceLock::Owner owner = 0;  // the device lock's name for it
        std::atomic<bool> abort{false};
        std::unique_ptr<MessageLink> device;
        // Output taken from the device and not yet read to its end, oldest first.
        struct Output {
            std::vector<std::uint8_t> bytes;
            bool end = true;  // its last byte ends a response
        };
        std::deque<Output> unread;
        std::size_t unreadOffset = 0;

        // Moves the next piece of the oldest undelivered output into replyData: at most
        // requestSize bytes, up to the termination character if asked; END with the
        // last byte of a response.
        bool takePiece(const Device_ReadParms& parms, long& reason) {
            if (unread.empty()) return false;
            const std::vector<std::uint8_t>& message = unread.front().bytes;
            const auto first = message.begin() + static_cast<std::ptrdiff_t>(unreadOffset);
            std::size_t count =
                std::min<std::size_t>(parms.requestSize, message.size() - unreadOffset);
            reason = 0;
            if ((parms.flags & DEVICE_FLAG_TERMCHRSET) != 0) {
                const auto stop = std::find(first, first + static_cast<std::ptrdiff_t>(count),
                                            static_cast<std::uint8_t>(parms.termChar));
                if (stop != first + static_cast<std::ptrdiff_t>(count)) {
                    count = static_cast<std::size_t>(stop - first) + 1;
                    reason |= DEVICE_REASON_CHR;
                }
            }
            replyData.assign(first, first + static_cast<std::ptrdiff_t>(count));
            if (count == parms.requestSize) reason |= DEVICE_REASON_REQCNT;
            unreadOffset += count;
            if (unreadOffset == message.size()) {
                if (unread.front().end) reason |= DEVICE_REASON_END;
                unread.pop_front();
                unreadOffset = 0;
            }
            return true;
        }
        void clear() {
            unread.clear();
            unreadOffset = 0;
        }
    };

    Impl(LinkedDevice& d, const Vxi11Options& o)
        : device(d),
          options(o),
          server(qvrpc::ConnectionLimits{o.maxConnections, o.idleTimeout, o.stallTimeout}) {}

    // The link `lid` if the calling connection made it.
    std::shared_ptr<Link> findLink(Device_Link lid) {
        const std::lock_guard lock(mutex);
        const auto found = links.find(lid);
        if (found == links.end() || found->second->connection != qvrpc::currentCall().connection) {
            return nullptr;
        }
        return found->second;
    }

    // DEVICE_ERR_NONE when no other link, of this front or another, holds the device's
    // lock (waiting for it to be released if the flags say so, as long as the client
    // stays), DEVICE_ERR_LOCKED otherwise; takes it when `take`.
    Device_ErrorCode awaitLock(const Link& link, Device_Flags flags, u_long lockTimeout,
                               bool take) {
        DeviceLock& lock = device.deviceLock();
        if (lock.admits(link.owner) && !take) return DEVICE_ERR_NONE;
        const milliseconds wait =
            (flags & DEVICE_FLAG_WAITLOCK) != 0 ? clampedMs(lockTimeout) : milliseconds(0);
        const qvrpc::Waiting waiting;
        return lock.await(link.owner, wait, take, [this] { return callAbandoned(closing); })
                   ? DEVICE_ERR_NONE
                   : DEVICE_ERR_LOCKED;
    }

    void dropLink(Device_Link lid) {
        std::shared_ptr<Link> gone;  // its output goes when the last call using it ends
        {
            const std::lock_guard lock(mutex);
            if (const auto found = links.find(lid); found != links.end()) {
                gone = std::move(found->second);
                links.erase(found);
            }
            serviceRequests.linkGone(lid);
        }
        if (gone) device.deviceLock().release(gone->owner);
    }

    std::size_t linksOf(std::uint64_t connection) const {
        const std::lock_guard lock(mutex);
        return static_cast<std::size_t>(
            std::count_if(links.begin(), links.end(),
                          [&](const auto& l) { return l.second->connection == connection; }));
    }

    static void connectionClosed(void* owner, std::uint64_t connection) {
        Impl& self = *static_cast<Impl*>(owner);
        std::vector<Device_Link> gone;
        {
            const std::lock_guard lock(self.mutex);
            for (const auto& [lid, link] : self.links) {
                if (link->connection == connection) gone.push_back(lid);
            }
            self.memories.erase(connection);
        }
        for (const Device_Link lid : gone) self.dropLink(lid);
        self.serviceRequests.connectionGone(connection);
    }

    // The room the links of a connection share.
    std::shared_ptr<ClientMemory> memoryOf(std::uint64_t connection) {
        const std::lock_guard lock(mutex);
        std::shared_ptr<ClientMemory>& memory = memories[connection];
        if (!memory) memory = std::make_shared<ClientMemory>(options.clientMemory);
        return memory;
    }

    LinkedDevice& device;
    Vxi11Options options;
    std::uint16_t corePort = 0;
    std::uint16_t abortPort = 0;
    std::optional<Portmapper> portmapper;  // answering as the portmapper, when asked to
    std::optional<PortmapRegistration> registration;

    mutable std::mutex mutex;
    std::map<Device_Link, std::shared_ptr<Link>> links;
    std::map<std::uint64_t, std::shared_ptr<ClientMemory>> memories;  // by connection
    Device_Link nextLink = 1;

    std::atomic<bool> closing{false};  // stop() has begun
    ServiceRequests serviceRequests;   // vxi11_srq.h
    qvrpc::Server server;              // last: stopped before the state above goes
};

namespace {

Vxi11Front::Impl& front() {
    return *static_cast<Vxi11Front::Impl*>(qvrpc::currentCall().owner);
}

template <typename Reply>
bool_t invalidLink(Reply* reply) {
    reply->error = DEVICE_ERR_INVALID_LINK;
    return TRUE;
}

// What every operation on a link begins with: the reply cleared, the link found among
// the calling connection's, and no other link's lock in the way (waited for as the
// call's flags and lock_timeout say). Nothing, with the error in the reply, otherwise.
template <typename Parms, typename Reply>
std::shared_ptr<Vxi11Front::Impl::Link> lockedLink(const Parms& parms, Reply* reply) {
    Vxi11Front::Impl& self = front();
    *reply = {};
    std::shared_ptr<Vxi11Front::Impl::Link> link = self.findLink(parms.lid);
    if (!link) {
        invalidLink(reply);
        return nullptr;
    }
    reply->error = self.awaitLock(*link, parms.flags, parms.lock_timeout, false);
    if (reply->error != DEVICE_ERR_NONE) return nullptr;
    return link;
}

// The arguments of device_write, decoded with the data bounded by maxRecvSize: a longer
// write is noted, and its data are skipped with the rest of the record rather than
// kept, so that no client can make the front hold more than it announced.
struct BoundedWrite {
    Device_WriteParms parms{};
    std::vector<char> data;
    u_int limit = 0;
    bool oversized = false;
};

bool_t xdrBoundedWrite(XDR* xdrs, BoundedWrite* w) {
    if (xdrs->x_op == XDR_FREE) return TRUE;  // the vector owns the data
    u_int length = 0;
    if (!xdr_Device_Link(xdrs, &w->parms.lid) || !xdr_u_long(xdrs, &w->parms.io_timeout) ||
        !xdr_u_long(xdrs, &w->parms.lock_timeout) || !xdr_Device_Flags(xdrs, &w->parms.flags) ||
        !xdr_u_int(xdrs, &length)) {
        return FALSE;
    }
    if (length > w->limit) {
        w->oversized = true;
        return TRUE;
    }
    w->data.resize(length);
    if (length > 0 && !xdr_opaque(xdrs, w->data.data(), length)) return FALSE;
    w->parms.data.data_len = length;
    w->parms.data.data_val = w->data.data();
    return TRUE;
}

// The arguments of create_link, with the device name bounded by kMaxDeviceName.
struct BoundedCreateLink {
    Create_LinkParms parms{};
    std::vector<char> device;
    bool oversized = false;
};

bool_t xdrBoundedCreateLink(XDR* xdrs, BoundedCreateLink* c) {
    if (xdrs->x_op == XDR_FREE) return TRUE;
    u_int length = 0;
    if (!xdr_long(xdrs, &c->parms.clientId) || !xdr_bool(xdrs, &c->parms.lockDevice) ||
        !xdr_u_long(xdrs, &c->parms.lock_timeout) || !xdr_u_int(xdrs, &length)) {
        return FALSE;
    }
    if (length > kMaxDeviceName) {
        c->oversized = true;
        return TRUE;
    }
    c->device.assign(length + 1, '\0');
    if (length > 0 && !xdr_opaque(xdrs, c->device.data(), length)) return FALSE;
    c->parms.device = c->device.data();
    return TRUE;
}

// The arguments of device_docmd, with data_in bounded by maxRecvSize.
struct BoundedDocmd {
    Device_DocmdParms parms{};
    std::vector<char> data;
    u_int limit = 0;
    bool oversized = false;
};

bool_t xdrBoundedDocmd(XDR* xdrs, BoundedDocmd* d) {
    if (xdrs->x_op == XDR_FREE) return TRUE;
    u_int length = 0;
    if (!xdr_Device_Link(xdrs, &d->parms.lid) || !xdr_Device_Flags(xdrs, &d->parms.flags) ||
        !xdr_u_long(xdrs, &d->parms.io_timeout) || !xdr_u_long(xdrs, &d->parms.lock_timeout) ||
        !xdr_long(xdrs, &d->parms.cmd) || !xdr_bool(xdrs, &d->parms.network_order) ||
        !xdr_long(xdrs, &d->parms.datasize) || !xdr_u_int(xdrs, &length)) {
        return FALSE;
    }
    if (length > d->limit) {
        d->oversized = true;
        return TRUE;
    }
    d->data.resize(length);
    if (length > 0 && !xdr_opaque(xdrs, d->data.data(), length)) return FALSE;
    d->parms.data_in.data_in_len = length;
    d->parms.data_in.data_in_val = d->data.data();
    return TRUE;
}

void serveCreateLink(SVCXPRT* xprt) {
    BoundedCreateLink create;
    if (!svc_getargs(xprt, xdrProc(xdrBoundedCreateLink), reinterpret_cast<caddr_t>(&create))) {
        svcerr_decode(xprt);
        return;
    }
    Create_LinkResp reply{};
    if (create.oversized) {
        reply.error = DEVICE_ERR_PARAMETER;
    } else {
        create_link_1_svc(&create.parms, &reply, nullptr);
    }
    svc_sendreply(xprt, xdrProc(xdr_Create_LinkResp), reinterpret_cast<caddr_t>(&reply));
}

void serveDocmd(SVCXPRT* xprt) {
    auto& self = front();
    BoundedDocmd docmd;
    docmd.limit = self.options.maxRecvSize;
    if (!svc_getargs(xprt, xdrProc(xdrBoundedDocmd), reinterpret_cast<caddr_t>(&docmd))) {
        svcerr_decode(xprt);
        return;
    }
    Device_DocmdResp reply{};
    if (docmd.oversized) {
        reply.error =
            self.findLink(docmd.parms.lid) ? DEVICE_ERR_PARAMETER : DEVICE_ERR_INVALID_LINK;
    } else {
        device_docmd_1_svc(&docmd.parms, &reply, nullptr);
    }
    svc_sendreply(xprt, xdrProc(xdr_Device_DocmdResp), reinterpret_cast<caddr_t>(&reply));
}

void serveWrite(svc_req*, SVCXPRT* xprt) {
    auto& self = front();
    BoundedWrite write;
    write.limit = self.options.maxRecvSize;
    if (!svc_getargs(xprt, xdrProc(xdrBoundedWrite), reinterpret_cast<caddr_t>(&write))) {
        svcerr_decode(xprt);
        return;
    }
    Device_WriteResp reply{};
    if (write.oversized) {
        reply.error =
            self.findLink(write.parms.lid) ? DEVICE_ERR_PARAMETER : DEVICE_ERR_INVALID_LINK;
    } else {
        device_write_1_svc(&write.parms, &reply, nullptr);
        self.serviceRequests.look();  // a reply (MAV) or an error (ESB) may have come
    }
    svc_sendreply(xprt, xdrProc(xdr_Device_WriteResp), reinterpret_cast<caddr_t>(&reply));
}

// The core channel: the calls with variable-length arguments (device_write,
// create_link, device_docmd) decoded here with their bounds, the rest by rpcgen's
// dispatcher (their arguments are of fixed size, or bounded by the protocol's
// definition).
void coreChannel(svc_req* request, SVCXPRT* xprt) {
    switch (request->rq_proc) {
        case device_write:
            serveWrite(request, xprt);
            return;
        case create_link:
            serveCreateLink(xprt);
            return;
        case device_docmd:
            serveDocmd(xprt);
            return;
        default:
            device_core_1(request, xprt);
            // A reply read away or cleared takes MAV off: the next one is a new request.
            if (request->rq_proc == device_read || request->rq_proc == device_clear)
                front().serviceRequests.look();
    }
}

}  // namespace

Vxi11Front::Vxi11Front(LinkedDevice& device, const Vxi11Options& options)
    : impl_(std::make_unique<Impl>(device, options)) {
    Impl& self = *impl_;
    self.corePort = self.server.listenTcp(options.address, options.port,
                                          {{DEVICE_CORE, DEVICE_CORE_VERSION, &coreChannel}}, &self,
                                          &Impl::connectionClosed);
    self.abortPort = self.server.listenTcp(
        options.address, 0, {{DEVICE_ASYNC, DEVICE_ASYNC_VERSION, &device_async_1}}, &self);
    if (options.portmapperPort) {
        self.portmapper.emplace(self.server, options.address, *options.portmapperPort, DEVICE_CORE,
                                DEVICE_CORE_VERSION, self.corePort);
    }
    self.server.start();
    if (options.registerWithPortmapper && !options.portmapperPort) {
        self.registration.emplace(DEVICE_CORE, DEVICE_CORE_VERSION, options.address, self.corePort);
    }
}

Vxi11Front::~Vxi11Front() {
    stop();
}

std::uint16_t Vxi11Front::port() const {
    return impl_->corePort;
}
std::uint16_t Vxi11Front::abortPort() const {
    return impl_->abortPort;
}
std::uint16_t Vxi11Front::portmapperPort() const {
    return impl_->portmapper ? impl_->portmapper->port() : 0;
}
bool Vxi11Front::registered() const {
    return impl_->registration && impl_->registration->active();
}

std::uint16_t Vxi11Front::registrationHeldElsewhere() const {
    return impl_->registration ? impl_->registration->heldElsewhere() : 0;
}

std::string Vxi11Front::resource() const {
    const std::string host = resourceHost(impl_->options.address);
    const std::string device = "::" + std::string(kDeviceName) + "::INSTR";
    if (portmapperPort() == PMAPPORT) return "TCPIP0::" + host + device;
    return "TCPIP0::" + host + ":" + std::to_string(impl_->corePort) + device;
}

std::size_t Vxi11Front::linkCount() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->links.size();
}

void Vxi11Front::stop() {
    {
        // Calls waiting for a lock or a response give up, so that their threads end.
        const std::lock_guard lock(impl_->mutex);
        if (impl_->closing) return;
        impl_->closing = true;
    }
    impl_->device.deviceLock().wakeAll();
    impl_->registration.reset();
    impl_->serviceRequests.stop();
    impl_->server.stop();
}

}  // namespace qvsim

// ---- The core channel ----------------------------------------------------------------

using qvsim::clampedMs;
using qvsim::Clock;
using qvsim::front;
using qvsim::invalidLink;
using qvsim::lockedLink;

bool_t create_link_1_svc(Create_LinkParms* parms, Create_LinkResp* reply, svc_req*) {
    auto& self = front();
    *reply = {};
    if (parms->device == nullptr || !dvqv::ascii::equalsIgnoringCase(parms->device, qvsim::kDeviceName)) {
        reply->error = DEVICE_ERR_NOT_ACCESSIBLE;
        return TRUE;
    }
    const std::uint64_t connection = qvrpc::currentCall().connection;
    if (self.linksOf(connection) >= self.options.maxLinksPerConnection) {
        reply->error = DEVICE_ERR_NO_RESOURCES;
        return TRUE;
    }
    auto link = std::make_shared<qvsim::Vxi11Front::Impl::Link>();
    link->connection = connection;
    link->device = self.device.openLink(self.memoryOf(connection));
    link->owner = link->device->lockOwner();
    const auto& made = *link;
    Device_Link lid = 0;
    {
        const std::lock_guard lock(self.mutex);
        lid = self.nextLink++;
        self.links.emplace(lid, std::move(link));
    }
    if (parms->lockDevice) {
        reply->error = self.awaitLock(made, DEVICE_FLAG_WAITLOCK, parms->lock_timeout, true);
        if (reply->error != DEVICE_ERR_NONE) {
            self.dropLink(lid);
            return TRUE;
        }
    }
    reply->lid = lid;
    reply->abortPort = self.abortPort;
    reply->maxRecvSize = self.options.maxRecvSize;
    return TRUE;
}

bool_t device_write_1_svc(Device_WriteParms* parms, Device_WriteResp* reply, svc_req*) {
    const auto link = lockedLink(*parms, reply);
    if (!link) return TRUE;
    link->device->receive(
        {reinterpret_cast<const std::uint8_t*>(parms->data.data_val), parms->data.data_len},
        (parms->flags & DEVICE_FLAG_END) != 0);
    reply->size = parms->data.data_len;
    return TRUE;
}

// Waits up to io_timeout for a response, then hands it over in pieces of at most
// requestSize bytes; the piece that holds its last byte carries END.
bool_t device_read_1_svc(Device_ReadParms* parms, Device_ReadResp* reply, svc_req*) {
    auto& self = front();
    const auto link = lockedLink(*parms, reply);
    if (!link) return TRUE;
    if (parms->requestSize == 0) {
        reply->reason = DEVICE_REASON_REQCNT;
        return TRUE;
    }
    link->abort = false;
    const auto deadline = Clock::now() + clampedMs(parms->io_timeout);
    const qvrpc::Waiting waiting;
    for (;;) {
        if (qvsim::callAbandoned(self.closing)) return FALSE;  // gone: no reply
        if (link->takePiece(*parms, reply->reason)) {
            reply->data.data_len = static_cast<u_int>(qvsim::replyData.size());
            reply->data.data_val = qvsim::replyData.data();
            return TRUE;
        }
        if (link->abort.exchange(false)) {
            reply->error = DEVICE_ERR_ABORT;
            return TRUE;
        }
        const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
        qvsim::Vxi11Front::Impl::Link::Output output;
        if (link->device->waitOutput(
                output.bytes, output.end,
                std::min(qvsim::kWaitSlice, std::chrono::ceil<qvsim::milliseconds>(left)))) {
            link->unread.push_back(std::move(output));
            continue;
        }
        if (Clock::now() >= deadline) {
            reply->error = DEVICE_ERR_IO_TIMEOUT;
            return TRUE;
        }
    }
}

bool_t device_readstb_1_svc(Device_GenericParms* parms, Device_ReadStbResp* reply, svc_req*) {
    const auto link = lockedLink(*parms, reply);
    if (!link) return TRUE;
    reply->stb = link->device->statusByte();
    if (!link->unread.empty()) reply->stb |= 0x10;  // MAV: a response is waiting to be read
    return TRUE;
}

// The calls that only need the link and, like every operation on it, the lock.
template <typename Parms, typename Reply>
bool_t lockedCall(Parms* parms, Reply* reply) {
    lockedLink(*parms, reply);
    return TRUE;
}

bool_t device_trigger_1_svc(Device_GenericParms* parms, Device_Error* reply, svc_req*) {
    lockedCall(parms, reply);
    if (reply->error == DEVICE_ERR_NONE) reply->error = DEVICE_ERR_NOT_SUPPORTED;
    return TRUE;
}

bool_t device_clear_1_svc(Device_GenericParms* parms, Device_Error* reply, svc_req*) {
    const auto link = lockedLink(*parms, reply);
    if (!link) return TRUE;
    link->device->deviceClear();
    link->clear();
    return TRUE;
}

bool_t device_remote_1_svc(Device_GenericParms* parms, Device_Error* reply, svc_req*) {
    return lockedCall(parms, reply);
}

bool_t device_local_1_svc(Device_GenericParms* parms, Device_Error* reply, svc_req*) {
    return lockedCall(parms, reply);
}

bool_t device_lock_1_svc(Device_LockParms* parms, Device_Error* reply, svc_req*) {
    auto& self = front();
    *reply = {};
    const auto link = self.findLink(parms->lid);
    if (!link) return invalidLink(reply);
    reply->error = self.awaitLock(*link, parms->flags, parms->lock_timeout, true);
    return TRUE;
}

// The signature is the one rpcgen declares.
// NOLINTNEXTLINE(readability-non-const-parameter)
bool_t device_unlock_1_svc(Device_Link* lid, Device_Error* reply, svc_req*) {
    auto& self = front();
    *reply = {};
    const auto link = self.findLink(*lid);
    if (!link) return invalidLink(reply);
    if (!self.device.deviceLock().release(link->owner)) reply->error = DEVICE_ERR_NO_LOCK;
    return TRUE;
}

// Requests go out on the connection's interrupt channel (vxi11_srq.h); a link may
// switch them on before the channel exists, and they go out once it does.
bool_t device_enable_srq_1_svc(Device_EnableSrqParms* parms, Device_Error* reply, svc_req*) {
    auto& self = front();
    *reply = {};
    const auto link = self.findLink(parms->lid);
    if (!link) return invalidLink(reply);
    const std::weak_ptr<qvsim::Vxi11Front::Impl::Link> watched = link;
    self.serviceRequests.enable(parms->lid, link->connection, parms->enable != FALSE,
                                {parms->handle.handle_val, parms->handle.handle_len},
                                [watched]() -> std::uint8_t {
                                    const auto l = watched.lock();
                                    return l ? l->device->statusByte() : 0;
                                });
    return TRUE;
}

bool_t device_docmd_1_svc(Device_DocmdParms* parms, Device_DocmdResp* reply, svc_req*) {
    lockedCall(parms, reply);
    if (reply->error == DEVICE_ERR_NONE) reply->error = DEVICE_ERR_NOT_SUPPORTED;
    return TRUE;
}

// The signature is the one rpcgen declares.
// NOLINTNEXTLINE(readability-non-const-parameter)
bool_t destroy_link_1_svc(Device_Link* lid, Device_Error* reply, svc_req*) {
    auto& self = front();
    *reply = {};
    if (!self.findLink(*lid)) return invalidLink(reply);
    self.dropLink(*lid);
    return TRUE;
}

bool_t create_intr_chan_1_svc(Device_RemoteFunc* parms, Device_Error* reply, svc_req*) {
    *reply = {};
    using Made = qvsim::ServiceRequests::Made;
    const Made made = front().serviceRequests.createChannel(
        qvrpc::currentCall().connection, static_cast<std::uint32_t>(parms->hostAddr),
        parms->hostPort, static_cast<std::uint32_t>(parms->progNum),
        static_cast<std::uint32_t>(parms->progVers), parms->progFamily == DEVICE_TCP);
    if (made == Made::Exists) reply->error = DEVICE_ERR_CHANNEL_EXISTS;
    if (made == Made::Refused) reply->error = DEVICE_ERR_PARAMETER;
    return TRUE;
}

bool_t destroy_intr_chan_1_svc(void*, Device_Error* reply, svc_req*) {
    *reply = {};
    if (!front().serviceRequests.destroyChannel(qvrpc::currentCall().connection))
        reply->error = DEVICE_ERR_NO_CHANNEL;
    return TRUE;
}

// Replies own no memory: read data lives in replyData until the next call.
int device_core_1_freeresult(SVCXPRT*, xdrproc_t, caddr_t) {
    return TRUE;
}

// ---- The abort channel ---------------------------------------------------------------

// Ends a device_read in progress on the link (from any connection) with an abort.
bool_t device_abort_1_svc(Device_Link* lid, Device_Error* reply, svc_req*) {
    auto& self = front();
    *reply = {};
    const std::lock_guard lock(self.mutex);
    const auto found = self.links.find(*lid);
    if (found == self.links.end()) return invalidLink(reply);
    found->second->abort = true;
    return TRUE;
}

int device_async_1_freeresult(SVCXPRT*, xdrproc_t, caddr_t) {
    return TRUE;
}
