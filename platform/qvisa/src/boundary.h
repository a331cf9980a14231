// The entry of an exported operation on a session: atBoundary (no C++ exception
// reaches C, every failure leaves its cause), and when the operation fails, the
// session's exception handlers are called on the caller's thread with the status and
// the operation's name, after the session's lock has been given back.
#ifndef QVISA_BOUNDARY_H
#define QVISA_BOUNDARY_H

#include "cause.h"
#include "events.h"

namespace qvisa {

template <typename Operation>
ViStatus atOperation(ViObject vi, const char* name, Operation operation) noexcept {
    const ViStatus status = atBoundary(operation);
    if (status < VI_SUCCESS) raiseException(vi, status, name);
    return status;
}

}  // namespace qvisa

#endif  // QVISA_BOUNDARY_H
