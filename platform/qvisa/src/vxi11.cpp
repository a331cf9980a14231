// The TCPIP INSTR transport: a VXI-11 link (ONC RPC over TCP) to a LAN instrument.
// Reads end at the device's END indicator, never because a reply came back short.
// Every call waits through the operation's one deadline: the device is given the time
// left less a margin, so that its answer at the end of its own timeout is back in time,
// and the reply is awaited until the deadline and no longer.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string>

#include "lan_attributes.h"
#include "cause.h"
#include "intr_channel.h"
#include "registry.h"
#include "rpc_channel.h"
#include "transport.h"
#include "vxi11_net.h"
#include "vxi11_resource.h"
#include "vxi11_rpc.h"

namespace qvisa {
namespace {

using vxi11::RpcChannel;
using vxi11::UniqueFd;

// VXI-11 requires every device to take at least this much in one device_write; used
// when a device states no size.
constexpr std::uint32_t kSmallestRecvSize = 1024;
// destroy_link on close waits no longer than this for the device.
constexpr ViUInt32 kCloseTimeoutMs = 1000;
// What a device's answer at the end of its own timeout is given to come back in: a
// tenth of the time left, at most this.
constexpr ViUInt32 kReplyMarginMs = 1000;
// An exchange asked for at the last moment, or with a timeout of 0, still gets the time
// of a round trip for its reply.
constexpr ViUInt32 kShortestReplyWaitMs = 500;
// A device_read reply carries its data and a few words more.
constexpr std::size_t kReadReplyOverhead = 64;

struct DeviceError {
    Device_ErrorCode error;
    ViStatus status;
    const char* text;
};

// How a device error reads as a VISA status.
constexpr std::array kDeviceErrors{
    DeviceError{DEVICE_ERR_SYNTAX, VI_ERROR_IO, "syntax error"},
    DeviceError{DEVICE_ERR_NOT_ACCESSIBLE, VI_ERROR_RSRC_NFOUND, "device not accessible"},
    DeviceError{DEVICE_ERR_INVALID_LINK, VI_ERROR_CONN_LOST, "invalid link identifier"},
    DeviceError{DEVICE_ERR_PARAMETER, VI_ERROR_INV_PARAMETER, "parameter error"},
    DeviceError{DEVICE_ERR_NO_CHANNEL, VI_ERROR_IO, "channel not established"},
    DeviceError{DEVICE_ERR_NOT_SUPPORTED, VI_ERROR_NSUP_OPER, "operation not supported"},
    DeviceError{DEVICE_ERR_NO_RESOURCES, VI_ERROR_ALLOC, "out of resources"},
    DeviceError{DEVICE_ERR_LOCKED, VI_ERROR_RSRC_LOCKED, "device locked by another link"},
    DeviceError{DEVICE_ERR_NO_LOCK, VI_ERROR_IO, "no lock held by this link"},
    DeviceError{DEVICE_ERR_IO_TIMEOUT, VI_ERROR_TMO, "I/O timeout"},
    DeviceError{DEVICE_ERR_IO, VI_ERROR_IO, "I/O error"},
    DeviceError{DEVICE_ERR_INVALID_ADDRESS, VI_ERROR_RSRC_NFOUND, "invalid address"},
    DeviceError{DEVICE_ERR_ABORT, VI_ERROR_ABORT, "abort"},
    DeviceError{DEVICE_ERR_CHANNEL_EXISTS, VI_ERROR_IO, "channel already established"},
};

// The status of a device's error answer to `call`, with the device's words as cause.
ViStatus deviceFailure(Device_ErrorCode error, std::string_view call,
                       ViStatus status = VI_SUCCESS) {
    const auto* found = std::find_if(kDeviceErrors.begin(), kDeviceErrors.end(),
                                     [error](const DeviceError& d) { return d.error == error; });
    const std::string text = found == kDeviceErrors.end() ? "unknown error" : found->text;
    if (status == VI_SUCCESS)
        status = found == kDeviceErrors.end() ? ViStatus{VI_ERROR_IO} : found->status;
    return failWith(status, "the device answered " + std::string(call) + " with error " +
                                std::to_string(error) + " (" + text + ")");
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

template <typename F>
xdrproc_t xdr(F f) {
    return reinterpret_cast<xdrproc_t>(f);
}

// What the device is given to wait on the caller's behalf (io_timeout, lock_timeout):
// the time left less its margin, never below the shortest a device is given.
ViUInt32 deviceShare(const Deadline& deadline) {
    const ViUInt32 left = deadline.millisecondsLeft();
    if (left == VI_TMO_INFINITE) return left;
    return std::max(left - std::min(left / 10, kReplyMarginMs),
                    Deadline::kShortestDeviceTimeoutMs);
}

// Until when the reply of a call is awaited: the operation's deadline, or a round trip
// from now when less is left.
Deadline replyDeadline(const Deadline& deadline) {
    if (deadline.millisecondsLeft() >= kShortestReplyWaitMs) return deadline;
    return Deadline::after(kShortestReplyWaitMs, deadline.wakeup());
}

class Vxi11Transport final : public Transport {
public:
    // `address` is the resource the link was opened for, for its attributes.
    Vxi11Transport(RpcChannel channel, Device_Link link, std::uint32_t maxRecvSize,
                   const SessionAttributes& attributes, vxi11::LanAddress address)
        : channel_(std::move(channel)),
          link_(link),
          maxRecvSize_(maxRecvSize == 0 ? kSmallestRecvSize : maxRecvSize),
          attributes_(attributes),
          address_(std::move(address)) {}

    ~Vxi11Transport() override {
        vxi11::forgetServiceRequests(srq_);
        // A device still busy with a call that gave up would hold destroy_link back;
        // closing the connection ends the link as well.
        if (lost_ || channel_.interrupted()) return;
        Device_Link link = link_;
        Device_Error reply{};
        channel_.call(destroy_link, "destroy_link", xdr(xdr_Device_Link), &link,
                      xdr(xdr_Device_Error), &reply, Deadline::after(kCloseTimeoutMs));
    }

    ViUInt16 interfaceType() const override { return VI_INTF_TCPIP; }

    // Termination settings are read from the session's attributes at each read.
    ViStatus configure(const SessionAttributes&) override { return VI_SUCCESS; }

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
        if (lost_) return linkLost();
        if (bytes.empty() && !end) return VI_SUCCESS;
        do {
            const std::size_t chunk = std::min<std::size_t>(bytes.size() - sent, maxRecvSize_);
            const bool last = sent + chunk == bytes.size();
            Device_WriteParms parms{};
            parms.lid = link_;
            parms.io_timeout = deviceShare(deadline);
            parms.lock_timeout = 0;
            parms.flags = last && end ? DEVICE_FLAG_END : 0;
            parms.data.data_len = static_cast<u_int>(chunk);
            // XDR only reads from it while encoding.
            parms.data.data_val =
                const_cast<char*>(reinterpret_cast<const char*>(bytes.data() + sent));
            Device_WriteResp reply{};
            if (const ViStatus call =
                    track(channel_.call(device_write, "device_write", xdr(xdr_Device_WriteParms),
                                        &parms, xdr(xdr_Device_WriteResp), &reply,
                                        replyDeadline(deadline)));
                call != VI_SUCCESS)
                return call;
            if (reply.size > chunk)
                return failWith(VI_ERROR_IO,
                                "the device claims to have taken more bytes than "
                                "it was sent");
            sent += reply.size;
            // A device that gave up within its share of the time is asked again for the
            // rest of it.
            const bool retry = reply.error == DEVICE_ERR_IO_TIMEOUT && !deadline.passed();
            if (reply.error != DEVICE_ERR_NONE && !retry)
                return deviceFailure(reply.error, "device_write");
            if (reply.size < chunk && deadline.passed())
                return failWith(VI_ERROR_TMO, "the device took " + std::to_string(sent) + " of " +
                                                  std::to_string(bytes.size()) +
                                                  " bytes before the timeout");
        } while (sent < bytes.size());
        return VI_SUCCESS;
    }

    // Asks for all the room the caller has: maxRecvSize limits device_write only.
    ReadResult read(std::span<std::byte> out, const Deadline& deadline) override {
        const std::lock_guard lock(mutex_);
        if (lost_) return {0, false, linkLost()};
        if (out.empty()) return {};
        for (;;) {
            Device_ReadParms parms{};
            parms.lid = link_;
            parms.requestSize = static_cast<u_long>(std::min<std::size_t>(out.size(), 0xFFFFFFFFu));
            parms.io_timeout = deviceShare(deadline);
            parms.lock_timeout = 0;
            parms.flags = attributes_.termCharEnabled ? DEVICE_FLAG_TERMCHRSET : 0;
            parms.termChar = static_cast<char>(attributes_.termChar);
            ReadReply reply{out.first(parms.requestSize)};
            const ViStatus call = track(channel_.call(
                device_read, "device_read", xdr(xdr_Device_ReadParms), &parms, xdr(decodeReadReply),
                &reply, replyDeadline(deadline), parms.requestSize + kReadReplyOverhead));
            if (reply.oversized) {
                return {0, false,
                        failWith(VI_ERROR_IO, "the device sent " + std::to_string(reply.length) +
                                                  " bytes to a device_read of " +
                                                  std::to_string(parms.requestSize))};
            }
            if (call != VI_SUCCESS) return {0, false, call};
            if (reply.error != DEVICE_ERR_NONE) {
                // A device that timed out may still hand over what it had. One that gave
                // up within its share of the time is asked again for the rest of it.
                const bool counted = reply.error == DEVICE_ERR_IO_TIMEOUT;
                if (counted && !deadline.passed()) {
                    if (reply.length > 0) return {reply.length, false, VI_SUCCESS};
                    continue;
                }
                return {counted ? reply.length : 0, false,
                        deviceFailure(reply.error, "device_read")};
            }
            const bool ended = (reply.reason & DEVICE_REASON_END) != 0;
            if (reply.length > 0 || ended) return {reply.length, ended, VI_SUCCESS};
            if (deadline.passed())
                return {0, false, failWith(VI_ERROR_TMO, "no reply from the device in time")};
        }
    }

    ViStatus clear(const Deadline& deadline) override {
        Device_Error reply{};
        return generic(device_clear, "device_clear", xdr(xdr_Device_Error), reply, deadline);
    }

    // device_lock, waiting in the device until the deadline for another link's lock.
    ViStatus lockDevice(const Deadline& deadline) override {
        const std::lock_guard lock(mutex_);
        if (lost_) return linkLost();
        const ViUInt32 wait = deadline.millisecondsLeft() > 0 ? deviceShare(deadline) : 0;
        Device_LockParms parms{link_, wait > 0 ? DEVICE_FLAG_WAITLOCK : 0, wait};
        Device_Error reply{};
        if (const ViStatus call = track(channel_.call(
                device_lock, "device_lock", xdr(xdr_Device_LockParms), &parms,
                xdr(xdr_Device_Error), &reply, replyDeadline(deadline)));
            call != VI_SUCCESS)
            return call;
        // Another link (another program) kept it for the whole wait.
        if (reply.error == DEVICE_ERR_LOCKED)
            return deviceFailure(reply.error, "device_lock", VI_ERROR_TMO);
        return reply.error == DEVICE_ERR_NONE ? ViStatus{VI_SUCCESS}
                                              : deviceFailure(reply.error, "device_lock");
    }

    ViStatus unlockDevice(const Deadline& deadline) override {
        const std::lock_guard lock(mutex_);
        if (lost_) return linkLost();
        Device_Link link = link_;
        Device_Error reply{};
        if (const ViStatus call = track(channel_.call(
                device_unlock, "device_unlock", xdr(xdr_Device_Link), &link, xdr(xdr_Device_Error),
                &reply, replyDeadline(deadline)));
            call != VI_SUCCESS)
            return call;
        if (reply.error == DEVICE_ERR_NO_LOCK)
            return deviceFailure(reply.error, "device_unlock", VI_ERROR_SESN_NLOCKED);
        return reply.error == DEVICE_ERR_NONE ? ViStatus{VI_SUCCESS}
                                              : deviceFailure(reply.error, "device_unlock");
    }

    ViStatus readStatusByte(ViUInt16& stb, const Deadline& deadline) override {
        Device_ReadStbResp reply{};
        const ViStatus status = generic(device_readstb, "device_readstb",
                                        xdr(xdr_Device_ReadStbResp), reply, deadline);
        if (status == VI_SUCCESS) stb = reply.stb;
        return status;
    }

    ViStatus trigger(const Deadline& deadline) override {
        Device_Error reply{};
        return generic(device_trigger, "device_trigger", xdr(xdr_Device_Error), reply, deadline);
    }

    ViStatus setRemote(bool remote, const Deadline& deadline) override {
        Device_Error reply{};
        return remote ? generic(device_remote, "device_remote", xdr(xdr_Device_Error), reply,
                                deadline)
                      : generic(device_local, "device_local", xdr(xdr_Device_Error), reply,
                                deadline);
    }

    bool carriesServiceRequests() const override { return true; }

    ViStatus enableServiceRequests(bool enable, std::weak_ptr<SessionEvents> sink,
                                   const Deadline& deadline) override {
        const std::lock_guard lock(mutex_);
        if (lost_) return linkLost();
        return track(
            vxi11::enableServiceRequests(channel_, link_, srq_, enable, std::move(sink), deadline));
    }

    ViStatus linkAttribute(ViAttr id, ViAttrState&, std::string& text) const override {
        if (id == VI_ATTR_TCPIP_DEVICE_NAME) {
            text = address_.device;
            return VI_SUCCESS;
        }
        return lanAttribute(id, channel_.fd(), address_.host, text);
    }

private:
    // One of the calls that take the link and timeouts (Device_GenericParms) and answer
    // with an error code first: the device gets its share of the time left.
    template <typename Reply>
    ViStatus generic(rpcproc_t procedure, std::string_view name, xdrproc_t decode, Reply& reply,
                     const Deadline& deadline) {
        const std::lock_guard lock(mutex_);
        if (lost_) return linkLost();
        Device_GenericParms parms{link_, 0, 0, deviceShare(deadline)};
        if (const ViStatus call =
                track(channel_.call(procedure, name, xdr(xdr_Device_GenericParms), &parms, decode,
                                    &reply, replyDeadline(deadline)));
            call != VI_SUCCESS)
            return call;
        return reply.error == DEVICE_ERR_NONE ? VI_SUCCESS : deviceFailure(reply.error, name);
    }

    // A link whose connection is gone stays gone: later calls fail at once.
    ViStatus track(ViStatus status) {
        if (status == VI_ERROR_CONN_LOST) lost_ = true;
        return status;
    }
    static ViStatus linkLost() {
        return failWith(VI_ERROR_CONN_LOST, "the link to the instrument was lost earlier");
    }

    std::mutex mutex_;
    RpcChannel channel_;
    Device_Link link_;
    std::uint32_t maxRecvSize_;
    const SessionAttributes& attributes_;
    bool lost_ = false;
    vxi11::LanAddress address_;
    vxi11::ServiceRequests srq_;
};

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
    RpcChannel channel(std::move(socket), DEVICE_CORE, DEVICE_CORE_VERSION);

