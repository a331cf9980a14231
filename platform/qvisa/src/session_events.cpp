// The events of one session: the queue, the handlers and the thread that calls them.
// Handlers are called without any of qvisa's locks held, so that they may do I/O on
// their own session (read the status byte after a service request, as programs do).
#include <algorithm>
#include <chrono>

#include "cause.h"
#include "events.h"
#include "session.h"

namespace qvisa {

namespace {

// An exception handler that fails an operation itself does not call them again.
thread_local int exceptionDepth = 0;

}  // namespace

SessionEvents::~SessionEvents() {
    close();
}

ViStatus SessionEvents::enable(ViEventType type, ViUInt16 mechanism) {
    std::unique_lock lock(mutex_);
    Mechanisms& m = enabled_[type];
    const Mechanisms before = m;
    const ViUInt16 handlerMode = mechanism & (VI_HNDLR | VI_SUSPEND_HNDLR);
    if (handlerMode == VI_HNDLR &&
        std::none_of(handlers_.begin(), handlers_.end(),
                     [type](const Handler& h) { return h.type == type; })) {
        if (!before.queue && before.handlers == 0) enabled_.erase(type);
        return failWith(VI_ERROR_HNDLR_NINSTALLED, "no handler is installed for this event type");
    }
    if ((mechanism & VI_QUEUE) != 0) m.queue = true;
    if (handlerMode != 0) m.handlers = handlerMode;
    // Events held back while handlers were suspended go to them now.
    if (before.handlers == VI_SUSPEND_HNDLR && m.handlers == VI_HNDLR) {
        for (auto it = suspended_.begin(); it != suspended_.end();) {
            if (it->type == type) {
                forHandlers_.push_back(std::move(*it));
                it = suspended_.erase(it);
            } else {
                ++it;
            }
        }
        if (!forHandlers_.empty()) {
            startDispatcher();
            changed_.notify_all();
        }
    }
    const bool already = before.queue == m.queue && before.handlers == m.handlers;
    return already ? VI_SUCCESS_EVENT_EN : VI_SUCCESS;
}

ViStatus SessionEvents::disable(ViEventType type, ViUInt16 mechanism) {
    const std::lock_guard lock(mutex_);
    bool changed = false;
    for (auto it = enabled_.begin(); it != enabled_.end();) {
        if (type != VI_ALL_ENABLED_EVENTS && it->first != type) {
            ++it;
            continue;
        }
        Mechanisms& m = it->second;
        if ((mechanism & VI_QUEUE) != 0 && m.queue) {
            m.queue = false;
            changed = true;
        }
        if ((mechanism & m.handlers) != 0) {
            m.handlers = 0;
            changed = true;
        }
        it = !m.queue && m.handlers == 0 ? enabled_.erase(it) : std::next(it);
    }
    changed_.notify_all();  // a waiter on a type no longer queued gives up
    return changed ? VI_SUCCESS : VI_SUCCESS_EVENT_DIS;
}

bool SessionEvents::enabled(ViEventType type) const {
    const std::lock_guard lock(mutex_);
    return enabled_.contains(type);
}

ViStatus SessionEvents::discard(ViEventType type, ViUInt16 mechanism) {
    const std::lock_guard lock(mutex_);
    const auto matches = [type](const EventRecord& e) {
        return type == VI_ALL_ENABLED_EVENTS || e.type == type;
    };
    std::size_t dropped = 0;
    if ((mechanism & VI_QUEUE) != 0) dropped += std::erase_if(queue_, matches);
    if ((mechanism & (VI_SUSPEND_HNDLR | VI_HNDLR)) != 0)
        dropped += std::erase_if(suspended_, matches);
    return dropped == 0 ? VI_SUCCESS_QUEUE_EMPTY : VI_SUCCESS;
}

ViStatus SessionEvents::wait(ViEventType type, ViUInt32 timeoutMs, EventRecord& out) {
    std::unique_lock lock(mutex_);
    const auto queued = [&](ViEventType t) {
        const auto found = enabled_.find(t);
        return found != enabled_.end() && found->second.queue;
    };
    const auto usable = [&] {
        if (type != VI_ALL_ENABLED_EVENTS) return queued(type);
        return std::any_of(enabled_.begin(), enabled_.end(),
                           [](const auto& e) { return e.second.queue; });
    };
    if (!usable())
        return failWith(VI_ERROR_NENABLED, "the event type is not enabled for the queue");
    const auto next = [&] {
        return std::find_if(queue_.begin(), queue_.end(), [&](const EventRecord& e) {
            return type == VI_ALL_ENABLED_EVENTS ? queued(e.type) : e.type == type;
        });
    };
    const auto ready = [&] { return closed_ || !usable() || next() != queue_.end(); };
    if (timeoutMs == VI_TMO_INFINITE) {
        changed_.wait(lock, ready);
    } else {
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
    if (closed_)
        return failWith(VI_ERROR_ABORT, "the session was closed while waiting for an event");
    if (!usable())
        return failWith(VI_ERROR_NENABLED, "the event type was disabled during the wait");
    const auto found = next();
    if (found == queue_.end())
        return failWith(VI_ERROR_TMO, "no event came within " + std::to_string(timeoutMs) + " ms");
    out = std::move(*found);
    queue_.erase(found);
    return VI_SUCCESS;
}

ViStatus SessionEvents::install(ViEventType type, ViHndlr handler, ViAddr user) {
    const std::lock_guard lock(mutex_);
    handlers_.push_back({type, handler, user});
    return VI_SUCCESS;
}

ViStatus SessionEvents::uninstall(ViEventType type, ViHndlr handler, ViAddr user) {
    const std::lock_guard lock(mutex_);
    // VI_ANY_HNDLR takes every handler of the type away.
    const std::size_t removed = std::erase_if(handlers_, [&](const Handler& h) {
        return h.type == type && (handler == nullptr || (h.handler == handler && h.user == user));
    });
    if (removed == 0)
        return failWith(VI_ERROR_INV_HNDLR_REF, "no such handler is installed for this event type");
    // Handlers enabled with none left to call would never be called.
    const bool left = std::any_of(handlers_.begin(), handlers_.end(),
                                  [type](const Handler& h) { return h.type == type; });
    if (const auto found = enabled_.find(type); !left && found != enabled_.end()) {
        found->second.handlers = 0;
        if (!found->second.queue) enabled_.erase(found);
    }
    return VI_SUCCESS;
}

void SessionEvents::raise(const EventRecord& event) {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    const auto found = enabled_.find(event.type);
    if (found == enabled_.end()) return;
    // A full queue loses the new event, as VISA's queues do.
    if (found->second.queue && queue_.size() < maxQueue_) queue_.push_back(event);
    if (found->second.handlers == VI_HNDLR && forHandlers_.size() < maxQueue_) {
        forHandlers_.push_back(event);
        startDispatcher();
    }
    if (found->second.handlers == VI_SUSPEND_HNDLR && suspended_.size() < maxQueue_)
        suspended_.push_back(event);
    changed_.notify_all();
}

void SessionEvents::raiseException(const EventRecord& event) {
    if (exceptionDepth > 0) return;
    std::unique_lock lock(mutex_);
    if (closed_) return;
    const auto found = enabled_.find(event.type);
    if (found == enabled_.end()) return;
    if (found->second.handlers == VI_SUSPEND_HNDLR) {
        if (suspended_.size() < maxQueue_) suspended_.push_back(event);
        return;
    }
    if (found->second.handlers != VI_HNDLR) return;
    ++exceptionDepth;
    callHandlers(event, lock);
    --exceptionDepth;
}

void SessionEvents::callHandlers(const EventRecord& event, std::unique_lock<std::mutex>& lock) {
    std::vector<Handler> chain;
    for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it)
        if (it->type == event.type) chain.push_back(*it);
    lock.unlock();
    for (const Handler& h : chain) {
        const ViEvent context = openEventObject(vi_, event);
        if (context == VI_NULL) break;  // the session has gone
        const ViStatus result = h.handler(vi_, event.type, context, h.user);
        viClose(context);  // gives VI_ERROR_INV_OBJECT if the handler closed it itself
        if (result == VI_SUCCESS_NCHAIN) break;
    }
    lock.lock();
}

void SessionEvents::startDispatcher() {
    if (dispatcher_.joinable()) return;
    // The thread keeps the events alive: a handler may close its own session, and the
    // thread then still has to come back to an object.
    dispatcher_ = std::thread([self = shared_from_this()] { self->dispatch(); });
}

void SessionEvents::dispatch() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return closed_ || !forHandlers_.empty(); });
        if (closed_) return;
        const EventRecord event = std::move(forHandlers_.front());
        forHandlers_.pop_front();
        callHandlers(event, lock);
    }
}

