// The scripted instrument that the driver's tests stand on: how it answers, what it
// records, and the session open() hands out.
#include <string>

#include <gtest/gtest.h>

#include "scripted_instrument.h"
#include "test_visa_peer.h"

namespace qvtest {
namespace {

using namespace std::chrono_literals;

// Runs the same tests over a serial and a loop link to pin down what the scripted instrument
// promises to the driver's tests. The fixture opens a session in SetUp; a test then teaches
// replies with on() or onPrefix(), writes commands, reads the answers and compares them with what
// the instrument recorded. Rules must be taught before the command that needs them is complete.
// The two lifetime tests at the end build their own loop instrument instead of using the fixture.
// The function here turns the link into the suffix of the test's name.
std::string linkName(const testing::TestParamInfo<Link>& info) {
    return info.param == Link::Serial ? "Serial" : "Loop";
}

// Each test gets a fresh instrument, so rules and records do not carry over. The session is not
// closed here: the instrument's destructor does that.
class VisaFixture : public testing::TestWithParam<Link> {
protected:
    void SetUp() override {
        vi_ = inst_.open();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use vi_
        // without checking it.
        ASSERT_NE(vi_, VI_NULL);
    }
    // Does one write and one read of at most 100 bytes. The read's status is dropped, so a timeout
    // shows as an empty string. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    std::string ask(std::string_view command) {
        EXPECT_EQ(writeText(vi_, command), VI_SUCCESS);
        return readUpTo(vi_, 100).bytes;
    }
    ScriptedInstrument inst_{GetParam()};
    ViSession vi_ = VI_NULL;
};

TEST_P(VisaFixture, AnswersByTheFirstMatchingRuleAndSpendsCountedOnes) {
    // The counted rule must come first: rules are tried in the order they were taught, so behind
    // the unlimited one it would never be reached.
    inst_.on("*ESR?\r", "32\r", 1);
    inst_.on("*ESR?\r", "0\r");
    inst_.onPrefix("MMEM:DATA? ", "#13abc\r\n");
    EXPECT_EQ(ask("*ESR?\r"), "32\r");
    EXPECT_EQ(ask("*ESR?\r"), "0\r");
    EXPECT_EQ(ask("*ESR?\r"), "0\r");
    // Serial replies end at the carriage return: the block reply comes in two reads.
    EXPECT_EQ(writeText(vi_, "MMEM:DATA? \"A.TRC\"\r"), VI_SUCCESS);
    const std::string block = readUpTo(vi_, 100).bytes;
    // On the serial link the first read gives "#13abc\r" and the second the remaining "\n". The
    // loop link delivers all of it at once, and a second read there would only run into the
    // timeout.
    EXPECT_EQ(GetParam() == Link::Serial ? block + readUpTo(vi_, 100).bytes : block, "#13abc\r\n");
    EXPECT_EQ(inst_.written(), "*ESR?\r*ESR?\r*ESR?\rMMEM:DATA? \"A.TRC\"\r");
}

TEST_P(VisaFixture, CommandIsCompleteOnlyAtItsCarriageReturn) {
    inst_.on("*IDN?\r", "QV4200\r");
    ASSERT_EQ(writeText(vi_, "*ID"), VI_SUCCESS);
    ASSERT_EQ(writeText(vi_, "N?"), VI_SUCCESS);
    // This write ends the command begun by the two before it and brings a whole second one, so two
    // replies are due.
    ASSERT_EQ(writeText(vi_, "\r*IDN?\r"), VI_SUCCESS);
    EXPECT_EQ(readUpTo(vi_, 100).bytes, "QV4200\r");
    EXPECT_EQ(readUpTo(vi_, 100).bytes, "QV4200\r");
    EXPECT_EQ(inst_.written(), "*IDN?\r*IDN?\r");
}

TEST_P(VisaFixture, WholeLineMustMatchAndUnmatchedCommandsAreOnlyRecorded) {
    inst_.on("*ESR?\r", "0\r");
    // The first command below gets no reply, so its read lasts the whole timeout; 30 ms keeps that
    // short.
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 30), VI_SUCCESS);
    // "\r*ESR?\r" is two commands: a lone "\r", then "*ESR?\r".
    EXPECT_EQ(ask(":*ESR?\r"), "");
    EXPECT_EQ(ask("\r*ESR?\r"), "0\r");
    EXPECT_EQ(inst_.written(), ":*ESR?\r\r*ESR?\r");
}

