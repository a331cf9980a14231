// Time in the VISA layer: one clock and one deadline for every transport. A deadline
// is the moment an operation gives up (VI_ATTR_TMO_VALUE from the call's start), read
// on a clock that tests may replace, so that long, infinite and expiring timeouts are
// tested without waiting for them. A deadline may carry the session's wake-up, which
// ends every wait at once when the session is closed from another thread.
#ifndef QVISA_DEADLINE_H
#define QVISA_DEADLINE_H

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "visa.h"

namespace qvisa {

using TimePoint = std::chrono::steady_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // The longest one wait may block before it reads the clock again. The steady clock
    // moves by itself and needs no bound; a test's clock moves when the test says so,
    // and keeps waits short so that they notice.
    virtual std::chrono::milliseconds longestWait() const = 0;
};

const Clock& steadyClock();
// The clock that deadlines made from now on read: `clock`, or the steady clock again
// when it is null. The clock must outlive every deadline made on it.
void installClock(const Clock* clock);
const Clock& currentClock();

class Wakeup;

// How a wait ended.
enum class Waited {
    Ready,   // the descriptor is ready (or reports an error or a hang-up: see revents)
    Passed,  // the deadline passed first
    Woken,   // the session is being closed
    Failed,  // poll() itself failed (errno kept in `error`)
};

struct WaitResult {
    Waited outcome = Waited::Ready;
    short revents = 0;
    int error = 0;
};

class Deadline {
public:
    // `timeoutMs` from now on the current clock; VI_TMO_INFINITE never passes.
    static Deadline after(ViUInt32 timeoutMs, const Wakeup* wakeup = nullptr);

    bool infinite() const { return infinite_; }
    bool passed() const;
    // Whether the session's wake-up has fired.
    bool woken() const;
    const Wakeup* wakeup() const { return wakeup_; }
    const Clock& clock() const { return *clock_; }
    // When it passes (TimePoint::max() for an infinite one).
    TimePoint at() const { return at_; }
    // This deadline, or one at `bound` when that comes first.
    Deadline notAfter(TimePoint bound) const {
        if (!infinite_ && at_ <= bound) return *this;
        return Deadline(clock_, bound, false, wakeup_);
    }

    // The time left in whole milliseconds, rounded up: 0 once the deadline has passed,
    // VI_TMO_INFINITE without a limit, at most VI_TMO_INFINITE - 1 otherwise.
    ViUInt32 millisecondsLeft() const;
    // What a device is given to wait on the caller's behalf (a VXI-11 io_timeout or
    // lock_timeout): the time left, but never below 10 ms, so that a device asked at
    // the last moment can still hand over what it already has.
    ViUInt32 deviceTimeout() const;
    static constexpr ViUInt32 kShortestDeviceTimeoutMs = 10;

    // Waits until `fd` shows one of `events` (poll() events), the deadline passes, or
    // the wake-up fires. A deadline that has already passed still looks once, without
    // waiting, so bytes that are there are taken.
    WaitResult wait(int fd, short events) const;

    // Waits on `cv` (whose mutex `lock` holds) until `ready()` holds, the deadline
    // passes or the wake-up fires; whoever fires the wake-up also notifies `cv`.
    // Returns ready().
    template <typename Predicate>
    bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 Predicate ready) const {
        while (!ready()) {
            if (woken() || passed()) return false;
            cv.wait_for(lock, slice());
        }
        return true;
    }

private:
    Deadline(const Clock* clock, TimePoint at, bool infinite, const Wakeup* wakeup)
        : clock_(clock), at_(at), infinite_(infinite), wakeup_(wakeup) {}
    // How long the next single wait may last.
    std::chrono::milliseconds slice() const;

    const Clock* clock_;
    TimePoint at_;
    bool infinite_;
    const Wakeup* wakeup_;
};

}  // namespace qvisa

#endif  // QVISA_DEADLINE_H
