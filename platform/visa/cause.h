// The per-thread cause of the last failure (qvisaLastCause): transports and the core
// record what the operating system or the link said when an operation fails.
#ifndef QVISA_CAUSE_H
#define QVISA_CAUSE_H

#include <string>
#include <string_view>

#include "visa.h"

namespace qvisa {

// Records `cause` for `status` on the calling thread and returns `status`, so that a
// failure path reads `return failWith(VI_ERROR_RSRC_NFOUND, "no such device");`.
ViStatus failWith(ViStatus status, std::string_view cause);

// failWith with the operating system's text for `error` (an errno value), after
// `context` when it is not empty ("/dev/ttyUSB0: no such file or directory").
ViStatus failWithErrno(ViStatus status, int error, std::string_view context = {});

// The cause recorded last on this thread.
std::string lastCause();
// Records `status` with the cause recorded last: a failure that means something else
// one layer up ("connection refused" to the portmapper is "resource not found").
ViStatus restate(ViStatus status);

}  // namespace qvisa

#endif  // QVISA_CAUSE_H
