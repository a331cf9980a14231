// viOpen's access modes: a lock asked for with the open is held when the session is
// handed out, and a session that cannot have it within the open timeout is not made.
#include <gtest/gtest.h>
#include <visa.h>

#include "test_visa_peer.h"

namespace {

using qvtest::ChunkPeer;

TEST(OpenModes, AnExclusiveOpenHoldsTheResourceAgainstOtherSessions) {
    ChunkPeer peer("open-exclusive");
    ViSession holder = VI_NULL;
    ASSERT_EQ(viOpen(peer.rm(), peer.resource().c_str(), VI_EXCLUSIVE_LOCK, 500, &holder),
              VI_SUCCESS);
    ViAccessMode state = VI_NO_LOCK;
    ASSERT_EQ(viGetAttribute(holder, VI_ATTR_RSRC_LOCK_STATE, &state), VI_SUCCESS);
    EXPECT_EQ(state, VI_EXCLUSIVE_LOCK);
    // The fixture's own session is held off,
    EXPECT_EQ(qvtest::writeText(peer.vi(), "*CLS\n"), VI_ERROR_RSRC_LOCKED);
    // and a second exclusive open gives up within its open timeout, making no session.
    ViSession second = 12345;
    EXPECT_EQ(viOpen(peer.rm(), peer.resource().c_str(), VI_EXCLUSIVE_LOCK, 50, &second),
              VI_ERROR_TMO);
    EXPECT_EQ(second, VI_NULL);
    EXPECT_EQ(qvtest::writeText(holder, "*CLS\n"), VI_SUCCESS);
    ASSERT_EQ(viClose(holder), VI_SUCCESS);  // closing gives the lock back
    EXPECT_EQ(qvtest::writeText(peer.vi(), "*RST\n"), VI_SUCCESS);
    ASSERT_EQ(peer.writes().size(), 2u);
    EXPECT_EQ(peer.writes()[1].bytes, "*RST\n");
}

TEST(OpenModes, ASharedOpenAndModesThatCannotBe) {
    ChunkPeer peer("open-shared");
    ViSession shared = VI_NULL;
    ASSERT_EQ(viOpen(peer.rm(), peer.resource().c_str(), VI_SHARED_LOCK, 0, &shared), VI_SUCCESS);
    ViAccessMode state = VI_NO_LOCK;
    ASSERT_EQ(viGetAttribute(shared, VI_ATTR_RSRC_LOCK_STATE, &state), VI_SUCCESS);
    EXPECT_EQ(state, VI_SHARED_LOCK);
    ViSession vi = 12345;
    EXPECT_EQ(
        viOpen(peer.rm(), peer.resource().c_str(), VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK, 0, &vi),
        VI_ERROR_INV_ACC_MODE);
    EXPECT_EQ(vi, VI_NULL);
    EXPECT_EQ(viOpen(peer.rm(), peer.resource().c_str(), 8, 0, &vi), VI_ERROR_INV_ACC_MODE);
    EXPECT_EQ(viOpen(peer.rm(), peer.resource().c_str(), VI_LOAD_CONFIG, 0, &vi), VI_SUCCESS);
    EXPECT_NE(vi, VI_NULL);
}

}  // namespace
