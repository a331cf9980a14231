// The TCPIP INSTR transport: a VXI-11 link (ONC RPC over TCP) to a LAN instrument.
// Reads end at the device's END indicator, never because a reply came back short.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "lan_attributes.h"
#include "registry.h"
#include "transport.h"
#include "vxi11_net.h"
#include "vxi11_resource.h"
#include "vxi11_rpc.h"

namespace qvisa {
namespace {

using vxi11::RpcClient;
using vxi11::SigpipeBlock;
using vxi11::UniqueFd;

// VXI-11 requires every device to take at least this much in one device_write; used
// when a device states no size.
constexpr std::uint32_t kSmallestRecvSize = 1024;
// destroy_link on close waits no longer than this for the device.
constexpr std::uint32_t kCloseTimeoutMs = 1000;

struct DeviceStatus {
    Device_ErrorCode error;
    ViStatus status;
};

// How a device error reads as a VISA status.
constexpr std::array kDeviceStatuses{
    DeviceStatus{DEVICE_ERR_SYNTAX, VI_ERROR_IO},
    DeviceStatus{DEVICE_ERR_NOT_ACCESSIBLE, VI_ERROR_RSRC_NFOUND},
    DeviceStatus{DEVICE_ERR_INVALID_LINK, VI_ERROR_CONN_LOST},
    DeviceStatus{DEVICE_ERR_PARAMETER, VI_ERROR_INV_PARAMETER},
    DeviceStatus{DEVICE_ERR_NO_CHANNEL, VI_ERROR_IO},
    DeviceStatus{DEVICE_ERR_NOT_SUPPORTED, VI_ERROR_NSUP_OPER},
    DeviceStatus{DEVICE_ERR_NO_RESOURCES, VI_ERROR_ALLOC},
    DeviceStatus{DEVICE_ERR_LOCKED, VI_ERROR_RSRC_LOCKED},
    DeviceStatus{DEVICE_ERR_NO_LOCK, VI_ERROR_IO},
    DeviceStatus{DEVICE_ERR_IO_TIMEOUT, VI_ERROR_TMO},
    DeviceStatus{DEVICE_ERR_IO, VI_ERROR_IO},
    DeviceStatus{DEVICE_ERR_INVALID_ADDRESS, VI_ERROR_RSRC_NFOUND},
    DeviceStatus{DEVICE_ERR_ABORT, VI_ERROR_ABORT},
    DeviceStatus{DEVICE_ERR_CHANNEL_EXISTS, VI_ERROR_IO},
};

ViStatus statusOfDevice(Device_ErrorCode error) {
    if (error == DEVICE_ERR_NONE) return VI_SUCCESS;
    const auto* found = std::find_if(kDeviceStatuses.begin(), kDeviceStatuses.end(),
                                     [error](const DeviceStatus& d) { return d.error == error; });
    return found == kDeviceStatuses.end() ? VI_ERROR_IO : found->status;
}

// A call that went wrong below the device: the link itself.
ViStatus statusOfCall(clnt_stat status) {
    switch (status) {
        case RPC_SUCCESS:
            return VI_SUCCESS;
        case RPC_TIMEDOUT:
            return VI_ERROR_TMO;
        case RPC_CANTSEND:
        case RPC_CANTRECV:
            return VI_ERROR_CONN_LOST;
        default:
            return VI_ERROR_IO;
    }
}

// The reply of device_read, decoded straight into the caller's buffer once its length
// has been checked against what was asked: a device that sends more is refused before
// a byte is copied.
struct ReadReply {
    std::span<std::byte> into;  // at most requestSize bytes
    Device_ErrorCode error = 0;
    long reason = 0;
    u_int length = 0;
    bool oversized = false;
};

extern "C" bool_t decodeReadReply(XDR* xdrs, ReadReply* reply) {
    if (!xdr_Device_ErrorCode(xdrs, &reply->error) || !xdr_long(xdrs, &reply->reason) ||
        !xdr_u_int(xdrs, &reply->length)) {
        return FALSE;
    }
    if (reply->length > reply->into.size()) {
        reply->oversized = true;
        return FALSE;
    }
    return xdr_opaque(xdrs, reinterpret_cast<char*>(reply->into.data()), reply->length);
}

class Vxi11Transport final : public Transport {
public:
    Vxi11Transport(UniqueFd socket, RpcClient client, Device_Link link, std::uint32_t maxRecvSize,
                   const SessionAttributes& attributes)
        : socket_(std::move(socket)),
          client_(std::move(client)),
          link_(link),
          maxRecvSize_(maxRecvSize == 0 ? kSmallestRecvSize : maxRecvSize),
          attributes_(attributes) {}

