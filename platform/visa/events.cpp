// Events. A message-based session on a serial line, a VXI-11 link or a raw socket
// raises none that qvisa delivers (no service requests, no asynchronous jobs), so every
// event type is refused as one the resource does not support, and the calls that act on
// "all enabled events" find none: a program that switches events off before closing,
// as most do, closes cleanly.
#include <algorithm>
#include <array>

#include "cause.h"
#include "session.h"
#include "visa.h"

namespace qvisa {

namespace {

constexpr std::array knownEventTypes = {
    VI_EVENT_IO_COMPLETION,   VI_EVENT_TRIG,
    VI_EVENT_SERVICE_REQ,     VI_EVENT_CLEAR,
    VI_EVENT_EXCEPTION,       VI_EVENT_GPIB_CIC,
    VI_EVENT_GPIB_TALK,       VI_EVENT_GPIB_LISTEN,
    VI_EVENT_VXI_VME_SYSFAIL, VI_EVENT_VXI_VME_SYSRESET,
    VI_EVENT_VXI_SIGP,        VI_EVENT_VXI_VME_INTR,
    VI_EVENT_PXI_INTR,        VI_EVENT_TCPIP_CONNECT,
    VI_EVENT_USB_INTR,
};

bool isKnown(ViEventType type) {
    return std::find(knownEventTypes.begin(), knownEventTypes.end(), type) != knownEventTypes.end();
}

// A session or resource manager that events could be asked of.
ViStatus sessionStatus(ViSession vi) {
    const std::shared_ptr<Session> s = findSession(vi);
    return s && s->kind != SessionKind::FindList ? VI_SUCCESS : VI_ERROR_INV_OBJECT;
}

ViStatus unsupportedEvent(ViEventType type) {
    return failWith(VI_ERROR_INV_EVENT, isKnown(type)
                                            ? "qvisa's sessions raise no events of this type"
                                            : "not a VISA event type");
}

bool validMechanism(ViUInt16 mechanism, bool allAllowed) {
    if (allAllowed && mechanism == VI_ALL_MECH) return true;
    return mechanism != 0 && (mechanism & ~(VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR)) == 0 &&
           (mechanism & (VI_HNDLR | VI_SUSPEND_HNDLR)) != (VI_HNDLR | VI_SUSPEND_HNDLR);
}

}  // namespace

}  // namespace qvisa

using namespace qvisa;

extern "C" {

QVISA_API ViStatus viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism,
                                 ViEventFilter) {
    if (const ViStatus usable = sessionStatus(vi); usable < VI_SUCCESS) return usable;
    // "All enabled events" names events already enabled: nothing to enable.
    if (eventType == VI_ALL_ENABLED_EVENTS) return unsupportedEvent(eventType);
    if (!validMechanism(mechanism, false)) return VI_ERROR_INV_MECH;
    return unsupportedEvent(eventType);
}

QVISA_API ViStatus viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    if (const ViStatus usable = sessionStatus(vi); usable < VI_SUCCESS) return usable;
    if (!validMechanism(mechanism, true)) return VI_ERROR_INV_MECH;
    if (eventType == VI_ALL_ENABLED_EVENTS) return VI_SUCCESS_EVENT_DIS;
    return unsupportedEvent(eventType);
}

QVISA_API ViStatus viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    if (const ViStatus usable = sessionStatus(vi); usable < VI_SUCCESS) return usable;
    if (!validMechanism(mechanism, true)) return VI_ERROR_INV_MECH;
    if (eventType == VI_ALL_ENABLED_EVENTS) return VI_SUCCESS_QUEUE_EMPTY;
    return unsupportedEvent(eventType);
}

QVISA_API ViStatus viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32,
                                 ViPEventType outEventType, ViPEvent outContext) {
    if (outEventType) *outEventType = 0;
    if (outContext) *outContext = VI_NULL;
    if (const ViStatus usable = sessionStatus(vi); usable < VI_SUCCESS) return usable;
    // Nothing can be enabled, so waiting would only run out the timeout.
    if (inEventType == VI_ALL_ENABLED_EVENTS)
        return failWith(VI_ERROR_NENABLED, "no event is enabled on this session");
    return unsupportedEvent(inEventType);
}

QVISA_API ViStatus viInstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler, ViAddr) {
    if (const ViStatus usable = sessionStatus(vi); usable < VI_SUCCESS) return usable;
    if (!isKnown(eventType)) return unsupportedEvent(eventType);
    if (!handler) return VI_ERROR_INV_HNDLR_REF;
    return unsupportedEvent(eventType);
}

QVISA_API ViStatus viUninstallHandler(ViSession vi, ViEventType eventType, ViHndlr, ViAddr) {
    if (const ViStatus usable = sessionStatus(vi); usable < VI_SUCCESS) return usable;
    return unsupportedEvent(eventType);
}

}  // extern "C"
