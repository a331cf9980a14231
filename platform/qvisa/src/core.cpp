// Resource managers, opening and closing sessions, buffers and device clear.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "aliases.h"
#include "async.h"
#include "boundary.h"
#include "cause.h"
#include "events.h"
#include "registry.h"
#include "session.h"
#include "trace.h"
#include "visa.h"

namespace qvisa {

namespace {

// The board number in "ASRL3::INSTR" or "TCPIP0::host::inst0::INSTR": the digits right
// after the interface name; 0 when there are none.
ViUInt16 interfaceNumberOf(std::string_view resource) {
    std::size_t i = 0;
    while (i < resource.size() && ((resource[i] >= 'A' && resource[i] <= 'Z') ||
                                   (resource[i] >= 'a' && resource[i] <= 'z')))
        ++i;
    unsigned number = 0;
    for (; i < resource.size() && resource[i] >= '0' && resource[i] <= '9'; ++i) {
        number = number * 10 + static_cast<unsigned>(resource[i] - '0');
        if (number > 0xFFFF) return 0;
    }
    return static_cast<ViUInt16>(number);
}

// VISA interface types that qvisa has no transport for.
constexpr std::array<std::string_view, 6> otherInterfaces = {"GPIB-VXI", "GPIB", "VXI",
                                                             "PXI",      "USB",  "FIREWIRE"};

// A name no transport takes: of a VISA interface qvisa does not serve, or no VISA
// resource name at all.
ViStatus unserved(std::string_view resource) {
    for (const std::string_view type : otherInterfaces) {
        if (!startsWithIgnoringCase(resource, type)) continue;
        const std::string_view rest = resource.substr(type.size());
        if (rest.empty() || rest.starts_with("::") || (rest[0] >= '0' && rest[0] <= '9'))
            return failWith(VI_ERROR_RSRC_NFOUND,
                            std::string(type) +
                                " resources are not supported: qvisa serves ASRL, TCPIP and LOOP");
    }
    return failWith(VI_ERROR_INV_RSRC_NAME,
                    "\"" + std::string(resource) +
                        "\" is not a VISA resource name (ASRL1::INSTR, "
                        "ASRL/dev/ttyUSB0::INSTR, TCPIP::host::INSTR, ...)");
}

void closeOne(Session& session) {
    const std::lock_guard guard(session.io);
    if (session.lock) session.lock->releaseAll(session.handle);
    session.closed = true;
    session.transport.reset();
    session.pending.clear();
    session.scanLeftover.clear();
}

ViStatus openSession(ViSession sesn, ViConstRsrc name, ViUInt32 openTimeout, ViPSession vi) {
    const std::shared_ptr<Session> rm = findSession(sesn);
    if (!rm || rm->kind != SessionKind::ResourceManager) return VI_ERROR_INV_OBJECT;
    if (!name || !*name) return failWith(VI_ERROR_INV_RSRC_NAME, "the resource name is empty");
    if (!vi) return VI_ERROR_USER_BUF;
    // A name without "::" may be an alias of the aliases file (aliases.h).
    const std::optional<std::string> aliased =
        std::string_view(name).find("::") == std::string_view::npos ? resourceOfAlias(name)
                                                                    : std::nullopt;
    const std::string_view resource = aliased ? std::string_view(*aliased) : std::string_view(name);
    const TransportFactory factory = findTransport(resource);
    if (!factory) return unserved(resource);

    auto session = std::make_shared<Session>();
    session->kind = SessionKind::Instrument;
    session->rm = sesn;
    session->resource = resource;
    session->interfaceNumber = interfaceNumberOf(resource);
    session->wakeup = std::make_unique<Wakeup>();
    if (!session->wakeup->valid()) return VI_ERROR_SYSTEM_ERROR;
    session->lock = lockOfResource(resource);
    session->events = std::make_shared<SessionEvents>();
    session->jobs = std::make_shared<AsyncJobs>();
    // A connection is made within the open timeout; VI_TMO_IMMEDIATE, what nearly every
    // program passes, leaves the session's own timeout as the bound. The transport may
    // keep the attributes, so the session's own are lent for the open and put back.
    const ViUInt32 sessionTimeout = session->attributes.timeoutMs;
    if (openTimeout != VI_TMO_IMMEDIATE) session->attributes.timeoutMs = openTimeout;
    const ViStatus opened = factory(resource, session->attributes, session->transport);
    session->attributes.timeoutMs = sessionTimeout;
    if (opened < VI_SUCCESS) return opened;
    if (!session->transport) return VI_ERROR_SYSTEM_ERROR;
    if (const ViStatus status = session->transport->configure(session->attributes);
        status < VI_SUCCESS)
        return status;
    // The manager may have been closed on another thread meanwhile; the session then
    // goes with it.
    const ViSession handle = addSession(session);
    if (handle == VI_NULL) {
        closeOne(*session);
        return VI_ERROR_INV_OBJECT;
    }
    session->events->setSession(handle);
    *vi = handle;
    return VI_SUCCESS;
}

constexpr ViUInt16 bufferMasks = VI_READ_BUF | VI_WRITE_BUF | VI_IO_IN_BUF | VI_IO_OUT_BUF;
constexpr ViUInt16 flushMasks = VI_READ_BUF | VI_WRITE_BUF | VI_READ_BUF_DISCARD |
                                VI_WRITE_BUF_DISCARD | VI_IO_IN_BUF | VI_IO_OUT_BUF |
                                VI_IO_IN_BUF_DISCARD | VI_IO_OUT_BUF_DISCARD;

ViStatus setBuffers(ViSession vi, ViUInt16 mask, ViUInt32 size) {
    LockedSession s(vi);
    if (const ViStatus usable = s.instrumentStatus(); usable < VI_SUCCESS) return usable;
    if (mask == 0 || (mask & ~bufferMasks) != 0) return VI_ERROR_INV_MASK;
    // Writes go out at once and reads are not limited by these sizes; the sizes are
    // kept so that the attributes report them.
    if (mask & VI_READ_BUF) s->readBufferSize = size;
    if (mask & VI_WRITE_BUF) s->writeBufferSize = size;
    if (mask & VI_IO_IN_BUF) s->ioInBufferSize = size;
    if (mask & VI_IO_OUT_BUF) s->ioOutBufferSize = size;
    return VI_SUCCESS;
}

}  // namespace

}  // namespace qvisa

