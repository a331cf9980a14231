#include <chrono>
#include <cmath>
#include <thread>

#include "runtime.h"

namespace rt {

// Longest wait: a day. A longer or infinite one is a caller's mistake, and the
// conversion of an infinite or huge count of seconds to the clock's ticks overflows.
constexpr double longestDelaySeconds = 86400.0;

void Delay(double seconds) {
    if (!(seconds > 0)) return;  // also NaN
    const double bounded = std::fmin(seconds, longestDelaySeconds);
    std::this_thread::sleep_for(std::chrono::duration<double>(bounded));
}

}  // namespace rt
