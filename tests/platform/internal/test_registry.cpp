// The table of transports and of sessions, seen from a static qvisa: every built-in
// transport is there although nothing names its object file, and a session opened
// while its resource manager closes on another thread goes with the manager.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <qvisa_ext.h>
#include <visa.h>

#include "registry.h"
#include "transport.h"

#ifdef QVISA_TEST_HAVE_LAN_FRONT
#include "scripted_device.h"
#include "vxi11_front.h"
#endif

namespace qvtest {
namespace {

#ifdef QVISA_TEST_HAVE_LAN_FRONT
// Checks viOpen and viClose against the transport and session tables in three ways. A *IDN?
// exchange runs through a LAN front in the same process. Then openHeld() stops one viOpen halfway,
// using the flags in held, so that the manager's close surely falls inside it. Last, four threads
// open loop sessions while the manager closes at an uncontrolled moment. The last two check the
// same rule: no session outlives its manager, whether its open lost or won the race.
TEST(StaticQvisa, ServesTcpipResources) {
    ScriptedDevice device;
    device.on("*IDN?\r", "DV Instruments,QV4204,SIM00001,1.02\r");
    const qvsim::Vxi11Front front(device, {});
    ViSession rm = VI_NULL;
    ViSession vi = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, front.resource().c_str(), VI_NULL, 0, &vi), VI_SUCCESS);
    ViUInt32 count = 0;
    ASSERT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>("*IDN?\r"), 6, &count), VI_SUCCESS);
    std::vector<char> reply(512);
    ASSERT_EQ(viRead(vi, reinterpret_cast<ViPBuf>(reply.data()), 512, &count), VI_SUCCESS);
    EXPECT_EQ(std::string(reply.data(), count), "DV Instruments,QV4204,SIM00001,1.02\r");
    viClose(rm);
}
#endif

// A transport whose open waits until the test lets it go on.
struct HeldOpen {
    std::mutex lock;
    std::condition_variable changed;
    bool opening = false;
    bool release = false;
    int alive = 0;  // transports not yet destroyed
};
// Global because openHeld() has no context parameter through which the test could hand it over.
HeldOpen held;

class HeldTransport final : public qvisa::Transport {
public:
    HeldTransport() {
        const std::lock_guard guard(held.lock);
        ++held.alive;
    }
    ~HeldTransport() override {
        const std::lock_guard guard(held.lock);
        --held.alive;
    }
    ViUInt16 interfaceType() const override { return VI_INTF_TCPIP; }
    ViStatus configure(const qvisa::SessionAttributes&) override { return VI_SUCCESS; }
    ViStatus write(std::span<const std::byte>, bool, const qvisa::Deadline&) override {
        return VI_SUCCESS;
    }
    qvisa::ReadResult read(std::span<std::byte>, const qvisa::Deadline&) override {
        return {0, true, VI_SUCCESS};
    }
    ViStatus clear(const qvisa::Deadline&) override { return VI_SUCCESS; }
};

ViStatus openHeld(std::string_view, const qvisa::SessionAttributes&,
                  std::unique_ptr<qvisa::Transport>& out) {
    std::unique_lock guard(held.lock);
    held.opening = true;
    held.changed.notify_all();
    // Waiting gives up the lock, so the test can take it to set release; the predicate covers
    // spurious wakeups and a release that came first.
    held.changed.wait(guard, [] { return held.release; });
    // HeldTransport's constructor takes the same non-recursive mutex, so holding it here would
    // deadlock.
    guard.unlock();
    out = std::make_unique<HeldTransport>();
    return VI_SUCCESS;
}

TEST(SessionTable, ASessionOpenedWhileItsManagerClosesGoesWithIt) {
    qvisa::registerTransport("HELD", &openHeld);
    ViSession rm = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    // A non-null start value shows that the failed viOpen itself wrote VI_NULL.
    ViSession vi = 12345;
    ViStatus opened = VI_SUCCESS;
    std::thread opener([&] { opened = viOpen(rm, "HELD::one::INSTR", VI_NULL, 0, &vi); });
    {
        std::unique_lock guard(held.lock);
        held.changed.wait(guard, [] { return held.opening; });
    }
    // The open is still held here, and release is set only afterwards, so a viClose that waited
    // for pending opens would hang.
    ASSERT_EQ(viClose(rm), VI_SUCCESS);
    {
        const std::lock_guard guard(held.lock);
        held.release = true;
        held.changed.notify_all();
    }
    // After the join, opened and vi can be read without a lock, and viOpen is done with the
    // transport: alive went to 1 and must be 0 again.
    opener.join();
    // openHeld() itself returned VI_SUCCESS, so this status comes from the manager being gone.
    EXPECT_EQ(opened, VI_ERROR_INV_OBJECT);
    EXPECT_EQ(vi, static_cast<ViSession>(VI_NULL));
    const std::lock_guard guard(held.lock);
    EXPECT_EQ(held.alive, 0) << "the transport of the refused session was kept";
}

// Under load, for the sanitizers: sessions open and close on several threads while
// their manager closes. Every session a thread got must be gone with its manager.
ViStatus peerWrite(void*, const ViByte*, ViUInt32, ViBoolean) {
    return VI_SUCCESS;
}
ViStatus peerRead(void*, ViByte*, ViUInt32, ViUInt32* count, ViBoolean* end, ViUInt32) {
    *count = 0;
    *end = VI_TRUE;
    return VI_SUCCESS;
}

TEST(SessionTable, OpeningOnManyThreadsWhileTheManagerCloses) {
    const qvisaLoopPeer peer{nullptr, &peerWrite, &peerRead, nullptr};
    ASSERT_EQ(qvisaRegisterLoopPeer("table-stress", &peer), VI_SUCCESS);
    for (int round = 0; round < 20; ++round) {
        ViSession rm = VI_NULL;
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
        std::atomic<bool> go{false};
        // One list per thread, so push_back needs no lock; the lists are read only after the
        // joins.
        std::vector<std::vector<ViSession>> kept(4);
        std::vector<std::thread> openers;
        for (auto& sessions : kept) {
            openers.emplace_back([&, rm] {
                while (!go) std::this_thread::yield();
                for (int i = 0; i < 50; ++i) {
                    ViSession vi = VI_NULL;
                    if (viOpen(rm, "LOOP::table-stress::INSTR", VI_NULL, 0, &vi) == VI_SUCCESS)
                        sessions.push_back(vi);
                }
            });
        }
        // Lets the four threads start together; the yield makes it likelier, not certain, that
        // some opens precede the close.
        go = true;
        std::this_thread::yield();
        EXPECT_EQ(viClose(rm), VI_SUCCESS);
        for (std::thread& t : openers) t.join();
        for (const auto& sessions : kept) {
            for (const ViSession vi : sessions) {
                ViUInt16 type = 0;
                EXPECT_EQ(viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type), VI_ERROR_INV_OBJECT);
            }
        }
    }
    // peer is a local, so its name is given a null peer before it goes out of scope.
    qvisaRegisterLoopPeer("table-stress", nullptr);
}

}  // namespace
}  // namespace qvtest
