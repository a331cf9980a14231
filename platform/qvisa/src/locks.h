// Locks on resources (viLock, viUnlock), kept for the sessions of this process. All the
// sessions opened on one resource name share one ResourceLock. An exclusive lock keeps
// every other session off the resource; a shared lock lets in the sessions that took
// it with the same access key. A session may nest locks of both kinds. A transport may
// keep an exclusive lock in the device as well, for links of other programs
// (Transport::lockDevice); the core takes that after this one.
#ifndef QVISA_LOCKS_H
#define QVISA_LOCKS_H

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "deadline.h"
#include "visa.h"

namespace qvisa {

class ResourceLock {
public:
    // Takes a lock of `type` (VI_EXCLUSIVE_LOCK or VI_SHARED_LOCK) for session `vi`,
    // waiting until the deadline for other sessions to let go. A shared lock joins the
    // one already held when `requestedKey` is its key, and otherwise starts one under
    // `requestedKey`, or under a new key when that is empty; `key` is the key held.
    // VI_SUCCESS, or VI_SUCCESS_NESTED_EXCLUSIVE / _SHARED when the session already held
    // a lock of that type; VI_ERROR_TMO when the deadline passed first.
    ViStatus acquire(ViSession vi, ViAccessMode type, std::string_view requestedKey,
                     const Deadline& deadline, std::string& key);
    // Gives back the session's most recent lock, whose type goes to `type`; `last` says
    // whether that was its last lock of that type. VI_SUCCESS, or
    // VI_SUCCESS_NESTED_EXCLUSIVE / _SHARED while it still holds locks of that type;
    // VI_ERROR_SESN_NLOCKED when it holds none.
    ViStatus release(ViSession vi, ViAccessMode& type, bool& last);
    // Whether session `vi` may use the resource now: VI_SUCCESS or VI_ERROR_RSRC_LOCKED.
    ViStatus access(ViSession vi) const;
    // Drops every lock of a session that closes.
    void releaseAll(ViSession vi);
    // Lets lock waits look again (a session waiting in viLock is being closed).
    void wakeWaiters();
    // VI_ATTR_RSRC_LOCK_STATE: VI_NO_LOCK, VI_EXCLUSIVE_LOCK or VI_SHARED_LOCK.
    ViAccessMode state() const;

private:
    // With mutex_ held.
    bool grantable(ViSession vi, ViAccessMode type, std::string_view requestedKey) const;
    bool sharedByAnyone() const;
    ViAccessMode stateLocked() const;
    ViStatus nesting(ViSession vi) const;
    int heldBy(ViSession vi, ViAccessMode type) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Each session's locks, in the order it took them.
    std::map<ViSession, std::vector<ViAccessMode>> held_;
    std::string sharedKey_;  // while anyone holds a shared lock
};

// The lock of the resource that `resource` names (letters compared without regard to
// case, "::INSTR" at the end or not), made on first use.
std::shared_ptr<ResourceLock> lockOfResource(std::string_view resource);

}  // namespace qvisa

#endif  // QVISA_LOCKS_H
