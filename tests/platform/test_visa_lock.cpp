// viLock and viUnlock among sessions of one resource (a loop peer): what an exclusive
// and a shared lock let through, nesting, access keys, waiting for a lock, and a lock
// that goes with its session.
#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_visa_peer.h"

namespace qvtest {
namespace {

using namespace std::chrono_literals;

// Three sessions of one loop resource, so that each test can cast them as the holder of a lock,
// one that shares it, and one kept out. The peer records what gets through, which shows a refusal
// from the far end as well as from the status.
class VisaLock : public ::testing::Test {
protected:
    // The peer is named after the running test, for example "lock-RefusedRequests", so each test
    // registers and locks a resource of its own. The name can be taken here because gtest builds
    // the fixture while its test is already current.
    VisaLock()
        : peer_(std::string("lock-") +
                testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    void SetUp() override {
        // The first session is the one the peer opened for itself, so the loop starts at 1 and
        // opens two more. They go through the peer's resource manager, and closing that in the
        // peer's destructor closes them too.
        sessions_[0] = peer_.vi();
        for (std::size_t i = 1; i < sessions_.size(); ++i)
            ASSERT_EQ(viOpen(peer_.rm(), peer_.resource().c_str(), VI_NULL, 0, &sessions_[i]),
                      VI_SUCCESS);
    }

    ViSession a() const { return sessions_[0]; }
    ViSession b() const { return sessions_[1]; }
    ViSession c() const { return sessions_[2]; }

    // With the default arguments this is one attempt that does not wait, with no key asked for.
    // The key is handed back only on success; after a refusal the caller's string keeps what it
    // had.
    static ViStatus lock(ViSession vi, ViAccessMode type, ViUInt32 timeout = 0,
                         const char* requested = nullptr, std::string* key = nullptr) {
        ViChar granted[256];
        // No terminator is in the buffer beforehand, so a key read from it below ends where viLock
        // ended it. The 256 places hold a key of at most 255 characters.
        std::memset(granted, '#', sizeof granted);
        const ViStatus status = viLock(vi, type, timeout, requested, granted);
        // Nested locks answer with positive codes such as VI_SUCCESS_NESTED_SHARED, so success is
        // tested as not negative rather than as equal to VI_SUCCESS.
        if (key && status >= VI_SUCCESS) *key = granted;
        return status;
    }
    static ViAccessMode lockState(ViSession vi) {
        // 99 is no lock state, so a call that leaves the output alone cannot pass for VI_NO_LOCK,
        // which is 0.
        ViAccessMode state = 99;
        EXPECT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_LOCK_STATE, &state), VI_SUCCESS);
        return state;
    }

    ChunkPeer peer_;
    std::array<ViSession, 3> sessions_{};
};

// Every operation that reaches the link is refused to a session kept out by a lock,
// and nothing goes out.
TEST_F(VisaLock, ExclusiveLockKeepsEveryOtherSessionOffTheLink) {
    ASSERT_EQ(lock(a(), VI_EXCLUSIVE_LOCK), VI_SUCCESS);
    // Asked through b, which holds nothing: the attribute tells the state of the resource, not
    // what the asking session owns.
    EXPECT_EQ(lockState(b()), static_cast<ViAccessMode>(VI_EXCLUSIVE_LOCK));

    struct Operation {
        const char* name;
        ViStatus (*run)(ViSession);
    };
    const std::array operations{
        Operation{"viWrite", [](ViSession vi) { return writeText(vi, "*IDN?\r"); }},
        Operation{"viRead", [](ViSession vi) { return readUpTo(vi, 10).status; }},
        Operation{"viPrintf", [](ViSession vi) { return viPrintf(vi, "%s", "*RST\r"); }},
        Operation{"viScanf",
                  [](ViSession vi) {
                      int n = 0;
                      return viScanf(vi, "%d", &n);
                  }},
        Operation{"viQueryf",
                  [](ViSession vi) {
                      int n = 0;
                      return viQueryf(vi, "*ESR?\r", "%d", &n);
                  }},
        Operation{"viClear", [](ViSession vi) { return viClear(vi); }},
    };
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        // The peer has no reply queued, so a read that reached it would give VI_ERROR_TMO. The
        // locked status therefore shows that the lock is looked at before the link.
        EXPECT_EQ(op.run(b()), VI_ERROR_RSRC_LOCKED);
    }
    // The peer's record only grows, so this has to be checked before the holder writes below.
    EXPECT_TRUE(peer_.writes().empty());
    EXPECT_EQ(peer_.clears(), 0);

