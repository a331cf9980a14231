// Opening and closing sessions: the bytes dvQV4200_init sends, the attributes it sets,
// what it leaves behind when it fails, and dvQV4200_close.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "dvQV4200_internal.h"
#include "scripted_instrument.h"

namespace {

using qvtest::Link;
using qvtest::ScriptedInstrument;

// The transcript tests answer *IDN? with this, and init accepts it. WrongIdentityClosesEverything
// holds near misses that are refused, such as the same model in lower case.
constexpr const char* identity = "QV4200,Acme,123456,1.02\r";
// dvQV4200_defaultInstrSetup sends exactly these bytes and nothing more; init sends them too and
// follows them with dataFormat.
constexpr const char* defaultSetup = "*CLS;:FORM INT;:FORM:DINT OFF\r";
constexpr const char* dataFormat = "FORM INT;FORM:DINT 1\r";
// The mask of the buffers is ORed into this flag and the size is recorded as the value, so a
// viSetBuf call takes its place in the same ordered list as the attribute changes.
constexpr ViAttr setBufFlag = 0x80000000u;  // how the fixture records viSetBuf

// The block dvQV4200_init attaches to the session, as laid out in memory.
struct SessionDataLayout {
    // The tests cast the raw user-data address to this struct, so order and widths must match the
    // driver's block. Three 16-bit integers fill bytes 0 to 5, and the text starts at byte 6
    // without padding.
    ViInt16 first;
    ViInt16 second;
    ViInt16 third;
    ViChar revision[258];
};

using Setting = std::pair<ViAttr, ViAttrState>;

// The attribute changes, without the address of the data block.
std::vector<Setting> settingsOf(const ScriptedInstrument& inst) {
    std::vector<Setting> settings;
    for (const auto& change : inst.attributes()) {
        // The address differs from run to run, so 0 stands in for it. The entry itself stays in
        // the list, which keeps its position and the number of attachments under test.
        const bool userData = change.attribute == VI_ATTR_USER_DATA;
        settings.emplace_back(change.attribute, userData ? 0 : change.value);
    }
    return settings;
}

// The lists are compared as whole vectors, so a setting that is added, dropped or moved fails the
// test, not only a wrong value.
const std::vector<Setting> serialSettings{
    {VI_ATTR_ASRL_BAUD, 115200},
    {VI_ATTR_ASRL_DATA_BITS, 8},
    {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE},
    {VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_NONE},
    {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_RTS_CTS},
    {setBufFlag | VI_ASRL_IN_BUF | VI_ASRL_OUT_BUF, 5000},
    {VI_ATTR_TERMCHAR, 13},
    {VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR},
    {VI_ATTR_ASRL_END_OUT, VI_ASRL_END_NONE},
};
// Both links get these; on a serial line they follow serialSettings. The data block comes last
// because it is attached by the default set-up, which runs once the link is configured.
const std::vector<Setting> commonSettings{
    {VI_ATTR_TERMCHAR_EN, VI_FALSE},
    {VI_ATTR_TMO_VALUE, 4000},
    {setBufFlag | VI_READ_BUF | VI_WRITE_BUF, 4000},
    {VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS},
    {VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS},
    {VI_ATTR_USER_DATA, 0},  // the block's address, checked separately
};

std::vector<Setting> concat(std::vector<Setting> a, const std::vector<Setting>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ViAttrState attributeOf(ViSession vi, ViAttr attribute) {
    // VISA writes as many bytes as the attribute's own type has, and a ViBoolean such as
    // VI_ATTR_TERMCHAR_EN has only 16 bits. Starting from 0 keeps the remaining bytes of the wider
    // variable defined.
    ViAttrState value = 0;
    // VISA errors are negative and completion codes with a warning are positive, so anything from
    // VI_SUCCESS upwards counts as read.
    EXPECT_GE(viGetAttribute(vi, attribute, &value), VI_SUCCESS);
    return value;
}

// The block still belongs to the session: the pointer must not be freed here or used after
// dvQV4200_close. It is null when no block is attached.
SessionDataLayout* dataBlockOf(ViSession vi) {
    ViAddr address = nullptr;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_USER_DATA, &address), VI_SUCCESS);
    return static_cast<SessionDataLayout*>(address);
}

struct InitCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores, as GoogleTest requires.
    const char* label;
    Link link;
    ViBoolean idQuery;
    std::string expectedBytes;
    std::vector<Setting> expectedSettings;
};

class InitTranscript : public ::testing::TestWithParam<InitCase> {};

