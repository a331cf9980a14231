// The asynchronous jobs of one instrument session (viReadAsync, viWriteAsync).
#ifndef QVISA_ASYNC_H
#define QVISA_ASYNC_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "events.h"
#include "visa.h"

namespace qvisa {

struct Session;

class AsyncJobs : public std::enable_shared_from_this<AsyncJobs> {
public:
    AsyncJobs() = default;
    ~AsyncJobs();
    AsyncJobs(const AsyncJobs&) = delete;
    AsyncJobs& operator=(const AsyncJobs&) = delete;

    // Queues a transfer of `count` bytes at `buffer` (which the caller keeps until the
    // completion); `id` is its job id.
    ViStatus start(const std::weak_ptr<Session>& session, bool read, ViBuf buffer, ViUInt32 count,
                   ViJobId& id);
    // Takes back job `id` (every job for VI_NULL) unless it has started; `aborted` gets
    // the completions of the jobs taken back (VI_ERROR_ABORT), for the caller to raise.
    // VI_ERROR_INV_JOB_ID for an id that names no job.
    ViStatus terminate(ViJobId id, std::vector<EventRecord>& aborted);
    // The session is closing: jobs not started go without completion, and the one
    // running (woken by the session's close) is waited for.
    void close();

private:
    struct Job {
        ViJobId id = VI_NULL;
        bool read = true;
        ViBuf buffer = nullptr;
        ViUInt32 count = 0;
    };
    void run(const std::weak_ptr<Session>& session);
    static ViStatus transfer(Session& session, const Job& job, std::size_t& moved);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    ViJobId nextId_ = VI_NULL;
    ViJobId running_ = VI_NULL;
    bool closed_ = false;
    std::thread worker_;
};

}  // namespace qvisa

#endif  // QVISA_ASYNC_H