    // The holder goes on.
    EXPECT_EQ(writeText(a(), "*CLS\r"), VI_SUCCESS);
    ASSERT_EQ(peer_.writes().size(), 1u);
    EXPECT_EQ(peer_.writes()[0].bytes, "*CLS\r");
    // Another session cannot lock it either way, at once (timeout 0).
    EXPECT_EQ(lock(b(), VI_EXCLUSIVE_LOCK), VI_ERROR_TMO);
    EXPECT_EQ(lock(b(), VI_SHARED_LOCK), VI_ERROR_TMO);

    ASSERT_EQ(viUnlock(a()), VI_SUCCESS);
    EXPECT_EQ(lockState(b()), static_cast<ViAccessMode>(VI_NO_LOCK));
    EXPECT_EQ(writeText(b(), "*IDN?\r"), VI_SUCCESS);
}

// One session's sequence of viLock and viUnlock, and what each answers.
TEST_F(VisaLock, NestedLocksAreGivenBackMostRecentFirst) {
    // The rows are one running sequence on session a, and each depends on the locks the earlier
    // rows left. Adding or moving a row changes what the later ones must expect. For an unlock the
    // type is not used.
    struct Step {
        bool lock;  // false: viUnlock
        ViAccessMode type;
        ViStatus status;
        ViAccessMode stateAfter;
    };
    constexpr ViAccessMode none = VI_NO_LOCK, excl = VI_EXCLUSIVE_LOCK, shared = VI_SHARED_LOCK;
    // After the first four locks a holds two exclusive and two shared. The unlock status tells
    // what is still held: the counts go 2+1, 2+0, 1+0, and only the fourth unlock gives plain
    // VI_SUCCESS. The state stays exclusive as long as one exclusive lock is left, whatever shared
    // ones lie beside it.
    const std::array steps{
        Step{false, none, VI_ERROR_SESN_NLOCKED, none},
        Step{true, excl, VI_SUCCESS, excl},
        Step{true, excl, VI_SUCCESS_NESTED_EXCLUSIVE, excl},
        Step{true, shared, VI_SUCCESS, excl},
        Step{true, shared, VI_SUCCESS_NESTED_SHARED, excl},
        Step{false, none, VI_SUCCESS_NESTED_EXCLUSIVE, excl},  // a shared one went
        Step{false, none, VI_SUCCESS_NESTED_EXCLUSIVE, excl},  // the other shared one
        Step{false, none, VI_SUCCESS_NESTED_EXCLUSIVE, excl},  // one exclusive: one is left
        Step{false, none, VI_SUCCESS, none},
        Step{false, none, VI_ERROR_SESN_NLOCKED, none},
        Step{true, shared, VI_SUCCESS, shared},
        Step{true, excl, VI_SUCCESS, excl},  // alone on the resource, it may also hold it whole
        Step{false, none, VI_SUCCESS_NESTED_SHARED, shared},
        Step{false, none, VI_SUCCESS, none},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& s = steps[i];
        EXPECT_EQ(s.lock ? lock(a(), s.type) : viUnlock(a()), s.status);
        EXPECT_EQ(lockState(b()), s.stateAfter);
    }
}

