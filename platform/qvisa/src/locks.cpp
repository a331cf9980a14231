// Resource locks. A session's locks are kept as the list of types it took, so that
// viUnlock gives back the most recent one and the nesting status says what remains.
#include "locks.h"

#include <algorithm>
#include <atomic>
#include <string>

#include <unistd.h>

#include "boundary.h"
#include "cause.h"
#include "session.h"
#include "wakeup.h"

namespace qvisa {

namespace {

std::string newKey() {
    static std::atomic<unsigned> counter{0};
    return "qvisa-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

std::string lockName(std::string_view resource) {
    std::string name(resource);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name.ends_with("::instr")) name.resize(name.size() - 7);
    return name;
}

struct LockTable {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<ResourceLock>, std::less<>> locks;
};

LockTable& lockTable() {
    static LockTable instance;
    return instance;
}

}  // namespace

int ResourceLock::heldBy(ViSession vi, ViAccessMode type) const {
    const auto it = held_.find(vi);
    if (it == held_.end()) return 0;
    return static_cast<int>(std::count(it->second.begin(), it->second.end(), type));
}

bool ResourceLock::grantable(ViSession vi, ViAccessMode type, std::string_view requestedKey) const {
    for (const auto& [holder, types] : held_) {
        if (holder == vi) continue;
        const bool exclusive =
            std::find(types.begin(), types.end(), VI_EXCLUSIVE_LOCK) != types.end();
        if (exclusive) return false;
        // Another session shares the resource: an exclusive lock would shut it out, a
        // shared one needs its key.
        if (type == VI_EXCLUSIVE_LOCK) return false;
        if (heldBy(vi, VI_SHARED_LOCK) == 0 && requestedKey != sharedKey_) return false;
    }
    return true;
}

ViStatus ResourceLock::nesting(ViSession vi) const {
    if (heldBy(vi, VI_EXCLUSIVE_LOCK) > 0) return VI_SUCCESS_NESTED_EXCLUSIVE;
    if (heldBy(vi, VI_SHARED_LOCK) > 0) return VI_SUCCESS_NESTED_SHARED;
    return VI_SUCCESS;
}

ViStatus ResourceLock::acquire(ViSession vi, ViAccessMode type, std::string_view requestedKey,
                               const Deadline& deadline, std::string& key) {
    std::unique_lock guard(mutex_);
    if (type == VI_SHARED_LOCK && heldBy(vi, VI_SHARED_LOCK) > 0 && !requestedKey.empty() &&
        requestedKey != sharedKey_)
        return failWith(VI_ERROR_INV_ACCESS_KEY,
                        "the session already shares the resource under another key");
    if (!deadline.waitFor(changed_, guard, [&] { return grantable(vi, type, requestedKey); })) {
        if (deadline.woken()) return closedDuringOperation();
        return failWith(VI_ERROR_TMO,
                        "the resource is locked by another session, which did "
                        "not let go in time");
    }
    const bool nested = heldBy(vi, type) > 0;
    if (type == VI_SHARED_LOCK && !sharedByAnyone())
        sharedKey_ = requestedKey.empty() ? newKey() : std::string(requestedKey);
    held_[vi].push_back(type);
    if (type == VI_SHARED_LOCK) key = sharedKey_;
    return nested ? (type == VI_EXCLUSIVE_LOCK ? ViStatus{VI_SUCCESS_NESTED_EXCLUSIVE}
                                               : ViStatus{VI_SUCCESS_NESTED_SHARED})
                  : ViStatus{VI_SUCCESS};
}

ViStatus ResourceLock::release(ViSession vi, ViAccessMode& type, bool& last) {
    const std::lock_guard guard(mutex_);
    const auto it = held_.find(vi);
    if (it == held_.end())
        return failWith(VI_ERROR_SESN_NLOCKED, "the session holds no lock on the resource");
    type = it->second.back();
    it->second.pop_back();
    last = std::find(it->second.begin(), it->second.end(), type) == it->second.end();
    if (it->second.empty()) held_.erase(it);
    changed_.notify_all();
    return nesting(vi);
}

ViStatus ResourceLock::access(ViSession vi) const {
    const std::lock_guard guard(mutex_);
    if (held_.empty() || held_.contains(vi)) return VI_SUCCESS;
    return failWith(VI_ERROR_RSRC_LOCKED, stateLocked() == VI_EXCLUSIVE_LOCK
                                              ? "another session holds an exclusive lock"
                                              : "other sessions share a lock on the resource");
}

void ResourceLock::releaseAll(ViSession vi) {
    const std::lock_guard guard(mutex_);
    if (held_.erase(vi) > 0) changed_.notify_all();
}

void ResourceLock::wakeWaiters() {
    const std::lock_guard guard(mutex_);
    changed_.notify_all();
}

bool ResourceLock::sharedByAnyone() const {
    return std::any_of(held_.begin(), held_.end(), [](const auto& entry) {
        const std::vector<ViAccessMode>& types = entry.second;
        return std::find(types.begin(), types.end(), VI_SHARED_LOCK) != types.end();
    });
}

ViAccessMode ResourceLock::state() const {
    const std::lock_guard guard(mutex_);
    return stateLocked();
}

ViAccessMode ResourceLock::stateLocked() const {
    ViAccessMode mode = VI_NO_LOCK;
    for (const auto& [holder, types] : held_) {
        if (std::find(types.begin(), types.end(), VI_EXCLUSIVE_LOCK) != types.end())
            return VI_EXCLUSIVE_LOCK;
        mode = VI_SHARED_LOCK;
    }
    return mode;
}

std::shared_ptr<ResourceLock> lockOfResource(std::string_view resource) {
    LockTable& t = lockTable();
    const std::string name = lockName(resource);
    const std::lock_guard guard(t.mutex);
    std::erase_if(t.locks, [](const auto& entry) { return entry.second.expired(); });
    if (const auto it = t.locks.find(name); it != t.locks.end()) return it->second.lock();
    auto lock = std::make_shared<ResourceLock>();
    t.locks.emplace(name, lock);
    return lock;
}

}  // namespace qvisa

