// The wake-up is an eventfd: one descriptor, written once, read never.
#include "wakeup.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "cause.h"

namespace qvisa {

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) failWithErrno(VI_ERROR_SYSTEM_ERROR, errno, "eventfd");
}

Wakeup::~Wakeup() {
    if (fd_ >= 0) ::close(fd_);
}

void Wakeup::fire() {
    fired_.store(true, std::memory_order_release);
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

ViStatus closedDuringOperation() {
    return failWith(VI_ERROR_ABORT, "the session was closed while the operation was waiting");
}

}  // namespace qvisa
