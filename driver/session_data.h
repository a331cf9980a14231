// The per-session data block that dvQV4200_init attaches to the instrument session as
// VI_ATTR_USER_DATA: the driver's revision, the lock that keeps whole calls on the
// session apart, and whether the link has to be cleared before the next command.
#ifndef DVQV4200_SESSION_DATA_H
#define DVQV4200_SESSION_DATA_H

#include <atomic>
#include <mutex>

#include <visa.h>

#include "runtime.h"

struct SessionData {
    ViInt16 first = 0;
    ViInt16 second = 0;
    ViInt16 third = 0;
    ViChar revision[258] = {};
    // Held for the whole of an exported call, so that two threads using one session
    // never interleave their commands and replies. Recursive: the quick acquisition and
    // the trace store call other exported functions on the same session.
    std::recursive_mutex call;
    // Set when an exchange failed, timed out or brought a reply of the wrong form:
    // whatever the instrument still sends answers no query, and the next command
    // resynchronises the link first.
    std::atomic<bool> linkDirty{false};
    // Resynchronisations sent whose answers have not been read yet (under the call
    // lock): a late one must not be taken for the next one's.
    int resyncsOutstanding = 0;
    // The resource-manager session dvQV4200_init opened with the session (VI_NULL for a
    // block attached to a session opened otherwise).
    ViSession resourceManager = VI_NULL;
    // The exported call in progress (under the call lock): how deep the calls go (the
    // quick acquisition calls others), when the outermost began, the longest timeout
    // the session had during it, and the waits of its own it made. Its deadline is
    // callStart + callWaits + callTimeout (see dvQV4200_callTimeLeft).
    int callDepth = 0;
    rt::TimePoint callStart{};
    rt::TimePoint::duration callWaits{};
    ViUInt32 callTimeout = 0;
};

// The blocks the driver attached, by session, for dvQV4200_close: VISA may keep a
// session's attributes out of reach while another thread's call waits in it, and the
// close has to wake that call before anything else.
void dvQV4200_registerBlock(ViSession vi, SessionData* block);
void dvQV4200_forgetBlock(ViSession vi);
SessionData* dvQV4200_registeredBlock(ViSession vi);

// The block attached to `vi`, or null when there is none (a session the driver did not
// open, or one already closed).
SessionData* dvQV4200_sessionData(ViSession vi);

#endif  // DVQV4200_SESSION_DATA_H
