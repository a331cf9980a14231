// The driver's clock and its waits.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "runtime.h"

namespace rt {

namespace {

class SteadyClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void sleepFor(std::chrono::nanoseconds duration) const override {
        std::this_thread::sleep_for(duration);
    }
};

const SteadyClock steady;
std::atomic<const Clock*> installed{nullptr};

const Clock& currentClock() {
    const Clock* clock = installed.load(std::memory_order_acquire);
    return clock ? *clock : steady;
}

}  // namespace

void InstallClock(const Clock* clock) {
    installed.store(clock, std::memory_order_release);
}

TimePoint Now() {
    return currentClock().now();
}

// Longest wait: a day. A longer or infinite one is a caller's mistake, and the
// conversion of an infinite or huge count of seconds to the clock's ticks overflows.
constexpr double longestDelaySeconds = 86400.0;

void Delay(double seconds) {
    if (!(seconds > 0)) return;  // also NaN
    const double bounded = std::fmin(seconds, longestDelaySeconds);
    Pause(std::chrono::round<std::chrono::nanoseconds>(std::chrono::duration<double>(bounded)));
}

void Pause(std::chrono::nanoseconds duration) {
    if (duration.count() <= 0) return;
    currentClock().sleepFor(duration);
}

}  // namespace rt