TEST_P(VisaFixture, SendsUnpromptedBytes) {
    inst_.send("1\r");
    EXPECT_EQ(readUpTo(vi_, 100).bytes, "1\r");
    EXPECT_TRUE(inst_.written().empty());
}

TEST_P(VisaFixture, OpenLeavesTheSessionAsTheDriverSetsItUpWithACleanRecord) {
    // The session already has its 4000 ms timeout, yet the record is empty: what open() sets up is
    // not counted, only what comes after it.
    EXPECT_TRUE(inst_.attributes().empty());
    EXPECT_TRUE(inst_.written().empty());
    ViUInt32 timeout = 0;
    // The variables start at values other than those expected, so a call that reports success
    // without writing its output fails the test.
    ViBoolean termCharEnabled = VI_TRUE;
    ViUInt16 readMode = 0;
    ViUInt16 writeMode = 0;
    ViUInt16 type = 0;
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_TMO_VALUE, &timeout), VI_SUCCESS);
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_TERMCHAR_EN, &termCharEnabled), VI_SUCCESS);
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_RD_BUF_OPER_MODE, &readMode), VI_SUCCESS);
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_WR_BUF_OPER_MODE, &writeMode), VI_SUCCESS);
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_INTF_TYPE, &type), VI_SUCCESS);
    EXPECT_EQ(timeout, 4000u);
    EXPECT_EQ(termCharEnabled, VI_FALSE);
    EXPECT_EQ(readMode, VI_FLUSH_ON_ACCESS);
    EXPECT_EQ(writeMode, VI_FLUSH_ON_ACCESS);
    // Compares two truths: the type must be serial on the serial link and must not be serial on
    // the loop link.
    EXPECT_EQ(type == VI_INTF_ASRL, GetParam() == Link::Serial);
    if (GetParam() == Link::Serial) {
        ViUInt32 baud = 0;
        ViUInt16 endIn = 0;
        ViUInt16 endOut = 9;
        ViUInt16 flow = 0;
        ViUInt8 termChar = 0;
        ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_ASRL_BAUD, &baud), VI_SUCCESS);
        ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_ASRL_END_IN, &endIn), VI_SUCCESS);
        ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_ASRL_END_OUT, &endOut), VI_SUCCESS);
        ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_ASRL_FLOW_CNTRL, &flow), VI_SUCCESS);
        ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_TERMCHAR, &termChar), VI_SUCCESS);
        EXPECT_EQ(baud, 115200u);
        // This setting, and not VI_ATTR_TERMCHAR_EN, makes serial reads end at the carriage return
        // (13), which is why the latter can be off.
        EXPECT_EQ(endIn, VI_ASRL_END_TERMCHAR);
        EXPECT_EQ(endOut, VI_ASRL_END_NONE);
        EXPECT_EQ(flow, VI_ASRL_FLOW_RTS_CTS);
        EXPECT_EQ(termChar, 13);
    }
}

