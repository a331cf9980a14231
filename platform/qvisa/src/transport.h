// The seam between the session core and the transports. The core owns sessions,
// attributes, the read state machine and formatted I/O; a transport only moves bytes
// over one kind of link. Transports are chosen by the resource string's prefix.
#ifndef QVISA_TRANSPORT_H
#define QVISA_TRANSPORT_H

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cause.h"
#include "deadline.h"
#include "visa.h"

namespace qvisa {

class SessionEvents;

// The attributes a transport may need to configure its link.
struct SessionAttributes {
    ViUInt32 baud = 9600;
    ViUInt16 dataBits = 8;
    ViUInt16 stopBits = VI_ASRL_STOP_ONE;
    ViUInt16 parity = VI_ASRL_PAR_NONE;
    ViUInt16 flowControl = VI_ASRL_FLOW_NONE;
    ViUInt16 endIn = VI_ASRL_END_TERMCHAR;
    ViUInt16 endOut = VI_ASRL_END_NONE;
    ViUInt8 termChar = '\n';
    bool termCharEnabled = false;
    bool sendEnd = true;
    bool suppressEnd = false;
    ViUInt32 timeoutMs = 2000;
};

struct ReadResult {
    std::size_t count = 0;         // bytes placed at the start of the buffer
    bool end = false;              // the last byte placed ends a message (END indicator). A serial
                                   // link has none: the core itself ends a read at the
                                   // termination character when END_IN says so, scanning every
                                   // byte, so the serial transport always reports false.
    ViStatus status = VI_SUCCESS;  // VI_ERROR_TMO when the deadline passed with nothing
                                   // more, VI_ERROR_CONN_LOST, VI_ERROR_IO, ...
};

// Every failure a transport returns has its cause recorded (failWith, cause.h). A
// deadline that is woken (the session is being closed) ends the operation at once with
// closedDuringOperation()'s status.
class Transport {
public:
    virtual ~Transport() = default;
    virtual ViUInt16 interfaceType() const = 0;  // VI_INTF_ASRL, VI_INTF_TCPIP, ...
    // Whether setting `attribute` changes the link itself (a serial line's baud rate),
    // so that configure() must follow. The others (timeout, termination, END handling)
    // belong to the session alone: the transport reads them from the session's
    // attributes when it needs them, and a link that has gone does not refuse them.
    virtual bool configures(ViAttr attribute) const {
        (void)attribute;
        return false;
    }
    // Called after open and after every change of an attribute that configures().
    virtual ViStatus configure(const SessionAttributes& attributes) = 0;
    // Sends all the bytes before the deadline; `end` marks the last chunk of a message.
    virtual ViStatus write(std::span<const std::byte> bytes, bool end,
                           const Deadline& deadline) = 0;
    // Reads what is available (at least one byte, or waits until the deadline), up to
    // out.size() bytes. It never places more than out.size() bytes.
    virtual ReadResult read(std::span<std::byte> out, const Deadline& deadline) = 0;
    // Device clear: discard what is pending on the link.
    virtual ViStatus clear(const Deadline& deadline) = 0;

    // Optional. Like write(), and tells how many bytes went out, also when it fails (a
    // timeout half-way through a long block). The default reports all or nothing.
    virtual ViStatus writeCounted(std::span<const std::byte> bytes, bool end,
                                  const Deadline& deadline, std::size_t& sent) {
        const ViStatus status = write(bytes, end, deadline);
        sent = status < VI_SUCCESS ? 0 : bytes.size();
        return status;
    }
    // Optional. Bytes received and not yet read (VI_ATTR_ASRL_AVAIL_NUM on a serial line).
    virtual std::size_t bytesAvailable() const { return 0; }
    // Optional. Drops what the link has received and nobody has read yet, without waiting
    // for more (viFlush with VI_IO_IN_BUF_DISCARD). A link that receives only what it
    // asks for, such as VXI-11, holds nothing of the kind.
    virtual void discardInput() {}

    // Optional. An exclusive lock that the device itself keeps (VXI-11 device_lock), so
    // that links of other programs are held off too; waits for it until the deadline.
    // qvisa keeps its own sessions' locks above the transports; by default that is all
    // there is.
    virtual ViStatus lockDevice(const Deadline& deadline) {
        (void)deadline;
        return VI_SUCCESS;
    }
    virtual ViStatus unlockDevice(const Deadline& deadline) {
        (void)deadline;
        return VI_SUCCESS;
    }

    // Optional operations of links that carry them (VXI-11: device_readstb,
    // device_trigger, device_remote and device_local); a link without them says so.
    virtual ViStatus readStatusByte(ViUInt16& /*stb*/, const Deadline&) {
        return failWith(VI_ERROR_NSUP_OPER, "this kind of link carries no status byte");
    }
    virtual ViStatus trigger(const Deadline&) {
        return failWith(VI_ERROR_NSUP_OPER, "this kind of link carries no device trigger");
    }
    virtual ViStatus setRemote(bool /*remote*/, const Deadline&) {
        return failWith(VI_ERROR_NSUP_OPER, "this kind of link has no remote or local state");
    }

    // Optional. Service requests of the device (VXI-11: the interrupt channel): once
    // enabled, each one the device sends is raised as VI_EVENT_SERVICE_REQ on `sink`,
    // from a thread of qvisa's; a link without them says so.
    virtual bool carriesServiceRequests() const { return false; }
    // By value: a link that carries them keeps the sink.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual ViStatus enableServiceRequests(bool /*enable*/, std::weak_ptr<SessionEvents> /*sink*/,
                                           const Deadline&) {
        return failWith(VI_ERROR_NSUP_OPER, "this kind of link carries no service requests");
    }

    // Optional. Attributes of the link itself (VI_ATTR_TCPIP_...), which only the
    // transport knows: VI_ERROR_NSUP_ATTR for one this link does not have. A number goes
    // to `number`, a text to `text` (the core knows each attribute's width).
    virtual ViStatus linkAttribute(ViAttr, ViAttrState& /*number*/, std::string& /*text*/) const {
        return VI_ERROR_NSUP_ATTR;
    }
    virtual ViStatus setLinkAttribute(ViAttr, ViAttrState) { return VI_ERROR_NSUP_ATTR; }
};

// Opens a transport for the resource name, or returns the VISA status of the failure
// (VI_ERROR_RSRC_NFOUND, VI_ERROR_INV_RSRC_NAME, ...) with its cause recorded.
// Registered per prefix. `initial` is the new session's own attributes: they outlive
// the transport, so it may keep a reference and read the current values during an
// operation (the session's operation lock is held then).
using TransportFactory = ViStatus (*)(std::string_view resource, const SessionAttributes& initial,
                                      std::unique_ptr<Transport>& out);

// Adds a transport for resources that start with `prefix` (compared without regard to
// case, e.g. "ASRL", "TCPIP", "LOOP"). Each transport has a register function that the
// registry calls on first use (registry.h), never a static initialiser: a static
// library drops an object file that nothing refers to, and its transport with it.
// The longest matching prefix wins; registering a prefix again replaces its factory.
// The core opens the transport, then calls configure() with the session's attributes
// before the session is handed out.
void registerTransport(std::string_view prefix, TransportFactory factory);
// The same for one resource class only ("TCPIP" and "SOCKET" for
// "TCPIP::host::5025::SOCKET"): it wins over a factory for the prefix's every class.
void registerTransport(std::string_view prefix, std::string_view resourceClass,
                       TransportFactory factory);

}  // namespace qvisa

#endif  // QVISA_TRANSPORT_H