TEST_F(VisaLock, SharedLockLetsInTheSessionsWithItsKey) {
    std::string key;
    ASSERT_EQ(lock(a(), VI_SHARED_LOCK, 0, nullptr, &key), VI_SUCCESS);
    // No key was asked for, so the library has to make one up, and it must fit the buffer of 256
    // with its terminator.
    ASSERT_FALSE(key.empty());
    EXPECT_LT(key.size(), 256u);
    EXPECT_EQ(lockState(c()), static_cast<ViAccessMode>(VI_SHARED_LOCK));

    std::string joined;
    ASSERT_EQ(lock(b(), VI_SHARED_LOCK, 0, key.c_str(), &joined), VI_SUCCESS);
    EXPECT_EQ(joined, key);
    EXPECT_EQ(writeText(b(), "B\r"), VI_SUCCESS);
    EXPECT_EQ(writeText(a(), "A\r"), VI_SUCCESS);

    // Without the key: kept out, and cannot join.
    EXPECT_EQ(writeText(c(), "C\r"), VI_ERROR_RSRC_LOCKED);
    // A session that holds nothing simply waits for a lock it cannot join, so a wrong key ends in
    // a timeout. The same key from b below, already a sharer, is an invalid key instead.
    EXPECT_EQ(lock(c(), VI_SHARED_LOCK, 0, "another-key"), VI_ERROR_TMO);
    EXPECT_EQ(lock(c(), VI_SHARED_LOCK), VI_ERROR_TMO);
    // A sharer cannot shut the others out.
    EXPECT_EQ(lock(b(), VI_EXCLUSIVE_LOCK), VI_ERROR_TMO);
    // Nor change the key of its own lock.
    EXPECT_EQ(lock(b(), VI_SHARED_LOCK, 0, "another-key"), VI_ERROR_INV_ACCESS_KEY);

    // b becomes the only sharer, which is what lets its exclusive request through after the same
    // request timed out above.
    ASSERT_EQ(viUnlock(a()), VI_SUCCESS);
    // Alone now, b may take it whole.
    EXPECT_EQ(lock(b(), VI_EXCLUSIVE_LOCK), VI_SUCCESS);
    EXPECT_EQ(writeText(a(), "A\r"), VI_ERROR_RSRC_LOCKED);
    // b holds a shared and an exclusive lock here. The first unlock gives back the exclusive one
    // and reports the shared one left; the second frees the resource, so c can write.
    EXPECT_EQ(viUnlock(b()), VI_SUCCESS_NESTED_SHARED);
    EXPECT_EQ(viUnlock(b()), VI_SUCCESS);
    EXPECT_EQ(writeText(c(), "C\r"), VI_SUCCESS);

    // Only the bytes are compared. The refused writes, c's first and a's last, must be missing,
    // which leaves B, A, C in the order they were let through.
    std::vector<std::string> written;
    for (const Chunk& w : peer_.writes()) written.push_back(w.bytes);
    EXPECT_EQ(written, (std::vector<std::string>{"B\r", "A\r", "C\r"}));
}

TEST_F(VisaLock, ASharedLockTakesTheKeyAskedFor) {
    std::string key;
    // The first sharer's request sets the key, and b joins by naming the same one.
    ASSERT_EQ(lock(a(), VI_SHARED_LOCK, 0, "bench-7", &key), VI_SUCCESS);
    EXPECT_EQ(key, "bench-7");
    ASSERT_EQ(lock(b(), VI_SHARED_LOCK, 0, "bench-7", &key), VI_SUCCESS);
    EXPECT_EQ(key, "bench-7");
}

