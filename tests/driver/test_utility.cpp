// The utility operations: exact bytes out, what they make of the replies, and the
// session they leave.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "dvQV4200_internal.h"
#include "scripted_instrument.h"

namespace {

using qvtest::Link;
using qvtest::ScriptedInstrument;

// Uses EXPECT because a fatal gtest assertion cannot be used in a function that returns a value.
// If the read fails, the result is 0, which matches no timeout expected here.
ViAttrState timeoutOf(ViSession vi) {
    ViAttrState value = 0;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TMO_VALUE, &value), VI_SUCCESS);
    return value;
}

// Keeps the order of the changes, so a test can tell a timeout that was raised and put back from
// one that was never touched. Changes to other attributes are left out.
std::vector<ViAttrState> timeoutChanges(const ScriptedInstrument& inst) {
    std::vector<ViAttrState> values;
    for (const auto& change : inst.attributes()) {
        if (change.attribute == VI_ATTR_TMO_VALUE) values.push_back(change.value);
    }
    return values;
}

TEST(Reset, ResetsThenRestoresTheDataFormat) {
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    EXPECT_EQ(dvQV4200_reset(vi), VI_SUCCESS);
    // Nothing answers a reset: wait until the far side has taken it all.
    EXPECT_TRUE(inst.waitForWritten("*CLS;:FORM INT;:FORM:DINT OFF\r", std::chrono::seconds(5)));
    // The text waited for is the last the reset sends, so the record is complete by now. A lone
    // carriage return goes out ahead of *RST.
    EXPECT_EQ(inst.written(), "\r*RST\r*CLS;:FORM INT;:FORM:DINT OFF\r");
    // The block attached by the default set-up goes with the session.
    ViAddr block = nullptr;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_USER_DATA, &block), VI_SUCCESS);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(dvQV4200_close(vi), VI_SUCCESS);
}

TEST(Reset, FailedWriteStopsEverything) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    // Only the next write fails, so a reset that went on to the set-up commands would leave them
    // in the record.
    inst.failNextWrite(VI_ERROR_IO);
    EXPECT_EQ(dvQV4200_reset(vi), VI_ERROR_IO);
    EXPECT_EQ(inst.written(), "");
}

TEST(SelfTest, ReportsTheInstrumentsResult) {
    // Any result other than zero gives the failure text, and the number itself is passed on with
    // its sign, as -3 shows.
    const struct {
        const char* reply;
        ViInt16 result;
        const char* message;
    } cases[] = {
        {"0\r", 0, "No Error"},
        {"1\r", 1, "Self test failed"},
        {"-3\r", -3, "Self test failed"},
    };
    for (const auto& c : cases) {
        ScriptedInstrument inst(Link::Serial);
        const ViSession vi = inst.open();
        // Forgets the attributes set while opening, so that the list compared below holds only the
        // changes made by the self test.
        inst.clearAttributes();
        inst.on("*TST?\r", c.reply);
        ViInt16 result = 32767;
        // "Self test failed" has 16 characters, so 17 bytes just hold it with its terminator.
        char message[17];
        // With no zero byte in the buffer beforehand, the string comparison relies on the
        // terminator the driver writes.
        std::memset(message, 'x', sizeof message);
        EXPECT_EQ(dvQV4200_selfTest(vi, &result, message), VI_SUCCESS) << c.reply;
        EXPECT_EQ(result, c.result) << c.reply;
        EXPECT_STREQ(message, c.message) << c.reply;
        EXPECT_EQ(inst.written(), "*TST?\r");
        // The timeout goes up to 80000 ms for the duration of the test and then back to 4000.
        EXPECT_EQ(timeoutChanges(inst), (std::vector<ViAttrState>{80000, 4000})) << c.reply;
    }
}

TEST(SelfTest, UnreadableAnswerStillRestoresTheTimeout) {
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    // The reply holds no number, so the call fails after the timeout has been raised. The message
    // must stay as it was and the timeout must still come back.
    inst.on("*TST?\r", "PASS\r");
    ViInt16 result = 5;
    char message[17] = "unchanged";
    EXPECT_EQ(dvQV4200_selfTest(vi, &result, message), VI_ERROR_INSTR_INTERPRETING_RESPONSE);
    EXPECT_STREQ(message, "unchanged");
    EXPECT_EQ(timeoutOf(vi), 4000u);
}

TEST(SelfTest, FailedWriteStillRestoresTheTimeout) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    // The raised timeout has to be undone on this path too, where the query itself never gets out.
    inst.failNextWrite(VI_ERROR_IO);
    ViInt16 result = 0;
    char message[17] = {};
    EXPECT_EQ(dvQV4200_selfTest(vi, &result, message), VI_ERROR_IO);
    EXPECT_EQ(timeoutOf(vi), 4000u);
}