TEST_P(InitTranscript, SendsExactlyTheSetUp) {
    const InitCase& c = GetParam();
    ScriptedInstrument inst(c.link);
    inst.on("*IDN?\r", identity);
    qvtest::passStatusChecks(inst);

    ViSession vi = VI_NULL;
    ASSERT_EQ(dvQV4200_init(const_cast<ViChar*>(inst.resource().c_str()), c.idQuery, &vi),
              VI_SUCCESS);
    ASSERT_NE(vi, VI_NULL);
    // The last thing init sends is *ESR?, and it waits for the answer, so all the bytes have
    // reached the far side by now and can be compared without waiting.
    EXPECT_EQ(inst.written(), c.expectedBytes);
    EXPECT_EQ(settingsOf(inst), c.expectedSettings);

    // The session is left as every other operation expects it.
    EXPECT_EQ(attributeOf(vi, VI_ATTR_TMO_VALUE), 4000u);
    EXPECT_EQ(attributeOf(vi, VI_ATTR_TERMCHAR_EN), static_cast<ViAttrState>(VI_FALSE));
    if (c.link == Link::Serial) {
        EXPECT_EQ(attributeOf(vi, VI_ATTR_ASRL_END_IN),
                  static_cast<ViAttrState>(VI_ASRL_END_TERMCHAR));
        EXPECT_EQ(attributeOf(vi, VI_ATTR_ASRL_BAUD), 115200u);
    }
    // The block has to be examined before the close below, which frees it.
    const SessionDataLayout* block = dataBlockOf(vi);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->first, 0);
    EXPECT_EQ(block->second, 0);
    EXPECT_EQ(block->third, 0);
    EXPECT_STREQ(block->revision, "Rev 1.0, 04/2005,CVI 6.0");

    EXPECT_EQ(dvQV4200_close(vi), VI_SUCCESS);
}

