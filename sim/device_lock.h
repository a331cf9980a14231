// The instrument's device lock: while one link holds it, no other link, on any front,
// may use the instrument. A link is known to the lock by an owner number of its own.
// Waits for the lock are sliced, so that a waiter learns within a slice that it should
// give up (its client has gone, the server is going away).
#ifndef QVSIM_DEVICE_LOCK_H
#define QVSIM_DEVICE_LOCK_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace qvsim {

class DeviceLock {
public:
    using Owner = std::uint64_t;  // 0 is nobody
    // How often a waiter asks whether it should give up.
    static constexpr std::chrono::milliseconds waitSlice{20};

    // A number no other link has.
    static Owner newOwner() {
        static std::atomic<Owner> next{1};
        return next++;
    }

    // Whether `owner` may use the instrument now: nobody else holds the lock.
    bool admits(Owner owner) const {
        const std::lock_guard lock(mutex_);
        return holder_ == 0 || holder_ == owner;
    }
    Owner holder() const {
        const std::lock_guard lock(mutex_);
        return holder_;
    }
    // How many are waiting for the lock now.
    std::size_t waiters() const {
        const std::lock_guard lock(mutex_);
        return waiters_;
    }

    // Waits up to `timeout` until `owner` is admitted, giving up early when `giveUp`
    // says so; takes the lock when `take`. Whether it was admitted (and took it).
    bool await(Owner owner, std::chrono::milliseconds timeout, bool take,
               const std::function<bool()>& giveUp = {}) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(mutex_);
        const auto free = [&] { return holder_ == 0 || holder_ == owner; };
        ++waiters_;
        while (!free()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline || (giveUp && giveUp())) {
                --waiters_;
                return false;
            }
            released_.wait_for(
                lock, std::min<std::chrono::steady_clock::duration>(deadline - now, waitSlice));
        }
        --waiters_;
        if (take) holder_ = owner;
        return true;
    }

    // Gives the lock back; false when `owner` did not hold it.
    bool release(Owner owner) {
        {
            const std::lock_guard lock(mutex_);
            if (owner == 0 || holder_ != owner) return false;
            holder_ = 0;
        }
        released_.notify_all();
        return true;
    }

    // Wakes every waiter at once (to look whether it should give up).
    void wakeAll() { released_.notify_all(); }

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    Owner holder_ = 0;
    std::size_t waiters_ = 0;
};

}  // namespace qvsim

#endif  // QVSIM_DEVICE_LOCK_H