ViUInt32 SessionEvents::maxQueueLength() const {
    const std::lock_guard lock(mutex_);
    return maxQueue_;
}

void SessionEvents::setMaxQueueLength(ViUInt32 length) {
    const std::lock_guard lock(mutex_);
    maxQueue_ = length;
}

void SessionEvents::close() {
    std::thread dispatcher;
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        queue_.clear();
        forHandlers_.clear();
        suspended_.clear();
        changed_.notify_all();
        dispatcher = std::move(dispatcher_);
    }
    if (!dispatcher.joinable()) return;
    // A handler that closes its own session cannot wait for itself.
    if (dispatcher.get_id() == std::this_thread::get_id()) {
        dispatcher.detach();
    } else {
        dispatcher.join();
    }
}

ViEvent openEventObject(ViSession owner, const EventRecord& event) {
    auto object = std::make_shared<Session>();
    object->kind = SessionKind::Event;
    object->rm = owner;
    object->event = std::make_shared<const EventRecord>(event);
    return addSession(std::move(object));
}

void raiseException(ViObject vi, ViStatus status, const char* operation) noexcept {
    try {
        const std::shared_ptr<Session> s = findSession(vi);
        if (!s || !s->events) return;
        EventRecord event;
        event.type = VI_EVENT_EXCEPTION;
        event.status = status;
        event.operation = operation;
        s->events->raiseException(event);
    } catch (...) {
        // Out of memory for the event: the status the caller gets still tells.
    }
}

}  // namespace qvisa
