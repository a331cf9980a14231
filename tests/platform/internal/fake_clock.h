// A clock for qvisa's deadlines that moves only when the test moves it, so that a
// timeout of any length is tested without waiting for it. Installed for the life of
// the object.
#ifndef QVISA_TESTS_FAKE_CLOCK_H
#define QVISA_TESTS_FAKE_CLOCK_H

#include <atomic>
#include <chrono>

#include "deadline.h"

namespace qvtest {

class FakeClock final : public qvisa::Clock {
public:
    FakeClock() { qvisa::installClock(this); }
    ~FakeClock() override { qvisa::installClock(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    qvisa::TimePoint now() const override {
        return qvisa::TimePoint(std::chrono::nanoseconds(nanoseconds_.load()));
    }
    // Waits look at the clock again after this much real time.
    std::chrono::milliseconds longestWait() const override { return std::chrono::milliseconds(2); }

    void advance(std::chrono::milliseconds by) {
        nanoseconds_ += std::chrono::duration_cast<std::chrono::nanoseconds>(by).count();
    }

private:
    // Far from the steady clock's epoch, so that "now - something" never underflows.
    std::atomic<long long> nanoseconds_{
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::hours(24 * 365)).count()};
};

}  // namespace qvtest

#endif  // QVISA_TESTS_FAKE_CLOCK_H
