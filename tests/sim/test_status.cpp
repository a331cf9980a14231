// The IEEE 488.2 registers and the error queue, as a controller sees them on the wire.
#include <gtest/gtest.h>

#include <string>

#include "errors.h"
#include "sim_session.h"
#include "status.h"

namespace {

TEST(Status, PowerOnBitIsReadAndClearedByEsrQuery) {
    SimSession sim;
    // A session that has not been cleared answers 128 here, which is why most tests below start
    // with cleared(). ask() keeps the terminator in the answer; query() leaves it out.
    EXPECT_EQ(sim.ask("*ESR?"), "128\r");
    EXPECT_EQ(sim.ask("*ESR?"), "0\r");
}

TEST(Status, EmptyQueueAnswersNoError) {
    SimSession sim;
    EXPECT_EQ(sim.ask("SYST:ERR?"), "0,\"No error\"\r");
}

struct ErrorCase {
    std::string_view message;
    std::string_view entry;  // the queue entry, as SYST:ERR? answers it
    // The whole event register is compared, so the message may set no other bit.
    int eventBit;
};

class ErrorClasses : public testing::TestWithParam<ErrorCase> {};

// A second SYST:ERR? must find the queue empty: one bad message enters one error.
TEST_P(ErrorClasses, EnterTheQueueAndSetTheirEventBit) {
    SimSession sim;
    sim.cleared().send(std::string(GetParam().message) + "\r");
    EXPECT_EQ(sim.query("SYST:ERR?"), GetParam().entry) << GetParam().message;
    EXPECT_EQ(sim.eventRegister(), GetParam().eventBit) << GetParam().message;
    EXPECT_EQ(sim.query("SYST:ERR?"), "0,\"No error\"");
}

// Two rows hold well-formed blocks, so the refusal lies elsewhere: #13abc announces three bytes
// and has three, yet SYST:SET does not take them; #11a is whole, and the name "../X" is what
// fails. *RST is the row without an error.
INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorClasses,
    testing::Values(ErrorCase{"FOO:BAR 1", "-113,\"Undefined header\"", 0x20},
                    ErrorCase{"*IDN", "-113,\"Undefined header\"", 0x20},  // a query-only header
                    ErrorCase{"INP5:COUP DC", "-114,\"Header suffix out of range\"", 0x20},
                    ErrorCase{"TRIG:LEV", "-109,\"Missing parameter\"", 0x20},
                    ErrorCase{"*ESE 1,2", "-108,\"Parameter not allowed\"", 0x20},
                    ErrorCase{"TRIG:LEV \"1\"", "-104,\"Data type error\"", 0x20},
                    ErrorCase{"SYST:SET #13abc", "-161,\"Invalid block data\"", 0x20},
                    ErrorCase{"TRIG:LEV 900", "-222,\"Data out of range\"", 0x10},
                    ErrorCase{"INP1:COUP XX", "-224,\"Illegal parameter value\"", 0x10},
                    ErrorCase{"MMEM:DEL \"NONE.TRC\"", "-256,\"File name not found\"", 0x10},
                    ErrorCase{"MMEM:DATA \"../X\",#11a", "-257,\"File name error\"", 0x10},
                    ErrorCase{"*RST", "0,\"No error\"", 0}));

TEST(Status, QueueOverflowReplacesTheNewestEntry) {
    SimSession sim;
    sim.cleared();
    // Four errors more than fit, of two alternating kinds, so that a lost or reordered entry
    // shows.
    for (std::size_t i = 0; i < qvsim::StatusModel::queueCapacity + 4; ++i)
        sim.send(i % 2 == 0 ? "FOO\r" : "TRIG:LEV 900\r");
    // With capacity N the oldest N - 1 errors survive in order, even indices -113 and odd -222;
    // the last place holds the overflow entry.
    for (std::size_t i = 0; i + 1 < qvsim::StatusModel::queueCapacity; ++i)
        EXPECT_EQ(sim.nextErrorCode(), i % 2 == 0 ? -113 : -222) << i;
    EXPECT_EQ(sim.query("SYST:ERR?"), "-350,\"Queue overflow\"");
    EXPECT_EQ(sim.nextErrorCode(), 0);
    // Once read, the queue takes errors again.
    sim.send("FOO\r");
    EXPECT_EQ(sim.nextErrorCode(), -113);
}

TEST(Status, ClearStatusEmptiesRegisterAndQueueButKeepsEnables) {
    SimSession sim;
    // 48 enables bits 16 and 32. *CLS comes as a message of its own, after FOO has entered its
    // error.
    sim.send("*ESE 48;*SRE 32;FOO\r*CLS\r");
    EXPECT_EQ(sim.query("*ESR?;*ESE?;*SRE?;:SYST:ERR?"), "0;48;32;0,\"No error\"");
}

