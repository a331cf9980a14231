// Asynchronous reads and writes: viReadAsync and viWriteAsync hand the transfer to a
// thread of the session's own and return at once with a job id; the transfer runs as
// viRead or viWrite would (the session's lock, its timeout), one job after the other
// in the order they were asked for, and ends with VI_EVENT_IO_COMPLETION carrying the
// job id, the status, the buffer and the count. viTerminate takes back a job that has
// not started yet (its completion says VI_ERROR_ABORT); one already on the link ends
// as its transfer does.
#include <span>

#include "async.h"
#include "boundary.h"
#include "cause.h"
#include "events.h"
#include "io.h"
#include "session.h"

namespace qvisa {

AsyncJobs::~AsyncJobs() {
    close();
}

ViStatus AsyncJobs::start(const std::weak_ptr<Session>& session, bool read, ViBuf buffer,
                          ViUInt32 count, ViJobId& id) {
    const std::lock_guard lock(mutex_);
    if (closed_) return VI_ERROR_INV_OBJECT;
    if (!worker_.joinable()) {
        // The thread keeps the jobs alive for as long as it runs.
        worker_ = std::thread([self = shared_from_this(), session] { self->run(session); });
    }
    // Ids count up and skip VI_NULL, which viTerminate takes for "every job".
    if (++nextId_ == VI_NULL) ++nextId_;
    id = nextId_;
    jobs_.push_back({id, read, buffer, count});
    changed_.notify_all();
    return VI_SUCCESS;
}

// A job taken back completes at once, here: the worker may be held on the link by the
// job before it for as long as that one's timeout.
ViStatus AsyncJobs::terminate(ViJobId id, std::vector<EventRecord>& aborted) {
    const std::lock_guard lock(mutex_);
    bool known = id == VI_NULL || id == running_;
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if (id == VI_NULL || it->id == id) {
            known = true;
            EventRecord done;
            done.type = VI_EVENT_IO_COMPLETION;
            done.operation = it->read ? "viReadAsync" : "viWriteAsync";
            done.job = it->id;
            done.buffer = it->buffer;
            done.status = VI_ERROR_ABORT;
            aborted.push_back(done);
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
    changed_.notify_all();
    return known ? ViStatus{VI_SUCCESS}
                 : failWith(VI_ERROR_INV_JOB_ID, "no such job on this session");
}

void AsyncJobs::run(const std::weak_ptr<Session>& weak) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
        if (closed_) return;
        const Job job = jobs_.front();
        jobs_.pop_front();
        running_ = job.id;
        lock.unlock();
        EventRecord done;
        done.type = VI_EVENT_IO_COMPLETION;
        done.operation = job.read ? "viReadAsync" : "viWriteAsync";
        done.job = job.id;
        done.buffer = job.buffer;
        std::shared_ptr<Session> session = weak.lock();
        if (!session) return;
        std::size_t moved = 0;
        done.status = transfer(*session, job, moved);
        done.count = moved;
        if (session->events) session->events->raise(done);
        session.reset();
        lock.lock();
        running_ = VI_NULL;
    }
}

ViStatus AsyncJobs::transfer(Session& session, const Job& job, std::size_t& moved) {
    const std::lock_guard io(session.io);
    if (session.closed) return closedDuringOperation();
    if (const ViStatus usable = session.lock->access(session.handle); usable < VI_SUCCESS)
        return usable;
    const std::uint64_t before = failuresRecorded();
    try {
        if (job.read)
            return settle(
                readMessage(session, std::span(reinterpret_cast<std::byte*>(job.buffer), job.count),
                            moved),
                before);
        return settle(
            writeMessage(session,
                         std::span(reinterpret_cast<const std::byte*>(job.buffer), job.count),
                         moved),
            before);
    } catch (const std::bad_alloc&) {
        return failWith(VI_ERROR_ALLOC, "out of memory");
    } catch (...) {
        return failWith(VI_ERROR_SYSTEM_ERROR, "an unexpected failure inside qvisa");
    }
}

void AsyncJobs::close() {
    std::thread worker;
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        jobs_.clear();
        changed_.notify_all();
        worker = std::move(worker_);
    }
    if (!worker.joinable()) return;
    if (worker.get_id() == std::this_thread::get_id()) {
        worker.detach();  // the last of the session went on its own worker
    } else {
        worker.join();
    }
}

namespace {

ViStatus startJob(ViSession vi, bool read, ViBuf buffer, ViUInt32 count, ViPJobId jobId) {
    const std::shared_ptr<Session> s = findSession(vi);
    if (!s || s->kind == SessionKind::FindList || s->kind == SessionKind::Event)
        return VI_ERROR_INV_OBJECT;
    if (s->kind != SessionKind::Instrument || !s->jobs) return VI_ERROR_NSUP_OPER;
    if (!buffer && count > 0) return VI_ERROR_USER_BUF;
    ViJobId id = VI_NULL;
    if (const ViStatus started = s->jobs->start(s, read, buffer, count, id); started < VI_SUCCESS)
        return started;
    if (jobId) *jobId = id;
    return VI_SUCCESS;
}

}  // namespace

}  // namespace qvisa

using namespace qvisa;

extern "C" {

QVISA_API ViStatus viReadAsync(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPJobId jobId) {
    return atOperation(vi, "viReadAsync", [&] { return startJob(vi, true, buf, cnt, jobId); });
}

QVISA_API ViStatus viWriteAsync(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPJobId jobId) {
    return atOperation(vi, "viWriteAsync", [&] {
        // The buffer is only read from; VISA's event attribute has one pointer type.
        return startJob(vi, false, const_cast<ViBuf>(buf), cnt, jobId);
    });
}

QVISA_API ViStatus viTerminate(ViObject vi, ViUInt16 degree, ViJobId jobId) {
    return atOperation(vi, "viTerminate", [&]() -> ViStatus {
        const std::shared_ptr<Session> s = findSession(vi);
        if (!s || s->kind == SessionKind::FindList || s->kind == SessionKind::Event)
            return VI_ERROR_INV_OBJECT;
        if (s->kind != SessionKind::Instrument || !s->jobs) return VI_ERROR_NSUP_OPER;
        if (degree != VI_NULL) return failWith(VI_ERROR_INV_DEGREE, "the degree must be VI_NULL");
        std::vector<EventRecord> aborted;
        const ViStatus status = s->jobs->terminate(jobId, aborted);
        if (s->events) {
            for (const EventRecord& done : aborted) s->events->raise(done);
        }
        return status;
    });
}

}  // extern "C"