// A serial line gets a lone carriage return first, a LAN link does not. Without the identity query
// only "*IDN?\r" drops out; the rest of the transcript and the settings stay the same.
INSTANTIATE_TEST_SUITE_P(
    Links, InitTranscript,
    ::testing::Values(InitCase{"SerialWithIdentity", Link::Serial, VI_TRUE,
                               std::string("\r*IDN?\r") + defaultSetup + dataFormat + "*ESR?\r",
                               concat(serialSettings, commonSettings)},
                      InitCase{"SerialWithoutIdentity", Link::Serial, VI_FALSE,
                               std::string("\r") + defaultSetup + dataFormat + "*ESR?\r",
                               concat(serialSettings, commonSettings)},
                      InitCase{"LoopWithIdentity", Link::Loop, VI_TRUE,
                               std::string("*IDN?\r") + defaultSetup + dataFormat + "*ESR?\r",
                               commonSettings},
                      InitCase{"LoopWithoutIdentity", Link::Loop, VI_FALSE,
                               std::string(defaultSetup) + dataFormat + "*ESR?\r", commonSettings}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Init, InvalidIdQueryOpensNothing) {
    ScriptedInstrument inst(Link::Loop);
    // A recognisable value instead of VI_NULL, so that the test can tell an untouched handle from
    // one that was cleared.
    ViSession vi = 4242;
    EXPECT_EQ(dvQV4200_init(const_cast<ViChar*>(inst.resource().c_str()), 2, &vi),
              VI_ERROR_PARAMETER2);
    EXPECT_EQ(vi, 4242u);
    EXPECT_EQ(inst.written(), "");
    EXPECT_TRUE(inst.attributes().empty());
}

TEST(Init, WrongIdentityClosesEverything) {
    struct Case {
        Link link;
        const char* written;
    };
    // On a serial line a wrong first answer may be a late one: asked once more. A LAN
    // link is asked once.
    const Case cases[] = {{Link::Serial, "\r*IDN?\r*IDN?\r"}, {Link::Loop, "*IDN?\r"}};
    // Another model, the right letters in the wrong case, and a name broken by a space.
    const char* replies[] = {"Acme DSO,1.0\r", "qv4200,acme,1,1\r", "Q V4\r"};
    for (const Case& c : cases) {
        for (const char* reply : replies) {
            SCOPED_TRACE(c.written);
            ScriptedInstrument inst(c.link);
            inst.on("*IDN?\r", reply);
            qvtest::passStatusChecks(inst);
            ViSession vi = VI_NULL;
            EXPECT_EQ(dvQV4200_init(const_cast<ViChar*>(inst.resource().c_str()), VI_TRUE, &vi),
                      VI_ERROR_FAIL_ID)
                << reply;
            EXPECT_EQ(vi, static_cast<ViSession>(VI_NULL)) << reply;
            // Nothing follows the refused identity: no set-up and no status check. On the serial
            // line the query is repeated, but not the leading carriage return.
            EXPECT_EQ(inst.written(), c.written) << reply;
        }
    }
}

TEST(Init, FailingStatusCheckKeepsTheSessionOpen) {
    ScriptedInstrument inst(Link::Serial);
    inst.on("*ESR?\r", "32\r");
    ViSession vi = VI_NULL;
    EXPECT_EQ(dvQV4200_init(const_cast<ViChar*>(inst.resource().c_str()), VI_FALSE, &vi),
              DVQV4200_ERROR_INSTRUMENT_SPECIFIC);
    // Unlike a wrong identity, a failed status check comes after the set-up is complete. The
    // caller receives a usable handle along with the error and has to close it.
    ASSERT_NE(vi, static_cast<ViSession>(VI_NULL));
    EXPECT_EQ(inst.written(), std::string("\r") + defaultSetup + dataFormat + "*ESR?\r");
    EXPECT_NE(dataBlockOf(vi), nullptr);
    EXPECT_EQ(dvQV4200_close(vi), VI_SUCCESS);
}

TEST(Init, UnansweredIdentityLeavesTheSessionOpen) {
    // The read of the identity times out (4000 ms): the caller gets the session back.
    ScriptedInstrument inst(Link::Loop);
    ViSession vi = VI_NULL;
    EXPECT_EQ(dvQV4200_init(const_cast<ViChar*>(inst.resource().c_str()), VI_TRUE, &vi),
              VI_ERROR_TMO);
    ASSERT_NE(vi, static_cast<ViSession>(VI_NULL));
    EXPECT_EQ(inst.written(), "*IDN?\r");
    EXPECT_EQ(dvQV4200_close(vi), VI_SUCCESS);
}

TEST(Init, FailedDefaultSetupFreesTheBlockAndClosesTheSessions) {
    ScriptedInstrument inst(Link::Loop);
    qvtest::passStatusChecks(inst);
    inst.failNextWrite(VI_ERROR_IO);  // the default set-up's write, after the block is attached
    ViSession vi = VI_NULL;
    // VI_FALSE and the LAN link matter here: an identity query or the serial line's leading
    // carriage return would be the first write and would use up the scripted failure.
    EXPECT_EQ(dvQV4200_init(const_cast<ViChar*>(inst.resource().c_str()), VI_FALSE, &vi),
              VI_ERROR_IO);
    EXPECT_EQ(vi, static_cast<ViSession>(VI_NULL));

    // The block was attached, then detached and freed before the session was closed (a
    // leak here is also reported by the address sanitizer).
    std::vector<ViAttrState> userData;
    // Reads the recorded changes directly, because settingsOf would replace the address with 0 and
    // hide the difference between attaching and detaching.
    for (const auto& change : inst.attributes()) {
        if (change.attribute == VI_ATTR_USER_DATA) userData.push_back(change.value);
    }
    ASSERT_EQ(userData.size(), 2u);
    EXPECT_NE(userData[0], 0u);
    EXPECT_EQ(userData[1], 0u);
}

TEST(Init, UnknownResourceGivesVisaStatus) {
    ViSession vi = VI_NULL;
    const ViStatus status =
        dvQV4200_init(const_cast<ViChar*>("ASRL/dev/no-such-port-here::INSTR"), VI_TRUE, &vi);
    // Which error comes back depends on the VISA library, so the test only asks for a failure that
    // is not the one for a bad idQuery.
    EXPECT_LT(status, VI_SUCCESS);
    EXPECT_NE(status, VI_ERROR_PARAMETER2);
}

TEST(Close, SecondCloseGetsVisaStatusAndFreesNothing) {
    ScriptedInstrument inst(Link::Serial);
    qvtest::passStatusChecks(inst);
    ViSession vi = VI_NULL;
    ASSERT_EQ(dvQV4200_init(const_cast<ViChar*>(inst.resource().c_str()), VI_FALSE, &vi),
              VI_SUCCESS);
    // Drops the bytes of the set-up, so that the last check sees only what closing sends, which is
    // nothing.
    inst.clearWritten();
    EXPECT_EQ(dvQV4200_close(vi), VI_SUCCESS);
    // A second free of the block would be reported by the address sanitizer.
    EXPECT_EQ(dvQV4200_close(vi), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(inst.written(), "");
}

TEST(Close, ClosesTheResourceManagerToo) {
    ScriptedInstrument inst(Link::Loop);
    qvtest::passStatusChecks(inst);
    ViSession vi = VI_NULL;
    ASSERT_EQ(dvQV4200_init(const_cast<ViChar*>(inst.resource().c_str()), VI_FALSE, &vi),
              VI_SUCCESS);
    ViSession rm = VI_NULL;
    // The resource manager's handle has to be fetched while the session is open; afterwards the
    // session can no longer be asked for it.
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_RM_SESSION, &rm), VI_SUCCESS);
    EXPECT_EQ(dvQV4200_close(vi), VI_SUCCESS);
    EXPECT_EQ(viClose(rm), VI_ERROR_INV_OBJECT);
}

