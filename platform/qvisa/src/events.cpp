// Events. An instrument session raises I/O completion (viReadAsync, viWriteAsync) and
// exceptions (an operation that fails) on every link, and service requests where the
// link carries them (VXI-11's interrupt channel). A resource manager raises none; the
// calls that act on "all enabled events" find none there, so a program that switches
// events off before closing, as most do, closes cleanly.
#include <algorithm>
#include <array>

#include "boundary.h"
#include "cause.h"
#include "events.h"
#include "session.h"
#include "visa.h"
#include "wakeup.h"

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

ViStatus unsupportedEvent(ViEventType type) {
    return failWith(VI_ERROR_INV_EVENT, isKnown(type) ? "this session raises no events of this type"
                                                      : "not a VISA event type");
}

bool validMechanism(ViUInt16 mechanism, bool allAllowed) {
    if (allAllowed && mechanism == VI_ALL_MECH) return true;
    return mechanism != 0 && (mechanism & ~(VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR)) == 0 &&
           (mechanism & (VI_HNDLR | VI_SUSPEND_HNDLR)) != (VI_HNDLR | VI_SUSPEND_HNDLR);
}

// The session under `vi` for an event call: an instrument session has events, a
// resource manager has none (null events), anything else is no session for them.
struct EventSession {
    std::shared_ptr<Session> session;
    ViStatus status = VI_SUCCESS;
    SessionEvents* events() const { return session ? session->events.get() : nullptr; }
};

EventSession eventSession(ViSession vi) {
    EventSession e{findSession(vi)};
    if (!e.session || (e.session->kind != SessionKind::Instrument &&
                       e.session->kind != SessionKind::ResourceManager))
        e = {nullptr, VI_ERROR_INV_OBJECT};
    return e;
}

// Whether the session raises `type`; VI_ERROR_INV_EVENT otherwise.
ViStatus raises(const EventSession& e, ViEventType type) {
    if (!e.events()) return unsupportedEvent(type);
    switch (type) {
        case VI_EVENT_IO_COMPLETION:
        case VI_EVENT_EXCEPTION:
            return VI_SUCCESS;
        case VI_EVENT_SERVICE_REQ:
            return e.session->transport && e.session->transport->carriesServiceRequests()
                       ? ViStatus{VI_SUCCESS}
                       : unsupportedEvent(type);
        default:
            return unsupportedEvent(type);
    }
}

// Switches the link's service requests on or off, with the session's lock.
ViStatus linkServiceRequests(ViSession vi, bool enable) {
    LockedSession s(vi);
    if (const ViStatus usable = s.instrumentStatus(); usable < VI_SUCCESS) return usable;
    return s->transport->enableServiceRequests(enable, s->events, s->operationDeadline());
}

ViStatus enableEvent(ViSession vi, ViEventType type, ViUInt16 mechanism, ViEventFilter filter) {
    const EventSession e = eventSession(vi);
    if (e.status < VI_SUCCESS) return e.status;
    // "All enabled events" names events already enabled: nothing to enable.
    if (type == VI_ALL_ENABLED_EVENTS) return unsupportedEvent(type);
    if (!validMechanism(mechanism, false)) return VI_ERROR_INV_MECH;
    if (const ViStatus raised = raises(e, type); raised < VI_SUCCESS) return raised;
    if (filter != VI_NULL)
        return failWith(VI_ERROR_INV_CONTEXT, "event filters are reserved: pass VI_NULL");
    // Exceptions are called on the thread that failed: there is nothing to queue.
    if (type == VI_EVENT_EXCEPTION && (mechanism & VI_QUEUE) != 0)
        return failWith(VI_ERROR_INV_MECH, "exceptions go to handlers only");
    const bool linkEnabled = e.events()->enabled(type);
    const ViStatus status = e.events()->enable(type, mechanism);
    if (status < VI_SUCCESS || type != VI_EVENT_SERVICE_REQ || linkEnabled) return status;
    if (const ViStatus link = linkServiceRequests(vi, true); link < VI_SUCCESS) {
        e.events()->disable(type, VI_ALL_MECH);
        return link;
    }
    return status;
}

