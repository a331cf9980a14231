// The interrupt channel's server: one per local address of the process, started on
// first use and kept for the process's life, never idle-closed (a device keeps its
// connection to it for as long as its links live). A request carries the 8-byte handle
// that device_enable_srq gave the device; an unknown handle (a session closed
// meanwhile) is dropped.
#include "intr_channel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "cause.h"
#include "events.h"
#include "rpc_server.h"
#include "vxi11_intr.h"

extern "C" void device_intr_1(svc_req* request, SVCXPRT* xprt);

namespace qvisa::vxi11 {

namespace {

// Longer than any device takes to answer these calls.
constexpr ViUInt32 kReplyMarginMs = 2000;

struct Interrupts {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<qvrpc::Server>> servers;  // by local address
    std::map<std::string, std::uint16_t> ports;
    std::map<std::uint64_t, std::weak_ptr<SessionEvents>> sinks;
    std::uint64_t nextHandle = 1;
};

Interrupts& interrupts() {
    static Interrupts instance;
    return instance;
}

// The port of the server on `address`, started now if there is none.
ViStatus serverOn(const std::string& address, std::uint16_t& port) {
    Interrupts& i = interrupts();
    const std::lock_guard lock(i.mutex);
    if (const auto found = i.ports.find(address); found != i.ports.end()) {
        port = found->second;
        return VI_SUCCESS;
    }
    try {
        auto server = std::make_unique<qvrpc::Server>(
            qvrpc::ConnectionLimits{64, std::chrono::milliseconds(0)});
        port =
            server->listenTcp(address, 0, {{DEVICE_INTR, DEVICE_INTR_VERSION, &device_intr_1}}, &i);
        server->start();
        i.servers.emplace(address, std::move(server));
        i.ports.emplace(address, port);
        return VI_SUCCESS;
    } catch (const std::system_error& e) {
        return failWith(VI_ERROR_SYSTEM_ERROR,
                        "the interrupt channel cannot listen on " + address + ": " + e.what());
    }
}

template <typename F>
xdrproc_t xdr(F f) {
    return reinterpret_cast<xdrproc_t>(f);
}

ViStatus deviceRefused(Device_ErrorCode error, const char* call) {
    return failWith(
        error == DEVICE_ERR_NOT_SUPPORTED ? VI_ERROR_NSUP_OPER : VI_ERROR_IO,
        std::string("the device answered ") + call + " with error " + std::to_string(error));
}

Deadline replyDeadline(const Deadline& deadline) {
    return Deadline::after(deadline.deviceTimeout() + kReplyMarginMs, deadline.wakeup());
}

ViStatus makeChannel(RpcChannel& channel, const Deadline& deadline) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(channel.fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return failWithErrno(VI_ERROR_SYSTEM_ERROR, errno, "getsockname");
    if (local.ss_family != AF_INET)
        return failWith(VI_ERROR_NSUP_OPER,
                        "service requests need an IPv4 link: the interrupt channel has no "
                        "room for another address");
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(local);
    std::array<char, INET_ADDRSTRLEN> text{};
    ::inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size());
    std::uint16_t port = 0;
    if (const ViStatus listening = serverOn(text.data(), port); listening < VI_SUCCESS)
        return listening;
    Device_RemoteFunc where{};
    where.hostAddr = ntohl(v4.sin_addr.s_addr);
    where.hostPort = port;
    where.progNum = DEVICE_INTR;
    where.progVers = DEVICE_INTR_VERSION;
    where.progFamily = DEVICE_TCP;
    Device_Error reply{};
    if (const ViStatus call =
            channel.call(create_intr_chan, "create_intr_chan", xdr(xdr_Device_RemoteFunc), &where,
                         xdr(xdr_Device_Error), &reply, replyDeadline(deadline));
        call != VI_SUCCESS)
        return call;
    // A channel this connection made before (another program's session on it) serves.
    if (reply.error != DEVICE_ERR_NONE && reply.error != DEVICE_ERR_CHANNEL_EXISTS)
        return deviceRefused(reply.error, "create_intr_chan");
    return VI_SUCCESS;
}

}  // namespace

ViStatus enableServiceRequests(RpcChannel& channel, Device_Link link, ServiceRequests& state,
                               bool enable, std::weak_ptr<SessionEvents> sink,
                               const Deadline& deadline) {
    if (enable && !state.channelMade) {
        if (const ViStatus made = makeChannel(channel, deadline); made < VI_SUCCESS) return made;
        state.channelMade = true;
    }
    if (enable && state.handle == 0) {
        Interrupts& i = interrupts();
        const std::lock_guard lock(i.mutex);
        state.handle = i.nextHandle++;
        i.sinks.emplace(state.handle, std::move(sink));
    }
    std::array<char, sizeof(std::uint64_t)> handle{};
    std::memcpy(handle.data(), &state.handle, handle.size());
    Device_EnableSrqParms parms{};
    parms.lid = link;
    parms.enable = enable ? TRUE : FALSE;
    parms.handle.handle_len = static_cast<u_int>(handle.size());
    parms.handle.handle_val = handle.data();
    Device_Error reply{};
    const ViStatus call =
        channel.call(device_enable_srq, "device_enable_srq", xdr(xdr_Device_EnableSrqParms), &parms,
                     xdr(xdr_Device_Error), &reply, replyDeadline(deadline));
    if (!enable) forgetServiceRequests(state);
    if (call != VI_SUCCESS) return call;
    if (reply.error != DEVICE_ERR_NONE) return deviceRefused(reply.error, "device_enable_srq");
    return VI_SUCCESS;
}

void forgetServiceRequests(ServiceRequests& state) {
    if (state.handle == 0) return;
    Interrupts& i = interrupts();
    const std::lock_guard lock(i.mutex);
    i.sinks.erase(state.handle);
    state.handle = 0;
}

}  // namespace qvisa::vxi11

// ---- The interrupt channel's one procedure ------------------------------------------

bool_t device_intr_srq_1_svc(Device_SrqParms* parms, void*, svc_req*) {
    using namespace qvisa::vxi11;
    std::uint64_t handle = 0;
    if (parms->handle.handle_len != sizeof handle) return TRUE;  // not one of ours
    std::memcpy(&handle, parms->handle.handle_val, sizeof handle);
    std::shared_ptr<qvisa::SessionEvents> sink;
    {
        Interrupts& i = interrupts();
        const std::lock_guard lock(i.mutex);
        if (const auto found = i.sinks.find(handle); found != i.sinks.end())
            sink = found->second.lock();
    }
    if (!sink) return TRUE;
    try {
        qvisa::EventRecord event;
        event.type = VI_EVENT_SERVICE_REQ;
        sink->raise(event);
    } catch (...) {
        // Out of memory or threads: this request is lost, as a full queue loses one.
    }
    return TRUE;
}

int device_intr_1_freeresult(SVCXPRT*, xdrproc_t free, caddr_t result) {
    xdr_free(free, result);
    return TRUE;
}