    Create_LinkParms parms{};
    parms.clientId = static_cast<long>(getpid());
    parms.lockDevice = FALSE;
    parms.lock_timeout = 0;
    parms.device = address.device.data();
    Create_LinkResp reply{};
    if (const ViStatus status = channel.call(create_link, "create_link", xdr(xdr_Create_LinkParms),
                                             &parms, xdr(xdr_Create_LinkResp), &reply, deadline);
        status < VI_SUCCESS) {
        if (status == VI_ERROR_TMO || status == VI_ERROR_ABORT) return status;
        // Something answers on the port, but not as a VXI-11 instrument.
        return failWith(VI_ERROR_RSRC_NFOUND,
                        address.host + ":" + std::to_string(port) +
                            " does not answer as a VXI-11 instrument: " + lastCause());
    }
    if (reply.error == DEVICE_ERR_NO_RESOURCES)  // out of links: busy, not out of memory
        return deviceFailure(reply.error, "create_link", VI_ERROR_RSRC_BUSY);
    if (reply.error != DEVICE_ERR_NONE) return deviceFailure(reply.error, "create_link");
    out = std::make_unique<Vxi11Transport>(std::move(channel), reply.lid,
                                           static_cast<std::uint32_t>(reply.maxRecvSize), initial,
                                           std::move(address));
    return VI_SUCCESS;
}

}  // namespace

void registerVxi11Transport() {
    registerTransport("TCPIP", &openVxi11);
}

}  // namespace qvisa
