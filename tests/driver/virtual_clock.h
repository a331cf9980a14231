// A clock for the driver's run-time that moves only when the driver waits on it: the
// 1.5 s the instrument needs after a store or a recall, and the gaps a serial line is
// drained by, take no real time, and each wait is kept, so that tests assert the waits
// exactly. Installed for the life of the object. The driver's VISA timeouts keep the
// real clock.
//
//   qvtest::VirtualClock clock;
//   ... call the driver ...
//   EXPECT_EQ(clock.waits(), (std::vector<std::chrono::nanoseconds>{1500ms}));
#ifndef DVQV4200_TESTS_VIRTUAL_CLOCK_H
#define DVQV4200_TESTS_VIRTUAL_CLOCK_H

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime.h"
#include "scripted_instrument.h"

namespace qvtest {

class VirtualClock final : public rt::Clock {
public:
    // What counts as a wait the instrument demands, and not a look at a draining line.
    static constexpr std::chrono::milliseconds shortestWait{100};

    VirtualClock() { rt::InstallClock(this); }
    ~VirtualClock() override { rt::InstallClock(nullptr); }
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    rt::TimePoint now() const override { return rt::TimePoint(std::chrono::nanoseconds(ns_.load())); }

    void sleepFor(std::chrono::nanoseconds duration) const override {
        std::function<void(std::chrono::nanoseconds)> observer;
        {
            const std::lock_guard lock(mutex_);
            if (duration >= shortestWait) waits_.push_back(duration);
            observer = observer_;
        }
        if (observer) observer(duration);
        ns_ += duration.count();
        // Lets the instrument's side of a link move on while the driver "waits".
        std::this_thread::yield();
    }

    // Moves the clock on, as an instrument that takes its time does.
    void advance(std::chrono::nanoseconds by) { ns_ += by.count(); }

    // The waits of at least shortestWait so far, in order.
    std::vector<std::chrono::nanoseconds> waits() const {
        const std::lock_guard lock(mutex_);
        return waits_;
    }
    // Called on the waiting thread as each sleep of the driver begins, however short
    // (before the clock moves): what the instrument does "meanwhile".
    void onWait(std::function<void(std::chrono::nanoseconds)> observer) {
        const std::lock_guard lock(mutex_);
        observer_ = std::move(observer);
    }

private:
    // Far from the steady clock's epoch, so that "now - something" never underflows.
    mutable std::atomic<long long> ns_{
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::hours(24 * 365)).count()};
    mutable std::mutex mutex_;
    mutable std::vector<std::chrono::nanoseconds> waits_;
    std::function<void(std::chrono::nanoseconds)> observer_;
};

// What the instrument had received when each wait of the driver began, once `command`
// has come whole: a wait that must follow a command is seen to follow it, and what
// comes after the wait (the status check) is seen not to have been sent yet.
inline void keepWhatWasHeard(VirtualClock& clock, ScriptedInstrument& inst, std::string command,
                             std::vector<std::string>& heard) {
    clock.onWait([&inst, command = std::move(command), &heard](std::chrono::nanoseconds length) {
        if (length < VirtualClock::shortestWait) return;
        inst.waitForWritten(command, std::chrono::seconds(5));
        heard.push_back(inst.written());
    });
}

}  // namespace qvtest

#endif  // DVQV4200_TESTS_VIRTUAL_CLOCK_H
