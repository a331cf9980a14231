// A session's wake-up: a descriptor that turns readable once, when the session is
// closed, so that an operation blocked in it on another thread returns at once
// instead of waiting out its timeout (or forever, with VI_TMO_INFINITE).
#ifndef QVISA_WAKEUP_H
#define QVISA_WAKEUP_H

#include <atomic>

#include "visa.h"

namespace qvisa {

class Wakeup {
public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // False when the descriptor could not be made (the cause is recorded).
    bool valid() const { return fd_ >= 0; }
    // The descriptor to poll for POLLIN.
    int fd() const { return fd_; }
    // From any thread; it stays fired.
    void fire();
    bool fired() const { return fired_.load(std::memory_order_acquire); }

private:
    int fd_ = -1;
    std::atomic<bool> fired_{false};
};

// The status of an operation that the closing of its session ended (cause recorded).
ViStatus closedDuringOperation();

}  // namespace qvisa

#endif  // QVISA_WAKEUP_H