    ~Vxi11Transport() override {
        if (!lost_) {
            Device_Link link = link_;
            Device_Error reply{};
            vxi11::setCallTimeout(client_.get(), kCloseTimeoutMs);
            const SigpipeBlock quiet;
            destroy_link_1(&link, &reply, client_.get());
        }
        client_.reset();  // before the socket it uses is closed
    }

    ViUInt16 interfaceType() const override { return VI_INTF_TCPIP; }

    ViStatus configure(const SessionAttributes& attributes) override {
        const std::lock_guard lock(mutex_);
        attributes_ = attributes;
        return VI_SUCCESS;
    }

    ViStatus write(std::span<const std::byte> bytes, bool end, const Deadline& deadline) override {
        std::size_t sent = 0;
        return writeCounted(bytes, end, deadline, sent);
    }

    // Splits the message into device_writes of at most maxRecvSize bytes, END on the
    // last; a device may take less than a whole chunk, and the rest goes again.
    ViStatus writeCounted(std::span<const std::byte> bytes, bool end, const Deadline& deadline,
                          std::size_t& sent) override {
        sent = 0;
        const std::lock_guard lock(mutex_);
        if (lost_) return VI_ERROR_CONN_LOST;
        if (bytes.empty() && !end) return VI_SUCCESS;
        do {
            const std::size_t chunk = std::min<std::size_t>(bytes.size() - sent, maxRecvSize_);
            const bool last = sent + chunk == bytes.size();
            const std::uint32_t ioTimeout = deadline.millisecondsLeft();
            Device_WriteParms parms{};
            parms.lid = link_;
            parms.io_timeout = ioTimeout;
            parms.lock_timeout = 0;
            parms.flags = last && end ? DEVICE_FLAG_END : 0;
            parms.data.data_len = static_cast<u_int>(chunk);
            // XDR only reads from it while encoding.
            parms.data.data_val =
                const_cast<char*>(reinterpret_cast<const char*>(bytes.data() + sent));
            Device_WriteResp reply{};
            const ViStatus call = track(callWithin(
                ioTimeout, [&] { return device_write_1(&parms, &reply, client_.get()); }));
            if (call != VI_SUCCESS) return call;
            if (reply.size > chunk) return VI_ERROR_IO;
            sent += reply.size;
            if (reply.error != DEVICE_ERR_NONE) return statusOfDevice(reply.error);
            if (reply.size < chunk && ioTimeout == 0) return VI_ERROR_TMO;
        } while (sent < bytes.size());
        return VI_SUCCESS;
    }

