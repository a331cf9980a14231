// Sessions of the VISA layer: the resource managers, the instrument sessions and the
// find lists, kept in one table under handles that are not reused soon after a close.
#ifndef QVISA_SESSION_H
#define QVISA_SESSION_H

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "locks.h"
#include "transport.h"
#include "visa.h"
#include "wakeup.h"

namespace qvisa {

// Bytes read from the link past the end of a reply, kept for the next read. `end` says
// that the last of these bytes ended a message (the END indicator came with it).
struct PendingChunk {
    std::vector<std::byte> bytes;
    std::size_t pos = 0;
    bool end = false;

    std::size_t size() const { return bytes.size() - pos; }
};

enum class SessionKind { ResourceManager, Instrument, FindList, Event };

struct EventRecord;
class SessionEvents;
class AsyncJobs;

struct Session {
    SessionKind kind = SessionKind::Instrument;
    ViSession handle = VI_NULL;
    ViSession rm = VI_NULL;  // the resource manager that opened it (itself for a manager)

    // Held for the whole of an operation, so that calls on one session do not interleave
    // and viClose waits for an operation that is still running. viClose fires the
    // wake-up first, so that an operation blocked in the link returns at once.
    std::mutex io;
    bool closed = false;
    std::unique_ptr<Wakeup> wakeup;      // instrument sessions
    std::shared_ptr<ResourceLock> lock;  // instrument sessions: shared with the resource's others

    // Instrument sessions. The attributes come before the transport, which may keep a
    // reference to them: they outlive it.
    std::string resource;
    ViUInt16 interfaceNumber = 0;
    SessionAttributes attributes;
    std::unique_ptr<Transport> transport;
    ViUInt16 readBufferMode = VI_FLUSH_DISABLE;
    ViUInt16 writeBufferMode = VI_FLUSH_WHEN_FULL;
    ViUInt32 readBufferSize = 4096;
    ViUInt32 writeBufferSize = 4096;
    ViUInt32 ioInBufferSize = 4096;
    ViUInt32 ioOutBufferSize = 4096;
    // VI_ATTR_IO_PROT: with VI_PROT_4882_STRS a link without a status byte or trigger
    // of its own sends "*STB?" and "*TRG" instead.
    ViUInt16 ioProtocol = VI_PROT_NORMAL;
    bool dmaAllowed = false;  // VI_ATTR_DMA_ALLOW_EN: kept; no link of qvisa's has DMA
    std::deque<PendingChunk> pending;
    // What viScanf left of its last reply when the read buffer is not flushed on
    // access: the next viScanf goes on from here; viRead does not see it.
    std::string scanLeftover;
    ViStatus scanLeftoverStatus = VI_SUCCESS;

    // Every kind.
    ViAttrState userData = 0;

    // Instrument sessions: their events and asynchronous jobs, which keep their own
    // locks (a wait for an event holds up no I/O).
    std::shared_ptr<SessionEvents> events;
    std::shared_ptr<AsyncJobs> jobs;
    // Event objects: what the event carries (`rm` is the session it belongs to).
    std::shared_ptr<const EventRecord> event;

    // Find lists.
    std::vector<std::string> found;
    std::size_t nextFound = 0;

    bool isSerial() const { return transport && transport->interfaceType() == VI_INTF_ASRL; }
    std::size_t pendingCount() const;
    // The bound qvisaSetOperationBound put on every operation (under `io`).
    bool bounded = false;
    TimePoint bound{};

    // The deadline of an operation that starts now: VI_ATTR_TMO_VALUE, or the session's
    // bound when that comes first; woken by viClose.
    Deadline operationDeadline() const {
        const Deadline own = Deadline::after(attributes.timeoutMs, wakeup.get());
        return bounded ? own.notAfter(bound) : own;
    }
};

// Adds a session to the table and gives it a fresh non-zero handle. A session that
// belongs to a resource manager is added only while that manager is still open:
// VI_NULL when it has been closed meanwhile (on another thread).
ViSession addSession(std::shared_ptr<Session> session);
// The session under `vi`, or null when there is none (never opened, or closed).
std::shared_ptr<Session> findSession(ViObject vi);
// Takes `vi` out of the table together with, for a resource manager, every session it
// opened, and the event objects of every session taken out (its own entry last). The
// caller closes them.
std::vector<std::shared_ptr<Session>> removeSession(ViObject vi);

// A session of the table with its operation lock taken: the session is still open as
// long as the lock is held. Empty (false) when the handle is unknown or closed.
class LockedSession {
public:
    explicit LockedSession(ViObject vi);
    explicit operator bool() const { return session_ != nullptr; }
    Session* operator->() const { return session_.get(); }
    Session& operator*() const { return *session_; }
    // Whether the handle names an instrument session that I/O can use:
    // VI_ERROR_INV_OBJECT for none, VI_ERROR_NSUP_OPER for a resource manager.
    ViStatus instrumentStatus() const {
        if (!session_) return VI_ERROR_INV_OBJECT;
        return session_->kind == SessionKind::Instrument ? VI_SUCCESS : VI_ERROR_NSUP_OPER;
    }
    // instrumentStatus(), and whether the resource's locks let this session use the link
    // (VI_ERROR_RSRC_LOCKED when another session holds it).
    ViStatus ioStatus() const {
        if (const ViStatus usable = instrumentStatus(); usable < VI_SUCCESS) return usable;
        return session_->lock->access(session_->handle);
    }

private:
    std::shared_ptr<Session> session_;
    std::unique_lock<std::mutex> lock_;
};

}  // namespace qvisa

#endif  // QVISA_SESSION_H