TEST(Status, StatusByteSummarisesQueueEventsAndService) {
    SimSession sim;
    sim.cleared();
    EXPECT_EQ(sim.query("*STB?"), "0");
    // Both masks are needed for the 64: FOO sets event bit 32, *ESE lets it into the status byte
    // as the summary (32), and *SRE 32 turns that into a service request. 4 + 32 + 64 = 100.
    sim.send("*ESE 32;*SRE 32\r");
    sim.send("FOO\r");
    // Error queue (4), event summary (32) and, enabled by *SRE, the service request (64).
    EXPECT_EQ(sim.query("*STB?"), "100");
    // Read through the link and not by a query, so no answer of its own is left waiting. Below,
    // the unread *ESE? answer adds 16: 116.
    EXPECT_EQ(sim.link().statusByte(), 100);
    sim.send("*ESE?\r");  // its answer waits to be read: message available (16)
    EXPECT_EQ(sim.link().statusByte(), 116);
}

TEST(Status, ResetRestoresSettingsButNotTheStatus) {
    SimSession sim;
    // *RST is a separate message after the error and both settings, so it has something to restore
    // and something to keep.
    sim.cleared().send("FOO;:TRIG:LEV 1.5;:INP2:COUP AC\r*RST\r");
    EXPECT_EQ(sim.query("TRIG:LEV?;:INP2:COUP?"), "0;DC");
    EXPECT_EQ(sim.nextErrorCode(), -113);
    EXPECT_EQ(sim.eventRegister(), 0x20);
}

TEST(Status, ReadingWithNoQueryPendingIsAQueryError) {
    SimSession sim;
    sim.cleared();
    // A read with nothing asked for enters -420 and sets the query error bit, 0x04.
    sim.link().readWithoutQuery();
    EXPECT_EQ(sim.query("SYST:ERR?"), "-420,\"Query UNTERMINATED\"");
    EXPECT_EQ(sim.eventRegister(), 0x04);
}

TEST(Status, OperationCompleteSetsItsBit) {
    SimSession sim;
    sim.cleared().send("*OPC\r");
    // The first 1 is the answer of *OPC? itself; the second is bit 0 of the event register, set by
    // the earlier *OPC.
    EXPECT_EQ(sim.query("*OPC?;*ESR?"), "1;1");
}

TEST(Identification, NamesMakerModelSerialAndFirmware) {
    qvsim::Options options;
    options.serialNumber = "123456";
    SimSession sim(options);
    EXPECT_EQ(sim.ask("*IDN?"), "DV Instruments,QV4204,123456,1.02\r");
}

TEST(SelfTest, PassesWithZeroAndFailsWhenAskedTo) {
    SimSession passing;
    EXPECT_EQ(passing.ask("*TST?"), "0\r");
    qvsim::Options options;
    // A nonzero result is answered as it is and also enters -330.
    options.selfTestResult = 1;
    SimSession failing(options);
    failing.cleared();
    EXPECT_EQ(failing.ask("*TST?"), "1\r");
    EXPECT_EQ(failing.query("SYST:ERR?"), "-330,\"Self-test failed\"");
}

TEST(Responses, QueriesOfOneMessageFormOneResponse) {
    SimSession sim;
    sim.cleared();
    // *ESE 4 answers nothing, so the response holds two parts, not three.
    EXPECT_EQ(sim.ask("*ESE 4;*ESE?;*SRE?"), "4;0\r");
    EXPECT_EQ(sim.take(), "");
    // Two messages in one write give two responses, in order.
    sim.send("*ESE?\r*SRE?\r");
    EXPECT_EQ(sim.take(), "4\r");
    EXPECT_EQ(sim.take(), "0\r");
}

TEST(Responses, EmptyMessageDoesNothing) {
    SimSession sim;
    // Three terminators in a row make empty messages, which give neither an answer nor an error.
    sim.cleared().send("\r\r\n");
    EXPECT_EQ(sim.take(), "");
    EXPECT_EQ(sim.query("SYST:ERR?"), "0,\"No error\"");
}

TEST(Responses, EndIndicatorEndsAMessageWithoutTerminator) {
    SimSession sim;
    std::string_view q = "*ESR?";
    // The end flag stands in for the missing carriage return. The session is not cleared, hence
    // 128.
    simlink::send(sim.link(), q, true);
    EXPECT_EQ(sim.take(), "128\r");
}

TEST(Responses, DeviceClearDropsPartialInputAndUnreadAnswers) {
    SimSession sim;
    // Leaves one answer unread and one message unfinished. Had "*SRE 4" survived the clear, the
    // final *SRE? could not answer 0 as a message of its own.
    sim.cleared().send("*ESE?\r*SRE 4");
    sim.link().deviceClear();
    EXPECT_EQ(sim.take(), "");
    EXPECT_EQ(sim.ask("*SRE?"), "0\r");
}

}  // namespace