using namespace qvisa;

extern "C" {

QVISA_API ViStatus viOpenDefaultRM(ViPSession vi) {
    return atBoundary([&]() -> ViStatus {
        if (!vi) return VI_ERROR_USER_BUF;
        auto rm = std::make_shared<Session>();
        rm->kind = SessionKind::ResourceManager;
        *vi = addSession(std::move(rm));
        return VI_SUCCESS;
    });
}

QVISA_API ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                          ViPSession vi) {
    const ViAccessMode lockType = mode & (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK);
    const ViStatus status = atBoundary([&]() -> ViStatus {
        if ((mode &
             ~static_cast<ViAccessMode>(VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK | VI_LOAD_CONFIG)) !=
                0 ||
            lockType == (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK))
            return VI_ERROR_INV_ACC_MODE;
        const ViStatus opened = openSession(sesn, name, timeout, vi);
        // A lock asked for with the open is taken as viLock takes it, within the open
        // timeout; a session that cannot have it is not handed out.
        if (opened < VI_SUCCESS || lockType == VI_NO_LOCK) return opened;
        if (const ViStatus locked = viLock(*vi, lockType, timeout, VI_NULL, VI_NULL);
            locked < VI_SUCCESS) {
            viClose(*vi);
            return locked;
        }
        return opened;
    });
    if (vi && status < VI_SUCCESS) *vi = VI_NULL;
    traceOpen(status < VI_SUCCESS || !vi ? VI_NULL : *vi, name ? std::string_view(name) : "",
              status);
    return status;
}

QVISA_API ViStatus viClose(ViObject vi) {
    return atBoundary([&]() -> ViStatus {
        const std::vector<std::shared_ptr<Session>> sessions = removeSession(vi);
        if (sessions.empty()) {
            traceClose(vi, VI_ERROR_INV_OBJECT);
            return VI_ERROR_INV_OBJECT;
        }
        // Operations still blocked in these sessions on other threads return first.
        for (const std::shared_ptr<Session>& session : sessions) {
            if (session->wakeup) session->wakeup->fire();
            if (session->lock) session->lock->wakeWaiters();
        }
        // Then the session's jobs and the handlers still running end (unless this is
        // one of them), before the link goes.
        for (const std::shared_ptr<Session>& session : sessions) {
            if (session->jobs) session->jobs->close();
            if (session->events) session->events->close();
        }
        for (const std::shared_ptr<Session>& session : sessions) {
            closeOne(*session);
            if (session->kind != SessionKind::Event) traceClose(session->handle, VI_SUCCESS);
        }
        return VI_SUCCESS;
    });
}

QVISA_API ViStatus viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size) {
    const ViStatus status =
        atOperation(vi, "viSetBuf", [&]() -> ViStatus { return setBuffers(vi, mask, size); });
    traceSetBuf(vi, mask, size, status);
    return status;
}

QVISA_API ViStatus viFlush(ViSession vi, ViUInt16 mask) {
    return atOperation(vi, "viFlush", [&]() -> ViStatus {
        LockedSession s(vi);
        if (const ViStatus usable = s.instrumentStatus(); usable < VI_SUCCESS) return usable;
        if (mask == 0 || (mask & ~flushMasks) != 0) return VI_ERROR_INV_MASK;
        // Writes are never held back, so only received bytes can be waiting.
        if (mask & (VI_READ_BUF | VI_READ_BUF_DISCARD)) s->scanLeftover.clear();
        if (mask & (VI_READ_BUF | VI_READ_BUF_DISCARD | VI_IO_IN_BUF | VI_IO_IN_BUF_DISCARD))
            s->pending.clear();
        // The receive buffer is also what the link itself holds unread (VI_ASRL_IN_BUF on
        // a serial line is VI_IO_IN_BUF).
        if (mask & (VI_IO_IN_BUF | VI_IO_IN_BUF_DISCARD)) s->transport->discardInput();
        return VI_SUCCESS;
    });
}

QVISA_API ViStatus viClear(ViSession vi) {
    return atOperation(vi, "viClear", [&]() -> ViStatus {
        LockedSession s(vi);
        if (const ViStatus usable = s.ioStatus(); usable < VI_SUCCESS) return usable;
        s->pending.clear();
        s->scanLeftover.clear();
        return s->transport->clear(s->operationDeadline());
    });
}

}  // extern "C"
