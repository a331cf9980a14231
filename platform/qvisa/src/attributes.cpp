// viSetAttribute and viGetAttribute. Each attribute has a natural width, which is what
// viGetAttribute writes, and a place: every session, instrument sessions, serial
// sessions only, or sessions whose link has it (VI_ATTR_TCPIP_..., kept by the
// transport); VI_ERROR_NSUP_ATTR elsewhere.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "resource_name.h"
#include "boundary.h"
#include "cause.h"
#include "events.h"
#include "session.h"
#include "trace.h"
#include "visa.h"

namespace qvisa {

namespace {

enum class Width { U8, U16, U32, Boolean, Session, U64, String };
enum class Scope { Any, Instrument, Serial, Link };

struct AttributeInfo {
    ViAttr id;
    Width width;
    Scope scope;
    bool readOnly;
};

constexpr std::array attributeTable = {
    AttributeInfo{VI_ATTR_RSRC_CLASS, Width::String, Scope::Instrument, true},
    AttributeInfo{VI_ATTR_RSRC_NAME, Width::String, Scope::Instrument, true},
    AttributeInfo{VI_ATTR_RSRC_LOCK_STATE, Width::U32, Scope::Instrument, true},
    AttributeInfo{VI_ATTR_USER_DATA_32, Width::U32, Scope::Any, false},
    AttributeInfo{VI_ATTR_USER_DATA_64, Width::U64, Scope::Any, false},
    AttributeInfo{VI_ATTR_RM_SESSION, Width::Session, Scope::Any, true},
    AttributeInfo{VI_ATTR_INTF_TYPE, Width::U16, Scope::Instrument, true},
    AttributeInfo{VI_ATTR_INTF_NUM, Width::U16, Scope::Instrument, true},
    AttributeInfo{VI_ATTR_TMO_VALUE, Width::U32, Scope::Instrument, false},
    AttributeInfo{VI_ATTR_TERMCHAR, Width::U8, Scope::Instrument, false},
    AttributeInfo{VI_ATTR_TERMCHAR_EN, Width::Boolean, Scope::Instrument, false},
    AttributeInfo{VI_ATTR_SEND_END_EN, Width::Boolean, Scope::Instrument, false},
    AttributeInfo{VI_ATTR_SUPPRESS_END_EN, Width::Boolean, Scope::Instrument, false},
    AttributeInfo{VI_ATTR_RD_BUF_OPER_MODE, Width::U16, Scope::Instrument, false},
    AttributeInfo{VI_ATTR_WR_BUF_OPER_MODE, Width::U16, Scope::Instrument, false},
    AttributeInfo{VI_ATTR_RD_BUF_SIZE, Width::U32, Scope::Instrument, true},
    AttributeInfo{VI_ATTR_WR_BUF_SIZE, Width::U32, Scope::Instrument, true},
    AttributeInfo{VI_ATTR_ASRL_BAUD, Width::U32, Scope::Serial, false},
    AttributeInfo{VI_ATTR_ASRL_DATA_BITS, Width::U16, Scope::Serial, false},
    AttributeInfo{VI_ATTR_ASRL_PARITY, Width::U16, Scope::Serial, false},
    AttributeInfo{VI_ATTR_ASRL_STOP_BITS, Width::U16, Scope::Serial, false},
    AttributeInfo{VI_ATTR_ASRL_FLOW_CNTRL, Width::U16, Scope::Serial, false},
    AttributeInfo{VI_ATTR_ASRL_END_IN, Width::U16, Scope::Serial, false},
    AttributeInfo{VI_ATTR_ASRL_END_OUT, Width::U16, Scope::Serial, false},
    AttributeInfo{VI_ATTR_ASRL_AVAIL_NUM, Width::U32, Scope::Serial, true},
    AttributeInfo{VI_ATTR_RSRC_MANF_NAME, Width::String, Scope::Any, true},
    AttributeInfo{VI_ATTR_RSRC_MANF_ID, Width::U16, Scope::Any, true},
    AttributeInfo{VI_ATTR_RSRC_SPEC_VERSION, Width::U32, Scope::Any, true},
    AttributeInfo{VI_ATTR_RSRC_IMPL_VERSION, Width::U32, Scope::Any, true},
    AttributeInfo{VI_ATTR_TCPIP_ADDR, Width::String, Scope::Link, true},
    AttributeInfo{VI_ATTR_TCPIP_HOSTNAME, Width::String, Scope::Link, true},
    AttributeInfo{VI_ATTR_TCPIP_DEVICE_NAME, Width::String, Scope::Link, true},
    AttributeInfo{VI_ATTR_TCPIP_PORT, Width::U16, Scope::Link, true},
    AttributeInfo{VI_ATTR_TCPIP_NODELAY, Width::Boolean, Scope::Link, false},
    AttributeInfo{VI_ATTR_TCPIP_KEEPALIVE, Width::Boolean, Scope::Link, false},
    AttributeInfo{VI_ATTR_MAX_QUEUE_LENGTH, Width::U32, Scope::Instrument, false},
    AttributeInfo{VI_ATTR_IO_PROT, Width::U16, Scope::Instrument, false},
    AttributeInfo{VI_ATTR_DMA_ALLOW_EN, Width::Boolean, Scope::Instrument, false},
};

// Who implements this VISA, for VI_ATTR_RSRC_MANF_NAME and the versions.
constexpr std::string_view implementationName = "qvisa (dvQV4200)";
constexpr ViUInt32 visaVersion = 0x00500000;            // 5.0: the VISA whose names and values qvisa has
constexpr ViUInt32 implementationVersion = 0x00100000;  // 1.0.0

const AttributeInfo* lookUp(ViAttr id) {
    const auto it = std::find_if(attributeTable.begin(), attributeTable.end(),
                                 [id](const AttributeInfo& a) { return a.id == id; });
    return it == attributeTable.end() ? nullptr : &*it;
}

// Whether the attribute exists on this session at all.
bool applies(const AttributeInfo& info, const Session& s) {
    switch (info.scope) {
        case Scope::Any:
            return s.kind != SessionKind::FindList;
        case Scope::Instrument:
            return s.kind == SessionKind::Instrument;
        case Scope::Serial:
            return s.kind == SessionKind::Instrument && s.isSerial();
        case Scope::Link: {
            ViAttrState number = 0;
            std::string text;
            return s.kind == SessionKind::Instrument &&
                   s.transport->linkAttribute(info.id, number, text) != VI_ERROR_NSUP_ATTR;
        }
    }
    return false;
}

ViAttrState valueOf(const Session& s, ViAttr id) {
    const SessionAttributes& a = s.attributes;
    switch (id) {
        case VI_ATTR_USER_DATA_32:
            return s.userData & 0xFFFFFFFFu;
        case VI_ATTR_USER_DATA_64:
            return s.userData;
        case VI_ATTR_RM_SESSION:
            return s.rm;
        case VI_ATTR_RSRC_LOCK_STATE:
            return s.lock->state();
        case VI_ATTR_INTF_TYPE:
            return s.transport->interfaceType();
        case VI_ATTR_INTF_NUM:
            return s.interfaceNumber;
        case VI_ATTR_TMO_VALUE:
            return a.timeoutMs;
        case VI_ATTR_TERMCHAR:
            return a.termChar;
        case VI_ATTR_TERMCHAR_EN:
            return a.termCharEnabled ? VI_TRUE : VI_FALSE;
        case VI_ATTR_SEND_END_EN:
            return a.sendEnd ? VI_TRUE : VI_FALSE;
        case VI_ATTR_SUPPRESS_END_EN:
            return a.suppressEnd ? VI_TRUE : VI_FALSE;
        case VI_ATTR_RD_BUF_OPER_MODE:
            return s.readBufferMode;
        case VI_ATTR_WR_BUF_OPER_MODE:
            return s.writeBufferMode;
        case VI_ATTR_RD_BUF_SIZE:
            return s.readBufferSize;
        case VI_ATTR_WR_BUF_SIZE:
            return s.writeBufferSize;
        case VI_ATTR_ASRL_BAUD:
            return a.baud;
        case VI_ATTR_ASRL_DATA_BITS:
            return a.dataBits;
        case VI_ATTR_ASRL_PARITY:
            return a.parity;
        case VI_ATTR_ASRL_STOP_BITS:
            return a.stopBits;
        case VI_ATTR_ASRL_FLOW_CNTRL:
            return a.flowControl;
        case VI_ATTR_ASRL_END_IN:
            return a.endIn;
        case VI_ATTR_ASRL_END_OUT:
            return a.endOut;
        case VI_ATTR_ASRL_AVAIL_NUM:
            return s.pendingCount() + s.transport->bytesAvailable();
        case VI_ATTR_RSRC_MANF_ID:
            return 0;  // no VXIplug&play manufacturer number of its own
        case VI_ATTR_RSRC_SPEC_VERSION:
            return visaVersion;
        case VI_ATTR_RSRC_IMPL_VERSION:
            return implementationVersion;
        case VI_ATTR_MAX_QUEUE_LENGTH:
            return s.events->maxQueueLength();
        case VI_ATTR_IO_PROT:
            return s.ioProtocol;
        case VI_ATTR_DMA_ALLOW_EN:
            return s.dmaAllowed ? VI_TRUE : VI_FALSE;
        default: {
            ViAttrState number = 0;
            std::string text;
            if (s.kind == SessionKind::Instrument) s.transport->linkAttribute(id, number, text);
            return number;
        }
    }
}

template <typename T>
void store(void* out, ViAttrState value) {
    const T narrow = static_cast<T>(value);
    std::memcpy(out, &narrow, sizeof narrow);
}

void storeString(void* out, std::string_view text) {
    // VISA string attributes fill a caller's buffer of 256 characters.
    const std::size_t n = std::min<std::size_t>(text.size(), 255);
    std::memcpy(out, text.data(), n);
    static_cast<char*>(out)[n] = '\0';
}

bool isBoolean(ViAttrState v) {
    return v == VI_TRUE || v == VI_FALSE;
}

// Checks a new value and stores it; VI_ERROR_NSUP_ATTR_STATE when the attribute cannot
// take it. Link settings are handed to the transport afterwards by the caller.
ViStatus assign(Session& s, ViAttr id, ViAttrState v) {
    SessionAttributes& a = s.attributes;
    switch (id) {
        case VI_ATTR_USER_DATA_32:
            s.userData = v & 0xFFFFFFFFu;
            return VI_SUCCESS;
        case VI_ATTR_USER_DATA_64:
            s.userData = v;
            return VI_SUCCESS;
        case VI_ATTR_TMO_VALUE:
            if (v > 0xFFFFFFFFu) return VI_ERROR_NSUP_ATTR_STATE;
            a.timeoutMs = static_cast<ViUInt32>(v);
            return VI_SUCCESS;
        case VI_ATTR_TERMCHAR:
            if (v > 0xFF) return VI_ERROR_NSUP_ATTR_STATE;
            a.termChar = static_cast<ViUInt8>(v);
            return VI_SUCCESS;
        case VI_ATTR_TERMCHAR_EN:
        case VI_ATTR_SEND_END_EN:
        case VI_ATTR_SUPPRESS_END_EN: {
            if (!isBoolean(v)) return VI_ERROR_NSUP_ATTR_STATE;
            bool& flag = id == VI_ATTR_TERMCHAR_EN   ? a.termCharEnabled
                         : id == VI_ATTR_SEND_END_EN ? a.sendEnd
                                                     : a.suppressEnd;
            flag = v == VI_TRUE;
            return VI_SUCCESS;
        }
        case VI_ATTR_RD_BUF_OPER_MODE:
            if (v != VI_FLUSH_ON_ACCESS && v != VI_FLUSH_DISABLE) return VI_ERROR_NSUP_ATTR_STATE;
            s.readBufferMode = static_cast<ViUInt16>(v);
            return VI_SUCCESS;
        case VI_ATTR_WR_BUF_OPER_MODE:
            if (v != VI_FLUSH_ON_ACCESS && v != VI_FLUSH_WHEN_FULL) return VI_ERROR_NSUP_ATTR_STATE;
            s.writeBufferMode = static_cast<ViUInt16>(v);
            return VI_SUCCESS;
        case VI_ATTR_ASRL_BAUD:
            if (v == 0 || v > 0xFFFFFFFFu) return VI_ERROR_NSUP_ATTR_STATE;
            a.baud = static_cast<ViUInt32>(v);
            return VI_SUCCESS;
        case VI_ATTR_ASRL_DATA_BITS:
            if (v < 5 || v > 8) return VI_ERROR_NSUP_ATTR_STATE;
            a.dataBits = static_cast<ViUInt16>(v);
            return VI_SUCCESS;
        case VI_ATTR_ASRL_PARITY:
            if (v > VI_ASRL_PAR_SPACE) return VI_ERROR_NSUP_ATTR_STATE;
            a.parity = static_cast<ViUInt16>(v);
            return VI_SUCCESS;
        case VI_ATTR_ASRL_STOP_BITS:
            // A termios line has one or two stop bits, not one and a half.
            if (v != VI_ASRL_STOP_ONE && v != VI_ASRL_STOP_TWO) return VI_ERROR_NSUP_ATTR_STATE;
            a.stopBits = static_cast<ViUInt16>(v);
            return VI_SUCCESS;
        case VI_ATTR_ASRL_FLOW_CNTRL:
            if (v != VI_ASRL_FLOW_NONE && v != VI_ASRL_FLOW_XON_XOFF && v != VI_ASRL_FLOW_RTS_CTS)
                return VI_ERROR_NSUP_ATTR_STATE;
            a.flowControl = static_cast<ViUInt16>(v);
            return VI_SUCCESS;
        case VI_ATTR_ASRL_END_IN:
        case VI_ATTR_ASRL_END_OUT:
            if (v != VI_ASRL_END_NONE && v != VI_ASRL_END_TERMCHAR) return VI_ERROR_NSUP_ATTR_STATE;
            (id == VI_ATTR_ASRL_END_IN ? a.endIn : a.endOut) = static_cast<ViUInt16>(v);
            return VI_SUCCESS;
        case VI_ATTR_MAX_QUEUE_LENGTH:
            if (v == 0 || v > 0xFFFFFFFFu) return VI_ERROR_NSUP_ATTR_STATE;
            s.events->setMaxQueueLength(static_cast<ViUInt32>(v));
            return VI_SUCCESS;
        case VI_ATTR_IO_PROT:
            // Normal, or IEEE 488.2 strings; no link of qvisa's has HS488 or fast data.
            if (v != VI_PROT_NORMAL && v != VI_PROT_4882_STRS) return VI_ERROR_NSUP_ATTR_STATE;
            s.ioProtocol = static_cast<ViUInt16>(v);
            return VI_SUCCESS;
        case VI_ATTR_DMA_ALLOW_EN:
            if (!isBoolean(v)) return VI_ERROR_NSUP_ATTR_STATE;
            s.dmaAllowed = v == VI_TRUE;
            return VI_SUCCESS;
        default:
            return VI_ERROR_NSUP_ATTR;
    }
}

ViStatus setAttribute(ViObject vi, ViAttr id, ViAttrState value) {
    LockedSession s(vi);
    if (!s) return VI_ERROR_INV_OBJECT;
    if (s->kind == SessionKind::Event)
        return eventHasAttribute(s->event->type, id) ? VI_ERROR_ATTR_READONLY : VI_ERROR_NSUP_ATTR;
    const AttributeInfo* info = lookUp(id);
    if (!info || !applies(*info, *s)) return VI_ERROR_NSUP_ATTR;
    if (info->readOnly) return VI_ERROR_ATTR_READONLY;
    if (info->scope == Scope::Link) {
        if (!isBoolean(value) && info->width == Width::Boolean) return VI_ERROR_NSUP_ATTR_STATE;
        return s->transport->setLinkAttribute(id, value);
    }
    const SessionAttributes before = s->attributes;
    if (const ViStatus status = assign(*s, id, value); status < VI_SUCCESS) return status;
    // Only what changes the link goes to the transport: a timeout or termination
    // setting also takes on a link that has gone.
    if (s->kind != SessionKind::Instrument || !s->transport->configures(id)) return VI_SUCCESS;
    const ViStatus status = s->transport->configure(s->attributes);
    if (status < VI_SUCCESS) {
        // The line keeps its settings, so the session keeps reporting them.
        s->attributes = before;
        s->transport->configure(before);
    }
    return status;
}

std::string textOf(const Session& s, ViAttr id) {
    switch (id) {
        case VI_ATTR_RSRC_NAME:
            return s.resource;
        case VI_ATTR_RSRC_CLASS: {
            ResourceName parsed;
            return parseResourceName(s.resource, parsed) == VI_SUCCESS ? parsed.resourceClass
                                                                       : "INSTR";
        }
        case VI_ATTR_RSRC_MANF_NAME:
            return std::string(implementationName);
        default: {
            ViAttrState number = 0;
            std::string text;
            s.transport->linkAttribute(id, number, text);
            return text;
        }
    }
}

ViStatus getAttribute(ViObject vi, ViAttr id, void* out) {
    LockedSession s(vi);
    if (!s) return VI_ERROR_INV_OBJECT;
    if (s->kind == SessionKind::Event) return eventAttribute(*s->event, id, out);
    const AttributeInfo* info = lookUp(id);
    if (!info || !applies(*info, *s)) return VI_ERROR_NSUP_ATTR;
    if (!out) return VI_ERROR_USER_BUF;
    switch (info->width) {
        case Width::String:
            storeString(out, textOf(*s, id));
            break;
        case Width::U8:
            store<ViUInt8>(out, valueOf(*s, id));
            break;
        case Width::U16:
            store<ViUInt16>(out, valueOf(*s, id));
            break;
        case Width::Boolean:
            store<ViBoolean>(out, valueOf(*s, id));
            break;
        case Width::U32:
            store<ViUInt32>(out, valueOf(*s, id));
            break;
        case Width::Session:
            store<ViSession>(out, valueOf(*s, id));
            break;
        case Width::U64:
            store<ViUInt64>(out, valueOf(*s, id));
            break;
    }
    return VI_SUCCESS;
}

}  // namespace

}  // namespace qvisa

extern "C" {

QVISA_API ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
    const ViStatus status = qvisa::atOperation(
        vi, "viSetAttribute", [&] { return qvisa::setAttribute(vi, attrName, attrValue); });
    qvisa::traceSetAttribute(vi, attrName, attrValue, status);
    return status;
}

QVISA_API ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void* attrValue) {
    return qvisa::atOperation(vi, "viGetAttribute",
                              [&] { return qvisa::getAttribute(vi, attrName, attrValue); });
}

}  // extern "C"