    ReadResult read(std::span<std::byte> out, const Deadline& deadline) override {
        const std::lock_guard lock(mutex_);
        if (lost_) return {0, false, VI_ERROR_CONN_LOST};
        if (out.empty()) return {};
        for (;;) {
            const std::uint32_t ioTimeout = deadline.millisecondsLeft();
            Device_ReadParms parms{};
            parms.lid = link_;
            parms.requestSize = std::min<std::size_t>(out.size(), maxRecvSize_);
            parms.io_timeout = ioTimeout;
            parms.lock_timeout = 0;
            parms.flags = attributes_.termCharEnabled ? DEVICE_FLAG_TERMCHRSET : 0;
            parms.termChar = static_cast<char>(attributes_.termChar);
            ReadReply reply{out.first(parms.requestSize)};
            const ViStatus call = track(callWithin(ioTimeout, [&] {
                return clnt_call(
                    client_.get(), device_read, reinterpret_cast<xdrproc_t>(xdr_Device_ReadParms),
                    reinterpret_cast<caddr_t>(&parms), reinterpret_cast<xdrproc_t>(decodeReadReply),
                    reinterpret_cast<caddr_t>(&reply), kUnusedTimeout);
            }));
            if (reply.oversized) return {0, false, VI_ERROR_IO};
            if (call != VI_SUCCESS) return {0, false, call};
            if (reply.error != DEVICE_ERR_NONE) {
                // A device that timed out may still hand over what it had.
                const bool counted = reply.error == DEVICE_ERR_IO_TIMEOUT;
                return {counted ? reply.length : 0, false, statusOfDevice(reply.error)};
            }
            const bool ended = (reply.reason & DEVICE_REASON_END) != 0;
            if (reply.length > 0 || ended) return {reply.length, ended, VI_SUCCESS};
            if (ioTimeout == 0) return {0, false, VI_ERROR_TMO};
        }
    }

    ViStatus clear(const Deadline&) override {
        const std::lock_guard lock(mutex_);
        if (lost_) return VI_ERROR_CONN_LOST;
        Device_GenericParms parms{link_, 0, 0, attributes_.timeoutMs};
        Device_Error reply{};
        const ViStatus call = track(callWithin(
            attributes_.timeoutMs, [&] { return device_clear_1(&parms, &reply, client_.get()); }));
        return call != VI_SUCCESS ? call : statusOfDevice(reply.error);
    }

    // device_lock, waiting in the device until the deadline for another link's lock.
    ViStatus lockDevice(const Deadline& deadline) override {
        const std::lock_guard lock(mutex_);
        if (lost_) return VI_ERROR_CONN_LOST;
        const ViUInt32 wait = deadline.millisecondsLeft();
        Device_LockParms parms{link_, wait > 0 ? DEVICE_FLAG_WAITLOCK : 0, wait};
        Device_Error reply{};
        const ViStatus call =
            track(callWithin(wait, [&] { return device_lock_1(&parms, &reply, client_.get()); }));
        if (call != VI_SUCCESS) return call;
        // Another link (another program) kept it for the whole wait.
        if (reply.error == DEVICE_ERR_LOCKED) return VI_ERROR_TMO;
        return statusOfDevice(reply.error);
    }

    ViStatus unlockDevice() override {
        const std::lock_guard lock(mutex_);
        if (lost_) return VI_ERROR_CONN_LOST;
        Device_Link link = link_;
        Device_Error reply{};
        const ViStatus call = track(callWithin(
            attributes_.timeoutMs, [&] { return device_unlock_1(&link, &reply, client_.get()); }));
        if (call != VI_SUCCESS) return call;
        if (reply.error == DEVICE_ERR_NO_LOCK) return VI_ERROR_SESN_NLOCKED;
        return statusOfDevice(reply.error);
    }

    ViStatus readStatusByte(ViUInt16& stb, const Deadline& deadline) override {
        Device_ReadStbResp reply{};
        const ViStatus status = generic(deadline, reply, &device_readstb_1);
        if (status == VI_SUCCESS) stb = reply.stb;
        return status;
    }

    ViStatus trigger(const Deadline& deadline) override {
        Device_Error reply{};
        return generic(deadline, reply, &device_trigger_1);
    }

    ViStatus setRemote(bool remote, const Deadline& deadline) override {
        Device_Error reply{};
        return generic(deadline, reply, remote ? &device_remote_1 : &device_local_1);
    }

    // The resource this link was opened for, for its attributes.
    void describe(vxi11::LanAddress address) { address_ = std::move(address); }

