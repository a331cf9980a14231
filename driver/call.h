// The frame of every exported function: no C++ exception leaves through the C
// interface, and a session's calls run one at a time.
//
//   ViStatus _VI_FUNC dvQV4200_runAutoset(ViSession vi) {
//       return dvQV4200_call(vi, [&] { ... });
//   }
#ifndef DVQV4200_CALL_H
#define DVQV4200_CALL_H

#include <mutex>
#include <new>

#include <visa.h>

#include "session_data.h"

// Runs the body and turns what it throws into a status: VI_ERROR_ALLOC for memory that
// could not be had, VI_ERROR_SYSTEM_ERROR for anything else (a lock, the file system).
template <typename Body>
ViStatus dvQV4200_guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return VI_ERROR_ALLOC;
    } catch (...) {
        return VI_ERROR_SYSTEM_ERROR;
    }
}

// The same, holding the session's call lock for the whole body when the session has
// the driver's data block.
template <typename Body>
ViStatus dvQV4200_call(ViSession vi, Body&& body) noexcept {
    return dvQV4200_guarded([&]() -> ViStatus {
        std::unique_lock<std::recursive_mutex> lock;
        if (SessionData* data = dvQV4200_sessionData(vi)) {
            lock = std::unique_lock<std::recursive_mutex>(data->call);
        }
        return body();
    });
}

#endif  // DVQV4200_CALL_H
