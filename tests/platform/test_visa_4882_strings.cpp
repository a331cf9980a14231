// On a serial line, VI_ATTR_IO_PROT = VI_PROT_4882_STRS makes viReadSTB ask "*STB?" and
// viAssertTrigger send "*TRG", each ended by the session's termination character (here
// the instrument's carriage return); with the normal protocol nothing goes out.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "scripted_instrument.h"

namespace {

using namespace std::chrono_literals;
using qvtest::Link;
using qvtest::ScriptedInstrument;

TEST(Serial4882Strings, TheStatusByteAndATriggerTravelAsCommonCommands) {
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    ViUInt16 stb = 7;
    EXPECT_EQ(viReadSTB(vi, &stb), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(stb, 7);
    EXPECT_EQ(inst.written(), "");
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_IO_PROT, VI_PROT_4882_STRS), VI_SUCCESS);
    inst.on("*STB?\r", "96\r");
    ASSERT_EQ(viReadSTB(vi, &stb), VI_SUCCESS);
    EXPECT_EQ(stb, 96);
    ASSERT_EQ(viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
    ASSERT_TRUE(inst.waitForWritten("*TRG\r", 2s));
    EXPECT_EQ(inst.written(), "*STB?\r*TRG\r");
}

// A serial line that ends messages with the character itself (END_OUT termchar) gets
// it once, not twice.
TEST(Serial4882Strings, AnEndOutTermcharLineGetsTheTerminatorOnce) {
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_IO_PROT, VI_PROT_4882_STRS), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR), VI_SUCCESS);
    ASSERT_EQ(viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
    ASSERT_TRUE(inst.waitForWritten("*TRG\r", 2s));
    EXPECT_EQ(inst.written(), "*TRG\r");
}

}  // namespace
