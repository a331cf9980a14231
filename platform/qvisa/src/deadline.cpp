// The clock and the deadline. Every wait is a poll() or a condition-variable wait of
// at most the clock's longest wait, after which the clock is read again: a timeout of
// any length, VI_TMO_INFINITE too, is kept exactly, and never cut by the range of
// poll()'s int milliseconds.
#include "deadline.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>

#include "wakeup.h"

namespace qvisa {

namespace {

using std::chrono::milliseconds;

class SteadyClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    milliseconds longestWait() const override { return milliseconds(INT_MAX); }
};

const SteadyClock steady;
std::atomic<const Clock*> installed{nullptr};

}  // namespace

const Clock& steadyClock() {
    return steady;
}

void installClock(const Clock* clock) {
    installed.store(clock, std::memory_order_release);
}

const Clock& currentClock() {
    const Clock* clock = installed.load(std::memory_order_acquire);
    return clock ? *clock : steady;
}

Deadline Deadline::after(ViUInt32 timeoutMs, const Wakeup* wakeup) {
    const Clock& clock = currentClock();
    if (timeoutMs == VI_TMO_INFINITE) return Deadline(&clock, TimePoint::max(), true, wakeup);
    return Deadline(&clock, clock.now() + milliseconds(timeoutMs), false, wakeup);
}

bool Deadline::passed() const {
    return !infinite_ && clock_->now() >= at_;
}

bool Deadline::woken() const {
    return wakeup_ && wakeup_->fired();
}

ViUInt32 Deadline::millisecondsLeft() const {
    if (infinite_) return VI_TMO_INFINITE;
    const auto left = std::chrono::ceil<milliseconds>(at_ - clock_->now()).count();
    if (left <= 0) return 0;
    return static_cast<ViUInt32>(std::min<long long>(left, VI_TMO_INFINITE - 1));
}

ViUInt32 Deadline::deviceTimeout() const {
    return std::max(millisecondsLeft(), kShortestDeviceTimeoutMs);
}

milliseconds Deadline::slice() const {
    const milliseconds longest = clock_->longestWait();
    if (infinite_) return longest;
    return std::min(longest, milliseconds(millisecondsLeft()));
}

WaitResult Deadline::wait(int fd, short events) const {
    for (;;) {
        if (woken()) return {Waited::Woken, 0, 0};
        pollfd fds[2] = {{fd, events, 0}, {wakeup_ ? wakeup_->fd() : -1, POLLIN, 0}};
        const nfds_t count = wakeup_ && wakeup_->valid() ? 2 : 1;
        const int ready = ::poll(fds, count, static_cast<int>(slice().count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return {Waited::Failed, 0, errno};
        if (count == 2 && fds[1].revents != 0) return {Waited::Woken, 0, 0};
        if (fds[0].revents != 0) return {Waited::Ready, fds[0].revents, 0};
        if (passed()) return {Waited::Passed, 0, 0};
    }
}

}  // namespace qvisa
