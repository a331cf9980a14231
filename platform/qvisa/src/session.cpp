// The session table. Handles count up from 1 and skip 0 and handles still in use, so
// a handle closed a moment ago is not handed out again for a long while: a stale
// handle gives VI_ERROR_INV_OBJECT instead of reaching someone else's session.
#include "session.h"

#include <map>
#include <numeric>

namespace qvisa {

namespace {

struct SessionTable {
    std::mutex lock;
    std::map<ViSession, std::shared_ptr<Session>> sessions;
    ViSession next = 1;
};

SessionTable& table() {
    static SessionTable instance;
    return instance;
}

}  // namespace

std::size_t Session::pendingCount() const {
    return std::accumulate(pending.begin(), pending.end(), std::size_t{0},
                           [](std::size_t sum, const PendingChunk& c) { return sum + c.size(); });
}

ViSession addSession(std::shared_ptr<Session> session) {
    SessionTable& t = table();
    const std::lock_guard guard(t.lock);
    if (session->kind != SessionKind::ResourceManager) {
        // An event object belongs to an instrument session, the others to a manager.
        const SessionKind owner = session->kind == SessionKind::Event
                                      ? SessionKind::Instrument
                                      : SessionKind::ResourceManager;
        const auto manager = t.sessions.find(session->rm);
        if (manager == t.sessions.end() || manager->second->kind != owner) return VI_NULL;
    }
    while (t.next == VI_NULL || t.sessions.contains(t.next)) ++t.next;
    const ViSession handle = t.next++;
    session->handle = handle;
    if (session->kind == SessionKind::ResourceManager) session->rm = handle;
    t.sessions.emplace(handle, std::move(session));
    return handle;
}

std::shared_ptr<Session> findSession(ViObject vi) {
    SessionTable& t = table();
    const std::lock_guard guard(t.lock);
    const auto it = t.sessions.find(vi);
    return it == t.sessions.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Session>> removeSession(ViObject vi) {
    SessionTable& t = table();
    const std::lock_guard guard(t.lock);
    std::vector<std::shared_ptr<Session>> removed;
    const auto it = t.sessions.find(vi);
    if (it == t.sessions.end()) return removed;
    const std::shared_ptr<Session> self = it->second;
    t.sessions.erase(it);
    // What belongs to a removed session goes with it: a manager's sessions, and the
    // event objects of those and of an instrument session.
    std::vector<ViSession> owners{vi};
    for (std::size_t i = 0; i < owners.size(); ++i) {
        for (auto s = t.sessions.begin(); s != t.sessions.end();) {
            if (s->second->rm == owners[i] && s->second->kind != SessionKind::ResourceManager) {
                removed.push_back(s->second);
                owners.push_back(s->first);
                s = t.sessions.erase(s);
            } else {
                ++s;
            }
        }
    }
    removed.push_back(self);
    return removed;
}

LockedSession::LockedSession(ViObject vi) : session_(findSession(vi)) {
    if (!session_) return;
    lock_ = std::unique_lock(session_->io);
    if (session_->closed) {
        lock_.unlock();
        session_.reset();
    }
}

}  // namespace qvisa