// A resource-manager session is refused, and stays open with the sessions it opened.
TEST(Close, RefusesAResourceManagerSession) {
    ViSession rm = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    EXPECT_EQ(dvQV4200_close(rm), VI_ERROR_NSUP_OPER);
    ViSession found = VI_NULL;
    EXPECT_EQ(viGetAttribute(rm, VI_ATTR_RM_SESSION, &found), VI_SUCCESS);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

// A call waiting for a reply without a timeout, on another thread, is woken by the
// close instead of holding it up; the block goes once the call has returned.
TEST(Close, WakesACallBlockedOnAnotherThread) {
    ScriptedInstrument inst(Link::Serial);
    qvtest::passStatusChecks(inst);
    ViSession vi = VI_NULL;
    ASSERT_EQ(dvQV4200_init(const_cast<ViChar*>(inst.resource().c_str()), VI_FALSE, &vi),
              VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
    auto blocked = std::async(std::launch::async, [vi] {
        ViReal64 value = 0;
        return dvQV4200_readMeterMeas(vi, 1, &value);
    });
    ASSERT_TRUE(inst.waitForWritten("MEAS:DMM? INT1\r", std::chrono::seconds(5)));
    EXPECT_EQ(dvQV4200_close(vi), VI_SUCCESS);
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const ViStatus status = blocked.get();
    EXPECT_TRUE(status == VI_ERROR_ABORT || status == VI_ERROR_INV_OBJECT) << status;
    EXPECT_EQ(dvQV4200_close(vi), VI_ERROR_INV_OBJECT);
}

TEST(DefaultSetup, ReusesTheAttachedBlock) {
    ScriptedInstrument inst(Link::Serial);
    qvtest::passStatusChecks(inst);
    ViSession vi = VI_NULL;
    ASSERT_EQ(dvQV4200_init(const_cast<ViChar*>(inst.resource().c_str()), VI_FALSE, &vi),
              VI_SUCCESS);
    SessionDataLayout* block = dataBlockOf(vi);
    ASSERT_NE(block, nullptr);
    // Spoils a counter and the text, so that the checks below prove the set-up fills the block
    // again instead of finding the old values intact.
    block->first = 7;
    block->revision[0] = '?';
    inst.clearWritten();
    inst.clearAttributes();

    EXPECT_EQ(dvQV4200_defaultInstrSetup(vi), VI_SUCCESS);
    // Nothing answers the set-up: wait until the far side has taken it all.
    EXPECT_TRUE(inst.waitForWritten(defaultSetup, std::chrono::seconds(5)));
    EXPECT_EQ(inst.written(), defaultSetup);
    // The same address means the block was refilled in place; a newly allocated one would leave
    // the first without an owner.
    EXPECT_EQ(dataBlockOf(vi), block);
    EXPECT_EQ(block->first, 0);
    EXPECT_STREQ(block->revision, "Rev 1.0, 04/2005,CVI 6.0");
    EXPECT_EQ(dvQV4200_close(vi), VI_SUCCESS);
}

TEST(DefaultSetup, AttachesABlockToABareSession) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    // Preset to a non-null value, so that the null found below must have been written by
    // viGetAttribute.
    ViAddr before = reinterpret_cast<ViAddr>(1);
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_USER_DATA, &before), VI_SUCCESS);
    ASSERT_EQ(before, nullptr);
    EXPECT_EQ(dvQV4200_defaultInstrSetup(vi), VI_SUCCESS);
    EXPECT_EQ(inst.written(), defaultSetup);
    const SessionDataLayout* block = dataBlockOf(vi);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block->revision, "Rev 1.0, 04/2005,CVI 6.0");
    // Closing also works on a session that dvQV4200_init did not open, and releases the block
    // attached above.
    EXPECT_EQ(dvQV4200_close(vi), VI_SUCCESS);
}

TEST(InitCleanUp, ClosesBothAndReturnsTheGivenStatus) {
    ScriptedInstrument inst(Link::Loop);
    ViSession rm = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ViSession vi = VI_NULL;
    ASSERT_EQ(viOpen(rm, inst.resource().c_str(), VI_NULL, 0, &vi), VI_SUCCESS);
    // The session goes in by pointer and comes back as VI_NULL. The resource manager goes in by
    // value, so rm keeps its old number, and closing it again below shows that it is already
    // closed.
    EXPECT_EQ(dvQV4200_initCleanUp(rm, &vi, VI_ERROR_FAIL_ID), VI_ERROR_FAIL_ID);
    EXPECT_EQ(vi, static_cast<ViSession>(VI_NULL));
    EXPECT_EQ(viClose(rm), VI_ERROR_INV_OBJECT);
}

}  // namespace