TEST(ErrorQuery, SplitsNumberAndText) {
    // The text runs from behind the comma up to the line feed, which is dropped, while a carriage
    // return before it is kept: 0,"No error" followed by both gives the quoted text plus the
    // carriage return.
    const struct {
        const char* reply;
        ViStatus status;
        ViInt32 code;
        const char* text;
    } cases[] = {
        {"0,\"No error\"\r\n", VI_SUCCESS, 0, "\"No error\"\r"},
        {"-113,\"Undefined header\"\n", VI_SUCCESS, -113, "\"Undefined header\""},
        // No line feed: everything after the comma.
        {"-222,Data out of range\r", VI_SUCCESS, -222, "Data out of range\r"},
        // A reply that does not give both leaves both as they were.
        {"5\r", VI_ERROR_INSTR_INTERPRETING_RESPONSE, 99, ""},
        {"none\r", VI_ERROR_INSTR_INTERPRETING_RESPONSE, 99, ""},
    };
    for (const auto& c : cases) {
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        inst.on("SYST:ERR?\r", c.reply);
        // 99 appears in no reply, so it shows that the code was left alone. The reply 5 does hold
        // a number but no text, and even then the code must not be stored.
        ViInt32 code = 99;
        char text[513] = {};
        EXPECT_EQ(dvQV4200_errorQuery(vi, &code, text), c.status) << c.reply;
        EXPECT_EQ(inst.written(), "SYST:ERR?\r");
        EXPECT_EQ(code, c.code) << c.reply;
        EXPECT_STREQ(text, c.text) << c.reply;
    }
}

TEST(RevisionQuery, ReturnsTheWholeIdentity) {
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    inst.on("*IDN?\r", "QV4200,Acme Instruments,SN0042,FW 2.10\r");
    char driver[25];
    // The driver's revision text is 24 characters long and fills the 25 bytes exactly with its
    // terminator.
    char instrument[513];
    std::memset(driver, 'x', sizeof driver);
    EXPECT_EQ(dvQV4200_revisionQuery(vi, driver, instrument), VI_SUCCESS);
    EXPECT_EQ(inst.written(), "*IDN?\r");
    EXPECT_STREQ(driver, "Rev 1.0, 04/2005,CVI 6.0");
    EXPECT_STREQ(instrument, "QV4200,Acme Instruments,SN0042,FW 2.10\r");
}

TEST(WriteInstrData, SendsTheTextUnchanged) {
    // The second text contains %d and %s, which would be altered if the driver used the text as a
    // format string.
    const char* texts[] = {"*CLS\r", "DISP:TEXT \"50%d %s\"\r", "A;B;C\r"};
    for (const char* text : texts) {
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        std::string copy = text;
        EXPECT_EQ(dvQV4200_writeInstrData(vi, copy.data()), VI_SUCCESS);
        EXPECT_EQ(inst.written(), text);
    }
}

TEST(ReadInstrData, ReadsNoMoreThanAsked) {
    const struct {
        ViInt32 asked;
        std::size_t expected;
    } cases[] = {{10, 10}, {1, 1}, {600, 512}};
    const std::string reply(600, 'R');
    for (const auto& c : cases) {
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        // 600 bytes are waiting, more than any call may return, so it is the limit that ends the
        // read and not a lack of data.
        inst.send(reply);
        // The caller's buffer holds just what it asked for (or 512); guard bytes after.
        std::vector<char> storage(c.expected + 32, '#');
        ViUInt32 count = 777;
        // VISA reports some successful reads with positive codes, for example when the requested
        // count is reached, so anything from VI_SUCCESS up is accepted.
        EXPECT_GE(dvQV4200_readInstrData(vi, c.asked, storage.data(), &count), VI_SUCCESS);
        EXPECT_EQ(count, c.expected) << c.asked;
        EXPECT_EQ(std::string(storage.data(), count), reply.substr(0, c.expected));
        for (std::size_t i = c.expected; i < storage.size(); ++i) {
            ASSERT_EQ(storage[i], '#') << "written past " << c.asked << " at " << i;
        }
    }
}

TEST(ReadInstrData, ReadsUpToTheEndOfAReply) {
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    // Two replies are waiting and 512 bytes would hold both, but on the serial link the read must
    // end with the first carriage return, which is part of the result.
    inst.send("1.2345E+00\rNEXT\r");
    char buffer[512];
    ViUInt32 count = 0;
    EXPECT_GE(dvQV4200_readInstrData(vi, 512, buffer, &count), VI_SUCCESS);
    EXPECT_EQ(std::string(buffer, count), "1.2345E+00\r");
}

TEST(ReadInstrData, CountBelowOneIsRefused) {
    for (const ViInt32 asked : {0, -1, -2147483647}) {
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        // Data is waiting, so a read made in spite of the bad count would change the first byte of
        // the buffer.
        inst.send("DATA");
        char buffer[16] = {};
        ViUInt32 count = 5;
        EXPECT_EQ(dvQV4200_readInstrData(vi, asked, buffer, &count), VI_ERROR_PARAMETER2);
        EXPECT_EQ(buffer[0], '\0');
    }
}

}  // namespace
