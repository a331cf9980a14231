// The per-thread cause of the last failure (qvisaLastCause): transports and the core
// record what the operating system or the link said when an operation fails.
#ifndef QVISA_CAUSE_H
#define QVISA_CAUSE_H

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "visa.h"

namespace qvisa {

// Records `cause` for `status` on the calling thread and returns `status`, so that a
// failure path reads `return failWith(VI_ERROR_RSRC_NFOUND, "no such device");`.
ViStatus failWith(ViStatus status, std::string_view cause) noexcept;

// failWith with the operating system's text for `error` (an errno value), after
// `context` when it is not empty ("/dev/ttyUSB0: no such file or directory").
ViStatus failWithErrno(ViStatus status, int error, std::string_view context = {}) noexcept;

// The operating system's text for `error`, after `context` when it is not empty.
std::string errnoText(int error, std::string_view context = {});

// The cause recorded last on this thread.
std::string lastCause();
// Records `status` with the cause recorded last: a failure that means something else
// one layer up ("connection refused" to the portmapper is "resource not found").
ViStatus restate(ViStatus status);

// How many failures this thread has recorded so far.
std::uint64_t failuresRecorded();
// The end of an exported operation that began when `before` failures were recorded: a
// failure that recorded no cause of its own gets its status's description, so that the
// cause a tool shows always belongs to the last failure.
ViStatus settle(ViStatus status, std::uint64_t before);

// Runs an exported operation: every failure leaves a cause (settle), and no C++
// exception crosses the C interface (VI_ERROR_ALLOC when memory ran out,
// VI_ERROR_SYSTEM_ERROR for anything else).
template <typename Operation>
ViStatus atBoundary(Operation operation) noexcept {
    const std::uint64_t before = failuresRecorded();
    try {
        return settle(operation(), before);
    } catch (const std::bad_alloc&) {
        return failWith(VI_ERROR_ALLOC, "out of memory");
    } catch (const std::exception& e) {
        return failWith(VI_ERROR_SYSTEM_ERROR, e.what());
    } catch (...) {
        return failWith(VI_ERROR_SYSTEM_ERROR, "an unexpected failure inside qvisa");
    }
}

}  // namespace qvisa

#endif  // QVISA_CAUSE_H
