// viFlush with the input discard: what the link itself has received and nobody has read
// goes too, not only what the session keeps, and without waiting for more.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "scripted_instrument.h"
#include "test_visa_peer.h"

namespace qvtest {
namespace {

ViUInt32 available(ViSession vi) {
    ViUInt32 count = 0;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_ASRL_AVAIL_NUM, &count), VI_SUCCESS);
    return count;
}

// Waits until the serial line holds `n` bytes that no read has taken.
void awaitAvailable(ViSession vi, ViUInt32 n) {
    for (int i = 0; i < 2000 && available(vi) < n; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(available(vi), n);
}

// One reply read and the bytes behind it (`kept`) held by the session, then `late` on
// the line: input in both places a flush may discard.
void leaveInputPending(ScriptedInstrument& inst, ViSession vi, const std::string& kept,
                       const std::string& late) {
    inst.send("0\r" + kept);
    awaitAvailable(vi, static_cast<ViUInt32>(2 + kept.size()));
    ASSERT_EQ(readUpTo(vi, 50).bytes, "0\r");
    inst.send(late);
    awaitAvailable(vi, static_cast<ViUInt32>(kept.size() + late.size()));
}

TEST(VisaFlush, SerialInputDiscardEmptiesTheLine) {
    for (const ViUInt16 mask : {ViUInt16{VI_ASRL_IN_BUF_DISCARD}, ViUInt16{VI_ASRL_IN_BUF}}) {
        SCOPED_TRACE(mask);
        ScriptedInstrument inst(Link::Serial);
        const ViSession vi = inst.open();
        ASSERT_NO_FATAL_FAILURE(leaveInputPending(inst, vi, "stale\r", "late\r"));
        ASSERT_EQ(viFlush(vi, mask), VI_SUCCESS);
        EXPECT_EQ(available(vi), 0u);
        inst.send("fresh\r");
        EXPECT_EQ(readUpTo(vi, 50).bytes, "fresh\r");
    }
}

// The read buffer alone is what the session keeps; the line is left as it is.
TEST(VisaFlush, SerialReadBufferDiscardLeavesTheLine) {
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    ASSERT_NO_FATAL_FAILURE(leaveInputPending(inst, vi, "kept\r", "line\r"));
    ASSERT_EQ(viFlush(vi, VI_READ_BUF_DISCARD), VI_SUCCESS);
    EXPECT_EQ(readUpTo(vi, 50).bytes, "line\r");
}

// A loop peer's ready replies go; the flush does not wait out the session's timeout for
// replies that are not there.
TEST(VisaFlush, LoopInputDiscardTakesWhatThePeerHasReady) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 10000), VI_SUCCESS);
    inst.send("stale one\r");
    inst.send("stale two\r");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(viFlush(vi, VI_IO_IN_BUF_DISCARD), VI_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    inst.send("fresh\r");
    EXPECT_EQ(readUpTo(vi, 50).bytes, "fresh\r");
}

}  // namespace
}  // namespace qvtest