TEST_P(VisaFixture, RecordsAttributesAndBuffersOfItsOwnSessionsOnly) {
    ScriptedInstrument other(GetParam());
    const ViSession otherVi = other.open();
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 10000), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(otherVi, VI_ATTR_TMO_VALUE, 80000), VI_SUCCESS);
    ASSERT_EQ(viSetBuf(vi_, VI_READ_BUF, 4000), VI_SUCCESS);
    // A refused change is recorded as well, together with its status, and becomes the third entry
    // below.
    EXPECT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, 5), VI_ERROR_NSUP_ATTR_STATE);
    // A session the driver opens itself on the same resource counts too (a serial line
    // takes one session at a time).
    ASSERT_EQ(viClose(vi_), VI_SUCCESS);
    ViSession rm = VI_NULL;
    ViSession direct = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, inst_.resource().c_str(), VI_NULL, 0, &direct), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(direct, VI_ATTR_USER_DATA, 0x1234), VI_SUCCESS);
    // Closing the resource manager also closes the session opened through it, so `direct` needs no
    // viClose of its own.
    ASSERT_EQ(viClose(rm), VI_SUCCESS);

    const std::vector<AttributeChange> got = inst_.attributes();
    // The four are the timeout, the buffer size, the refused change and the user data; the 80000
    // set on the other instrument's session must not be among them.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].vi, vi_);
    EXPECT_EQ(got[0].attribute, VI_ATTR_TMO_VALUE);
    EXPECT_EQ(got[0].value, 10000u);
    EXPECT_EQ(got[0].status, VI_SUCCESS);
    // A viSetBuf call shares the list with the attributes: its mask is stored with the top bit
    // set, and the size as the value.
    EXPECT_EQ(got[1].attribute, VI_READ_BUF | 0x80000000u);
    EXPECT_EQ(got[1].value, 4000u);
    EXPECT_EQ(got[2].attribute, VI_ATTR_TERMCHAR_EN);
    EXPECT_EQ(got[2].status, VI_ERROR_NSUP_ATTR_STATE);
    EXPECT_EQ(got[3].vi, direct);
    EXPECT_EQ(got[3].attribute, VI_ATTR_USER_DATA);
    ASSERT_EQ(other.attributes().size(), 1u);
    EXPECT_EQ(other.attributes()[0].value, 80000u);
}

TEST_P(VisaFixture, WaitForWrittenSeesTheTailOrGivesUp) {
    ASSERT_EQ(writeText(vi_, "HCOP:SDUM\r"), VI_SUCCESS);
    EXPECT_TRUE(inst_.waitForWritten("SDUM\r", 2s));
    // This text never comes, so the call uses up its whole limit, which is therefore short.
    EXPECT_FALSE(inst_.waitForWritten("UNDO\r", 10ms));
    inst_.clearWritten();
    EXPECT_EQ(inst_.written(), "");
}

INSTANTIATE_TEST_SUITE_P(Links, VisaFixture, testing::Values(Link::Serial, Link::Loop), linkName);

TEST(VisaFixtureLifetime, DestructorClosesTheSessionsOfOpen) {
    // Both handles are declared outside the block so that they can still be tried after the
    // instrument is gone.
    ViSession vi = VI_NULL;
    ViSession rm = VI_NULL;
    {
        ScriptedInstrument inst(Link::Loop);
        vi = inst.open();
        // Asks the session for the resource manager it was opened through, since open() returns
        // only the session.
        ASSERT_EQ(viGetAttribute(vi, VI_ATTR_RM_SESSION, &rm), VI_SUCCESS);
    }
    EXPECT_EQ(viClose(vi), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(rm), VI_ERROR_INV_OBJECT);
}

TEST(VisaFixtureLifetime, FailNextWriteFailsOnlyTheNextOne) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    inst.on("*IDN?\r", "QV4200\r");
    inst.failNextWrite(VI_ERROR_IO);
    EXPECT_EQ(writeText(vi, "*IDN?\r"), VI_ERROR_IO);
    EXPECT_EQ(writeText(vi, "*IDN?\r"), VI_SUCCESS);
    EXPECT_EQ(readUpTo(vi, 100).bytes, "QV4200\r");
    // One command and not two: the write that failed left nothing in the record.
    EXPECT_EQ(inst.written(), "*IDN?\r");
}

}  // namespace
}  // namespace qvtest
