// Events of an instrument session: service requests, I/O completion and exceptions.
// Each session keeps which event types are enabled for which mechanism, the queue that
// viWaitOnEvent takes from, the handlers installed, and a thread of its own that calls
// them, so that a handler that blocks holds up neither the link nor other sessions.
#ifndef QVISA_EVENTS_H
#define QVISA_EVENTS_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "visa.h"

namespace qvisa {

// What one event carries; an event object (a ViEvent) shows it as attributes.
struct EventRecord {
    ViEventType type = 0;          // VI_ATTR_EVENT_TYPE
    ViStatus status = VI_SUCCESS;  // VI_ATTR_STATUS (I/O completion, exception)
    std::string operation;         // VI_ATTR_OPER_NAME ("viReadAsync", "viRead", ...)
    ViJobId job = VI_NULL;         // VI_ATTR_JOB_ID
    ViBuf buffer = nullptr;        // VI_ATTR_BUFFER
    ViUInt64 count = 0;            // VI_ATTR_RET_COUNT
};

// Whether an event of `type` has `attribute`, and its value (viGetAttribute on an
// event object): VI_ERROR_NSUP_ATTR for one it has not.
bool eventHasAttribute(ViEventType type, ViAttr attribute);
ViStatus eventAttribute(const EventRecord& event, ViAttr attribute, void* out);

class SessionEvents : public std::enable_shared_from_this<SessionEvents> {
public:
    // The queue's length unless VI_ATTR_MAX_QUEUE_LENGTH says otherwise.
    static constexpr ViUInt32 kDefaultQueueLength = 50;

    SessionEvents() = default;
    ~SessionEvents();
    SessionEvents(const SessionEvents&) = delete;
    SessionEvents& operator=(const SessionEvents&) = delete;

    // viEnableEvent for one type (the caller has checked that the session raises it):
    // VI_SUCCESS_EVENT_EN when it was enabled so already.
    ViStatus enable(ViEventType type, ViUInt16 mechanism);
    // viDisableEvent for one type, or every type (VI_ALL_ENABLED_EVENTS).
    ViStatus disable(ViEventType type, ViUInt16 mechanism);
    // Whether any mechanism is enabled for `type`.
    bool enabled(ViEventType type) const;
    ViStatus discard(ViEventType type, ViUInt16 mechanism);
    // viWaitOnEvent: the oldest queued event of `type` (any queued type for
    // VI_ALL_ENABLED_EVENTS), waiting up to `timeoutMs` for one.
    ViStatus wait(ViEventType type, ViUInt32 timeoutMs, EventRecord& out);

    ViStatus install(ViEventType type, ViHndlr handler, ViAddr user);
    ViStatus uninstall(ViEventType type, ViHndlr handler, ViAddr user);

    // An event happened: it goes to the queue and to the handlers, as enabled; it is
    // lost when neither is. The queue and the handlers' backlog (events that wait for
    // a handler still busy with an earlier one) each hold VI_ATTR_MAX_QUEUE_LENGTH
    // events; a further one is lost for them. From any thread.
    void raise(const EventRecord& event);
    // An operation on this thread failed: the exception handlers run here and now.
    void raiseException(const EventRecord& event);

    // The session's handle, for the handlers' first argument (set once it has one).
    void setSession(ViSession vi) { vi_ = vi; }

    ViUInt32 maxQueueLength() const;
    void setMaxQueueLength(ViUInt32 length);
    // The session is closing: waiters return, queued events go, and a handler still
    // running is waited for (unless it is the one closing its own session).
    void close();

private:
    struct Handler {
        ViEventType type;
        ViHndlr handler;
        ViAddr user;
    };
    struct Mechanisms {
        bool queue = false;
        ViUInt16 handlers = 0;  // 0, VI_HNDLR or VI_SUSPEND_HNDLR
    };

    // Calls the handlers of the event's type, newest first, with a fresh event object.
    void callHandlers(const EventRecord& event, std::unique_lock<std::mutex>& lock);
    // Starts the thread that calls handlers, unless it runs; the lock is held.
    void startDispatcher();
    void dispatch();

    std::atomic<ViSession> vi_{VI_NULL};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<ViEventType, Mechanisms> enabled_;
    std::vector<Handler> handlers_;  // newest last
    std::deque<EventRecord> queue_;
    std::deque<EventRecord> forHandlers_;
    std::deque<EventRecord> suspended_;
    ViUInt32 maxQueue_ = kDefaultQueueLength;
    bool closed_ = false;
    std::thread dispatcher_;
};

// Opens an event object of `owner` (an instrument session) that shows `event`; closed
// with viClose, and with its session. VI_NULL when the session has gone.
ViEvent openEventObject(ViSession owner, const EventRecord& event);

// Runs the exception handlers of session `vi` for a failure of `operation` (nothing
// when it has none enabled, or when the failure happened inside such a handler).
void raiseException(ViObject vi, ViStatus status, const char* operation) noexcept;

}  // namespace qvisa

#endif  // QVISA_EVENTS_H