ViStatus disableEvent(ViSession vi, ViEventType type, ViUInt16 mechanism) {
    const EventSession e = eventSession(vi);
    if (e.status < VI_SUCCESS) return e.status;
    if (!validMechanism(mechanism, true)) return VI_ERROR_INV_MECH;
    if (!e.events()) {
        return type == VI_ALL_ENABLED_EVENTS ? ViStatus{VI_SUCCESS_EVENT_DIS}
                                             : unsupportedEvent(type);
    }
    if (type != VI_ALL_ENABLED_EVENTS) {
        if (const ViStatus raised = raises(e, type); raised < VI_SUCCESS) return raised;
    }
    const bool srqBefore = e.events()->enabled(VI_EVENT_SERVICE_REQ);
    const ViStatus status = e.events()->disable(type, mechanism);
    if (srqBefore && !e.events()->enabled(VI_EVENT_SERVICE_REQ)) {
        // The device stops sending them; a link that has gone needs no telling.
        linkServiceRequests(vi, false);
    }
    return status;
}

ViStatus discardEvents(ViSession vi, ViEventType type, ViUInt16 mechanism) {
    const EventSession e = eventSession(vi);
    if (e.status < VI_SUCCESS) return e.status;
    if (!validMechanism(mechanism, true)) return VI_ERROR_INV_MECH;
    if (!e.events()) {
        return type == VI_ALL_ENABLED_EVENTS ? ViStatus{VI_SUCCESS_QUEUE_EMPTY}
                                             : unsupportedEvent(type);
    }
    if (type != VI_ALL_ENABLED_EVENTS) {
        if (const ViStatus raised = raises(e, type); raised < VI_SUCCESS) return raised;
    }
    return e.events()->discard(type, mechanism);
}

ViStatus waitOnEvent(ViSession vi, ViEventType type, ViUInt32 timeout, ViPEventType outType,
                     ViPEvent outContext) {
    if (outType) *outType = 0;
    if (outContext) *outContext = VI_NULL;
    const EventSession e = eventSession(vi);
    if (e.status < VI_SUCCESS) return e.status;
    if (type != VI_ALL_ENABLED_EVENTS) {
        if (const ViStatus raised = raises(e, type); raised < VI_SUCCESS) return raised;
    } else if (!e.events()) {
        return failWith(VI_ERROR_NENABLED, "no event is enabled on this session");
    }
    EventRecord event;
    if (const ViStatus waited = e.events()->wait(type, timeout, event); waited < VI_SUCCESS)
        return waited;
    if (outType) *outType = event.type;
    // Without a place for the context the event is closed at once.
    if (outContext) {
        const ViEvent context = openEventObject(vi, event);
        if (context == VI_NULL) return closedDuringOperation();
        *outContext = context;
    }
    return VI_SUCCESS;
}

ViStatus installHandler(ViSession vi, ViEventType type, ViHndlr handler, ViAddr user) {
    const EventSession e = eventSession(vi);
    if (e.status < VI_SUCCESS) return e.status;
    if (!isKnown(type)) return unsupportedEvent(type);
    if (!handler) return VI_ERROR_INV_HNDLR_REF;
    if (const ViStatus raised = raises(e, type); raised < VI_SUCCESS) return raised;
    return e.events()->install(type, handler, user);
}

ViStatus uninstallHandler(ViSession vi, ViEventType type, ViHndlr handler, ViAddr user) {
    const EventSession e = eventSession(vi);
    if (e.status < VI_SUCCESS) return e.status;
    if (const ViStatus raised = raises(e, type); raised < VI_SUCCESS) return raised;
    return e.events()->uninstall(type, handler, user);
}

}  // namespace

}  // namespace qvisa

using namespace qvisa;

extern "C" {

QVISA_API ViStatus viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism,
                                 ViEventFilter context) {
    return atOperation(vi, "viEnableEvent",
                       [&] { return enableEvent(vi, eventType, mechanism, context); });
}

QVISA_API ViStatus viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    return atOperation(vi, "viDisableEvent",
                       [&] { return disableEvent(vi, eventType, mechanism); });
}

QVISA_API ViStatus viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    return atOperation(vi, "viDiscardEvents",
                       [&] { return discardEvents(vi, eventType, mechanism); });
}

QVISA_API ViStatus viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32 timeout,
                                 ViPEventType outEventType, ViPEvent outContext) {
    // A wait that runs out is what a waiter expects, not an exception.
    return atBoundary(
        [&] { return waitOnEvent(vi, inEventType, timeout, outEventType, outContext); });
}

QVISA_API ViStatus viInstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler,
                                    ViAddr userHandle) {
    return atOperation(vi, "viInstallHandler",
                       [&] { return installHandler(vi, eventType, handler, userHandle); });
}

QVISA_API ViStatus viUninstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler,
                                      ViAddr userHandle) {
    return atOperation(vi, "viUninstallHandler",
                       [&] { return uninstallHandler(vi, eventType, handler, userHandle); });
}

}  // extern "C"