    ViStatus linkAttribute(ViAttr id, ViAttrState&, std::string& text) const override {
        if (id == VI_ATTR_TCPIP_DEVICE_NAME) {
            text = address_.device;
            return VI_SUCCESS;
        }
        return lanAttribute(id, socket_.get(), address_.host, text);
    }

private:
    // One of the calls that take a link and timeouts and answer with an error code.
    template <typename Reply>
    ViStatus generic(const Deadline& deadline, Reply& reply,
                     enum clnt_stat (*call)(Device_GenericParms*, Reply*, CLIENT*)) {
        const std::lock_guard lock(mutex_);
        if (lost_) return VI_ERROR_CONN_LOST;
        const std::uint32_t ioTimeout = deadline.deviceTimeout();
        Device_GenericParms parms{link_, 0, 0, ioTimeout};
        const ViStatus status =
            track(callWithin(ioTimeout, [&] { return call(&parms, &reply, client_.get()); }));
        return status != VI_SUCCESS ? status : statusOfDevice(reply.error);
    }

    // clnt_call's own timeout is overridden by the one set with CLSET_TIMEOUT.
    static constexpr timeval kUnusedTimeout{25, 0};

    template <typename Call>
    ViStatus callWithin(std::uint32_t ioTimeoutMs, Call call) {
        vxi11::setCallTimeout(client_.get(), ioTimeoutMs);
        const SigpipeBlock quiet;
        return statusOfCall(call());
    }

    // A link whose connection is gone stays gone: later calls fail at once.
    ViStatus track(ViStatus status) {
        if (status == VI_ERROR_CONN_LOST) lost_ = true;
        return status;
    }

    std::mutex mutex_;
    UniqueFd socket_;
    RpcClient client_;
    Device_Link link_;
    std::uint32_t maxRecvSize_;
    SessionAttributes attributes_;
    bool lost_ = false;
    vxi11::LanAddress address_;
};

ViStatus createLinkStatus(Device_ErrorCode error) {
    // Out of links: the device is busy rather than out of memory.
    return error == DEVICE_ERR_NO_RESOURCES ? VI_ERROR_RSRC_BUSY : statusOfDevice(error);
}

ViStatus openVxi11(std::string_view resource, const SessionAttributes& initial,
                   std::unique_ptr<Transport>& out) {
    vxi11::LanAddress address;
    if (const ViStatus parsed = vxi11::parseResource(resource, address); parsed != VI_SUCCESS) {
        return parsed;
    }
    const Deadline deadline = Deadline::after(initial.timeoutMs);
    std::uint16_t port = address.port;
    if (port == 0) {
        if (const ViStatus asked = vxi11::askPortmapper(address.host, deadline, port);
            asked != VI_SUCCESS) {
            return asked;
        }
    }
    UniqueFd socket;
    if (const ViStatus connected = vxi11::connectTo(address.host, port, deadline, socket);
        connected != VI_SUCCESS) {
        return connected;
    }
    RpcClient client = vxi11::makeClient(socket.get(), DEVICE_CORE, DEVICE_CORE_VERSION);
    if (!client) return VI_ERROR_RSRC_NFOUND;

    Create_LinkParms parms{};
    parms.clientId = static_cast<long>(getpid());
    parms.lockDevice = FALSE;
    parms.lock_timeout = 0;
    parms.device = address.device.data();
    Create_LinkResp reply{};
    vxi11::setCallTimeout(client.get(), initial.timeoutMs);
    clnt_stat status{};
    {
        const SigpipeBlock quiet;
        status = create_link_1(&parms, &reply, client.get());
    }
    if (status == RPC_TIMEDOUT) return VI_ERROR_TMO;
    if (status != RPC_SUCCESS) return VI_ERROR_RSRC_NFOUND;  // not a VXI-11 server
    if (reply.error != DEVICE_ERR_NONE) return createLinkStatus(reply.error);
    auto transport =
        std::make_unique<Vxi11Transport>(std::move(socket), std::move(client), reply.lid,
                                         static_cast<std::uint32_t>(reply.maxRecvSize), initial);
    transport->describe(std::move(address));
    out = std::move(transport);
    return VI_SUCCESS;
}

}  // namespace

void registerVxi11Transport() {
    registerTransport("TCPIP", &openVxi11);
}

}  // namespace qvisa