// b waits for a's exclusive lock and gets it when a lets go, by viUnlock or viClose.
TEST_F(VisaLock, AWaitingLockIsGrantedWhenTheHolderLetsGo) {
    // viUnlock has to come first: viClose ends session a, which could not take the lock for
    // another round.
    for (const auto letGo : {&viUnlock, &viClose}) {
        SCOPED_TRACE(letGo == &viUnlock ? "viUnlock" : "viClose");
        ASSERT_EQ(lock(a(), VI_EXCLUSIVE_LOCK), VI_SUCCESS);
        // The 20 seconds are well beyond the waits below, so the lock ends by being granted and
        // not by running out. The handle is copied into the lambda, which leaves the fixture to
        // this thread.
        auto waiting = std::async(std::launch::async,
                                  [vi = b()] { return lock(vi, VI_EXCLUSIVE_LOCK, 20000); });
        // Still unfinished after 100 ms: the request is waiting, not refused at once.
        ASSERT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
        ASSERT_EQ(letGo(a()), VI_SUCCESS);
        ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(waiting.get(), VI_SUCCESS);
        EXPECT_EQ(writeText(c(), "C\r"), VI_ERROR_RSRC_LOCKED);
        // b gives the lock back so that a can take it at the start of the next round.
        ASSERT_EQ(viUnlock(b()), VI_SUCCESS);
    }
}

TEST_F(VisaLock, AWaitingLockGivesUpAtItsTimeout) {
    ASSERT_EQ(lock(a(), VI_EXCLUSIVE_LOCK), VI_SUCCESS);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lock(b(), VI_EXCLUSIVE_LOCK, 150), VI_ERROR_TMO);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the whole timeout was waited out; the upper one is wide to allow
    // for a busy machine.
    EXPECT_GE(waited, 150ms);
    EXPECT_LT(waited, 5s);
}

TEST_F(VisaLock, ClosingASessionEndsItsOwnWaitForALock) {
    ASSERT_EQ(lock(a(), VI_EXCLUSIVE_LOCK), VI_SUCCESS);
    // a keeps its lock and the timeout is infinite, so closing b is the one thing here that can
    // end the wait. The status is then VI_ERROR_ABORT rather than a timeout, and a's lock is
    // untouched.
    auto waiting = std::async(std::launch::async,
                              [vi = b()] { return lock(vi, VI_EXCLUSIVE_LOCK, VI_TMO_INFINITE); });
    ASSERT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    ASSERT_EQ(viClose(b()), VI_SUCCESS);
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), VI_ERROR_ABORT);
    EXPECT_EQ(lockState(a()), static_cast<ViAccessMode>(VI_EXCLUSIVE_LOCK));
}

TEST_F(VisaLock, RefusedRequests) {
    struct Case {
        const char* name;
        ViSession vi;
        ViAccessMode type;
        ViStatus status;
    };
    // A handle that was valid once and has been closed. It must be refused as no object, while the
    // resource manager is a live object that merely does not support locking.
    ViSession closed = VI_NULL;
    ASSERT_EQ(viOpen(peer_.rm(), peer_.resource().c_str(), VI_NULL, 0, &closed), VI_SUCCESS);
    ASSERT_EQ(viClose(closed), VI_SUCCESS);
    const std::array cases{
        Case{"no lock", a(), VI_NO_LOCK, VI_ERROR_INV_LOCK_TYPE},
        Case{"unknown type", a(), 7, VI_ERROR_INV_LOCK_TYPE},
        Case{"resource manager", peer_.rm(), VI_EXCLUSIVE_LOCK, VI_ERROR_NSUP_OPER},
        Case{"closed session", closed, VI_EXCLUSIVE_LOCK, VI_ERROR_INV_OBJECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lock(c.vi, c.type), c.status);
    }
    // 256 characters leave no room for the terminator in a key buffer of 256, so the longest key
    // that fits has 255.
    const std::string longKey(256, 'k');
    EXPECT_EQ(lock(a(), VI_SHARED_LOCK, 0, longKey.c_str()), VI_ERROR_INV_ACCESS_KEY);
    EXPECT_EQ(viUnlock(peer_.rm()), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viUnlock(closed), VI_ERROR_INV_OBJECT);
    // None of the refused requests may leave a lock behind.
    EXPECT_EQ(lockState(a()), static_cast<ViAccessMode>(VI_NO_LOCK));
}

}  // namespace
}  // namespace qvtest
