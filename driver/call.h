// The frame of every exported function: no C++ exception leaves through the C
// interface, and a session's calls run one at a time.
//
//   ViStatus _VI_FUNC dvQV4200_runAutoset(ViSession vi) {
//       return dvQV4200_call(vi, [&] { ... });
//   }
#ifndef DVQV4200_CALL_H
#define DVQV4200_CALL_H

#include <exception>
#include <mutex>
#include <new>

#include <visa.h>

#include "session_data.h"

// The cause of the last VI_ERROR_SYSTEM_ERROR on the calling thread ("" before any):
// what the exception said, cut to fit. Kept without allocating, so that it also holds
// when memory is short; dvQV4200_errorMessage adds it to that status's text.
void dvQV4200_keepSystemCause(const char* cause) noexcept;
const char* dvQV4200_systemCause() noexcept;

// Runs the body and turns what it throws into a status: VI_ERROR_ALLOC for memory that
// could not be had, VI_ERROR_SYSTEM_ERROR for anything else (a lock, the file system),
// with its cause kept.
template <typename Body>
ViStatus dvQV4200_guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return VI_ERROR_ALLOC;
    } catch (const std::exception& failure) {
        dvQV4200_keepSystemCause(failure.what());
        return VI_ERROR_SYSTEM_ERROR;
    } catch (...) {
        dvQV4200_keepSystemCause("an exception of unknown type");
        return VI_ERROR_SYSTEM_ERROR;
    }
}

// The deadline of one exported call on a session with the driver's data block: it
// starts with the outermost call and ends with it (see dvQV4200_callTimeLeft).
class CallDeadline {
public:
    CallDeadline(ViSession vi, SessionData* data);
    ~CallDeadline();
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

private:
    ViSession vi_;
    SessionData* data_;
};

// The same, holding the session's call lock for the whole body when the session has
// the driver's data block, and bounding the whole body by one deadline.
template <typename Body>
ViStatus dvQV4200_call(ViSession vi, Body&& body) noexcept {
    return dvQV4200_guarded([&]() -> ViStatus {
        std::unique_lock<std::recursive_mutex> lock;
        SessionData* data = dvQV4200_sessionData(vi);
        if (data) lock = std::unique_lock<std::recursive_mutex>(data->call);
        const CallDeadline deadline(vi, data);
        return body();
    });
}

#endif  // DVQV4200_CALL_H
