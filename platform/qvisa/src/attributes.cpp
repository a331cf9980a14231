// viSetAttribute and viGetAttribute, on the table of attribute rows (attribute_table.h).
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "attribute_table.h"
#include "resource_name.h"
#include "boundary.h"
#include "cause.h"
#include "events.h"
#include "session.h"
#include "trace.h"
#include "visa.h"

namespace qvisa {

namespace {

// Who implements this VISA, for VI_ATTR_RSRC_MANF_NAME and the versions.
constexpr std::string_view implementationName = "qvisa (dvQV4200)";
constexpr ViUInt32 visaVersion = 0x00500000;            // 5.0: the VISA whose names and values qvisa has
constexpr ViUInt32 implementationVersion = 0x00100000;  // 1.0.0

constexpr ViAttrState kU32Max = 0xFFFFFFFFu;

// A member of the session or of its attributes, read and written as an attribute: a
// flag reads as VI_TRUE or VI_FALSE and is set by VI_TRUE.
template <auto Member>
struct Field;

template <typename Owner, typename T, T Owner::*Member>
struct Field<Member> {
    // The member of `s`, const as `s` is.
    template <typename S>
    static auto& of(S& s) {
        if constexpr (std::is_same_v<Owner, Session>)
            return s.*Member;
        else
            return s.attributes.*Member;
    }
    static ViAttrState read(const Session& s) {
        if constexpr (std::is_same_v<T, bool>)
            return of(s) ? VI_TRUE : VI_FALSE;
        else
            return of(s);
    }
    static void write(Session& s, ViAttrState v) {
        if constexpr (std::is_same_v<T, bool>)
            of(s) = v == VI_TRUE;
        else
            of(s) = static_cast<T>(v);
    }
};

// The kinds of row.
using Reader = ViAttrState (*)(const Session&);
using TextReader = std::string (*)(const Session&);
using Writer = void (*)(Session&, ViAttrState);

constexpr AttributeRow fixed(ViAttr id, Width width, Scope scope, Reader read) {
    return {id, width, scope, Access::ReadOnly, {}, read, nullptr, nullptr};
}
constexpr AttributeRow fixedText(ViAttr id, Scope scope, TextReader text) {
    return {id, Width::String, scope, Access::ReadOnly, {}, nullptr, text, nullptr};
}
constexpr AttributeRow settable(ViAttr id, Width width, Scope scope, Range range, Reader read,
                                Writer write) {
    return {id, width, scope, Access::ReadWrite, range, read, nullptr, write};
}
template <auto Member>
constexpr AttributeRow field(ViAttr id, Width width, Scope scope, Range range) {
    return settable(id, width, scope, range, Field<Member>::read, Field<Member>::write);
}
template <auto Member>
constexpr AttributeRow fixedField(ViAttr id, Width width, Scope scope) {
    return fixed(id, width, scope, Field<Member>::read);
}
constexpr AttributeRow link(ViAttr id, Width width, Access access, Range range = {}) {
    return {id, width, Scope::Link, access, range, nullptr, nullptr, nullptr};
}

using A = SessionAttributes;

constexpr std::array attributeTable = {
    fixedText(VI_ATTR_RSRC_CLASS, Scope::Instrument,
              [](const Session& s) -> std::string {
                  ResourceName parsed;
                  return parseResourceName(s.resource, parsed) == VI_SUCCESS
                             ? parsed.resourceClass
                             : "INSTR";
              }),
    fixedText(VI_ATTR_RSRC_NAME, Scope::Instrument, [](const Session& s) { return s.resource; }),
    fixed(VI_ATTR_RSRC_LOCK_STATE, Width::U32, Scope::Instrument,
          [](const Session& s) -> ViAttrState { return s.lock->state(); }),
    settable(
        VI_ATTR_USER_DATA_32, Width::U32, Scope::Any, anyValue(),
        [](const Session& s) -> ViAttrState { return s.userData & 0xFFFFFFFFu; },
        [](Session& s, ViAttrState v) { s.userData = v & 0xFFFFFFFFu; }),
    field<&Session::userData>(VI_ATTR_USER_DATA_64, Width::U64, Scope::Any, anyValue()),
    fixedField<&Session::rm>(VI_ATTR_RM_SESSION, Width::Session, Scope::Any),
    fixed(VI_ATTR_INTF_TYPE, Width::U16, Scope::Instrument,
          [](const Session& s) -> ViAttrState { return s.transport->interfaceType(); }),
    fixedField<&Session::interfaceNumber>(VI_ATTR_INTF_NUM, Width::U16, Scope::Instrument),
    field<&A::timeoutMs>(VI_ATTR_TMO_VALUE, Width::U32, Scope::Instrument, between(0, kU32Max)),
    field<&A::termChar>(VI_ATTR_TERMCHAR, Width::U8, Scope::Instrument, between(0, 0xFF)),
    field<&A::termCharEnabled>(VI_ATTR_TERMCHAR_EN, Width::Boolean, Scope::Instrument, boolean()),
    field<&A::sendEnd>(VI_ATTR_SEND_END_EN, Width::Boolean, Scope::Instrument, boolean()),
    field<&A::suppressEnd>(VI_ATTR_SUPPRESS_END_EN, Width::Boolean, Scope::Instrument, boolean()),
    field<&Session::readBufferMode>(VI_ATTR_RD_BUF_OPER_MODE, Width::U16, Scope::Instrument,
                                    oneOf(VI_FLUSH_ON_ACCESS, VI_FLUSH_DISABLE)),
    field<&Session::writeBufferMode>(VI_ATTR_WR_BUF_OPER_MODE, Width::U16, Scope::Instrument,
                                     oneOf(VI_FLUSH_ON_ACCESS, VI_FLUSH_WHEN_FULL)),
    fixedField<&Session::readBufferSize>(VI_ATTR_RD_BUF_SIZE, Width::U32, Scope::Instrument),
    fixedField<&Session::writeBufferSize>(VI_ATTR_WR_BUF_SIZE, Width::U32, Scope::Instrument),
    field<&A::baud>(VI_ATTR_ASRL_BAUD, Width::U32, Scope::Serial, between(1, kU32Max)),
    field<&A::dataBits>(VI_ATTR_ASRL_DATA_BITS, Width::U16, Scope::Serial, between(5, 8)),
    field<&A::parity>(VI_ATTR_ASRL_PARITY, Width::U16, Scope::Serial,
                      between(VI_ASRL_PAR_NONE, VI_ASRL_PAR_SPACE)),
    // A termios line has one or two stop bits, not one and a half.
    field<&A::stopBits>(VI_ATTR_ASRL_STOP_BITS, Width::U16, Scope::Serial,
                        oneOf(VI_ASRL_STOP_ONE, VI_ASRL_STOP_TWO)),
    field<&A::flowControl>(VI_ATTR_ASRL_FLOW_CNTRL, Width::U16, Scope::Serial,
                           oneOf(VI_ASRL_FLOW_NONE, VI_ASRL_FLOW_XON_XOFF, VI_ASRL_FLOW_RTS_CTS)),
    field<&A::endIn>(VI_ATTR_ASRL_END_IN, Width::U16, Scope::Serial,
                     oneOf(VI_ASRL_END_NONE, VI_ASRL_END_TERMCHAR)),
    field<&A::endOut>(VI_ATTR_ASRL_END_OUT, Width::U16, Scope::Serial,
                      oneOf(VI_ASRL_END_NONE, VI_ASRL_END_TERMCHAR)),
    fixed(VI_ATTR_ASRL_AVAIL_NUM, Width::U32, Scope::Serial,
          [](const Session& s) -> ViAttrState {
              return s.pendingCount() + s.transport->bytesAvailable();
          }),
    fixedText(VI_ATTR_RSRC_MANF_NAME, Scope::Any,
              [](const Session&) { return std::string(implementationName); }),
    // No VXIplug&play manufacturer number of its own.
    fixed(VI_ATTR_RSRC_MANF_ID, Width::U16, Scope::Any, [](const Session&) -> ViAttrState { return 0; }),
    fixed(VI_ATTR_RSRC_SPEC_VERSION, Width::U32, Scope::Any,
          [](const Session&) -> ViAttrState { return visaVersion; }),
    fixed(VI_ATTR_RSRC_IMPL_VERSION, Width::U32, Scope::Any,
          [](const Session&) -> ViAttrState { return implementationVersion; }),
    link(VI_ATTR_TCPIP_ADDR, Width::String, Access::ReadOnly),
    link(VI_ATTR_TCPIP_HOSTNAME, Width::String, Access::ReadOnly),
    link(VI_ATTR_TCPIP_DEVICE_NAME, Width::String, Access::ReadOnly),
    link(VI_ATTR_TCPIP_PORT, Width::U16, Access::ReadOnly),
    link(VI_ATTR_TCPIP_NODELAY, Width::Boolean, Access::ReadWrite, boolean()),
    link(VI_ATTR_TCPIP_KEEPALIVE, Width::Boolean, Access::ReadWrite, boolean()),
    settable(
        VI_ATTR_MAX_QUEUE_LENGTH, Width::U32, Scope::Instrument, between(1, kU32Max),
        [](const Session& s) -> ViAttrState { return s.events->maxQueueLength(); },
        [](Session& s, ViAttrState v) { s.events->setMaxQueueLength(static_cast<ViUInt32>(v)); }),
    // Normal, or IEEE 488.2 strings; no link of qvisa's has HS488 or fast data.
    field<&Session::ioProtocol>(VI_ATTR_IO_PROT, Width::U16, Scope::Instrument,
                                oneOf(VI_PROT_NORMAL, VI_PROT_4882_STRS)),
    field<&Session::dmaAllowed>(VI_ATTR_DMA_ALLOW_EN, Width::Boolean, Scope::Instrument, boolean()),
};

// Each attribute has one row.
constexpr bool eachOnce() {
    for (std::size_t i = 0; i < attributeTable.size(); ++i)
        for (std::size_t j = i + 1; j < attributeTable.size(); ++j)
            if (attributeTable[i].id == attributeTable[j].id) return false;
    return true;
}
static_assert(eachOnce());

const AttributeRow* lookUp(ViAttr id) {
    const auto it = std::find_if(attributeTable.begin(), attributeTable.end(),
                                 [id](const AttributeRow& a) { return a.id == id; });
    return it == attributeTable.end() ? nullptr : &*it;
}

// Whether the attribute exists on this session at all.
bool applies(const AttributeRow& row, const Session& s) {
    switch (row.scope) {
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
                   s.transport->linkAttribute(row.id, number, text) != VI_ERROR_NSUP_ATTR;
        }
    }
    return false;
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

ViStatus setAttribute(ViObject vi, ViAttr id, ViAttrState value) {
    LockedSession s(vi);
    if (!s) return VI_ERROR_INV_OBJECT;
    if (s->kind == SessionKind::Event)
        return eventHasAttribute(s->event->type, id) ? VI_ERROR_ATTR_READONLY : VI_ERROR_NSUP_ATTR;
    const AttributeRow* row = lookUp(id);
    if (!row || !applies(*row, *s)) return VI_ERROR_NSUP_ATTR;
    if (row->access == Access::ReadOnly) return VI_ERROR_ATTR_READONLY;
    if (!row->range.contains(value)) return VI_ERROR_NSUP_ATTR_STATE;
    if (row->scope == Scope::Link) return s->transport->setLinkAttribute(id, value);
    const SessionAttributes before = s->attributes;
    row->write(*s, value);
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

ViStatus getAttribute(ViObject vi, ViAttr id, void* out) {
    LockedSession s(vi);
    if (!s) return VI_ERROR_INV_OBJECT;
    if (s->kind == SessionKind::Event) return eventAttribute(*s->event, id, out);
    const AttributeRow* row = lookUp(id);
    if (!row || !applies(*row, *s)) return VI_ERROR_NSUP_ATTR;
    if (!out) return VI_ERROR_USER_BUF;
    ViAttrState number = 0;
    std::string text;
    if (row->scope == Scope::Link)
        s->transport->linkAttribute(id, number, text);
    else if (row->width == Width::String)
        text = row->text(*s);
    else
        number = row->read(*s);
    switch (row->width) {
        case Width::String:
            storeString(out, text);
            break;
        case Width::U8:
            store<ViUInt8>(out, number);
            break;
        case Width::U16:
            store<ViUInt16>(out, number);
            break;
        case Width::Boolean:
            store<ViBoolean>(out, number);
            break;
        case Width::U32:
            store<ViUInt32>(out, number);
            break;
        case Width::Session:
            store<ViSession>(out, number);
            break;
        case Width::U64:
            store<ViUInt64>(out, number);
            break;
    }
    return VI_SUCCESS;
}

}  // namespace

std::span<const AttributeRow> attributeRows() {
    return attributeTable;
}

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