using namespace qvisa;

extern "C" {

QVISA_API ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout,
                          ViConstKeyId requestedKey, ViKeyId accessKey) {
    return atOperation(vi, "viLock", [&]() -> ViStatus {
        LockedSession s(vi);
        if (const ViStatus usable = s.instrumentStatus(); usable < VI_SUCCESS) return usable;
        if (lockType != VI_EXCLUSIVE_LOCK && lockType != VI_SHARED_LOCK)
            return failWith(VI_ERROR_INV_LOCK_TYPE,
                            "a lock is VI_EXCLUSIVE_LOCK or VI_SHARED_LOCK");
        // An exclusive lock has no key.
        const std::string_view requested =
            lockType == VI_SHARED_LOCK && requestedKey ? std::string_view(requestedKey) : "";
        if (requested.size() >= VI_FIND_BUFLEN)
            return failWith(VI_ERROR_INV_ACCESS_KEY, "an access key has at most 255 characters");
        const Deadline deadline = Deadline::after(timeout, s->wakeup.get());
        std::string key;
        const ViStatus status = s->lock->acquire(s->handle, lockType, requested, deadline, key);
        if (status < VI_SUCCESS) return status;
        if (lockType == VI_EXCLUSIVE_LOCK && status != VI_SUCCESS_NESTED_EXCLUSIVE) {
            if (const ViStatus device = s->transport->lockDevice(deadline); device < VI_SUCCESS) {
                ViAccessMode taken = VI_NO_LOCK;
                bool last = false;
                s->lock->release(s->handle, taken, last);
                return device;
            }
        }
        if (lockType == VI_SHARED_LOCK && accessKey) {
            const std::size_t n = std::min<std::size_t>(key.size(), VI_FIND_BUFLEN - 1);
            std::copy_n(key.data(), n, accessKey);
            accessKey[n] = '\0';
        }
        return status;
    });
}

QVISA_API ViStatus viUnlock(ViSession vi) {
    return atOperation(vi, "viUnlock", [&]() -> ViStatus {
        LockedSession s(vi);
        if (const ViStatus usable = s.instrumentStatus(); usable < VI_SUCCESS) return usable;
        ViAccessMode released = VI_NO_LOCK;
        bool last = false;
        const ViStatus status = s->lock->release(s->handle, released, last);
        if (status < VI_SUCCESS) return status;
        if (released == VI_EXCLUSIVE_LOCK && last) {
            if (const ViStatus device = s->transport->unlockDevice(s->operationDeadline());
                device < VI_SUCCESS)
                return device;
        }
        return status;
    });
}

}  // extern "C"
