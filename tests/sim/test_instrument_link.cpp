// Links of one instrument: each with its own input and output, the instrument's state
// shared; the output queue's bound; input that recovers from a message that cannot end.
#include "instrument_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client_memory.h"
#include "device_lock.h"
#include "errors.h"
#include "instrument.h"
#include "options.h"
#include "sim_session.h"

namespace {

namespace e = qvsim::errors;
using qvsim::InstrumentLink;

using simlink::send;
using simlink::take;

std::string ask(InstrumentLink& link, std::string_view query) {
    send(link, std::string(query) + "\r");
    return take(link);
}

class Links : public testing::Test {
protected:
    qvsim::Instrument instrument{qvsim::defaultOptions()};
    InstrumentLink a{instrument};
    InstrumentLink b{instrument};
    void SetUp() override { send(a, "*CLS\r"); }
};

TEST_F(Links, EachLinkGetsTheAnswersToItsOwnQueriesAndSharesTheSettings) {
    send(a, "*ESE 36;*ESE?\r");
    send(b, "*IDN?\r");
    send(a, "VOLT1:RANG:PTP 4V\r");
    EXPECT_EQ(ask(b, "VOLT1:RANG:PTP?"), "DV Instruments,QV4204,SIM00001,1.02\r");
    EXPECT_EQ(take(b), "4V\r");  // what a set, b reads
    EXPECT_EQ(take(a), "36\r");
    EXPECT_EQ(take(a), "");
    EXPECT_EQ(ask(b, "*ESE?"), "36\r");
}

TEST_F(Links, PartialInputOfOneLinkIsNotAnothers) {
    send(a, "*ID");
    send(b, "N?\r");  // b's message is "N?" alone: an undefined header
    EXPECT_EQ(take(b), "");
    send(a, "N?\r");
    EXPECT_EQ(take(a), "DV Instruments,QV4204,SIM00001,1.02\r");
    EXPECT_EQ(ask(a, "SYST:ERR?"), "-113,\"Undefined header\"\r");
}

TEST_F(Links, DeviceClearClearsItsOwnLinkOnly) {
    send(a, "*ESE?\r*SRE 4");
    send(b, "*SRE?\r");
    a.deviceClear();
    EXPECT_EQ(take(a), "");
    EXPECT_EQ(take(b), "0\r");
    EXPECT_EQ(ask(a, "*SRE?"), "0\r");  // the partial "*SRE 4" went with the clear
}

TEST_F(Links, StatusByteShowsMavForTheLinkWithAResponseWaiting) {
    send(a, "*IDN?\r");
    EXPECT_EQ(a.statusByte() & 0x10, 0x10);
    EXPECT_EQ(b.statusByte() & 0x10, 0);
}

// A client that sends queries and never reads: the queue keeps what fits, the rest is
// dropped with -430, and the link keeps working.
TEST_F(Links, AFullOutputQueueDropsFurtherResponsesWithAQueryError) {
    const std::size_t limit = InstrumentLink::outputQueueResponses;
    std::string flood;
    for (std::size_t i = 0; i < limit + 5; ++i) flood += "*ESE?\r";
    send(a, flood);
    std::size_t kept = 0;
    while (!take(a).empty()) ++kept;
    EXPECT_EQ(kept, limit);
    EXPECT_EQ(ask(a, "SYST:ERR?"), "-430,\"Query DEADLOCKED\"\r");
    EXPECT_EQ(ask(a, "*ESR?"), "4\r");  // the query-error bit
    EXPECT_EQ(ask(a, "*IDN?"), "DV Instruments,QV4204,SIM00001,1.02\r");
}

TEST_F(Links, TheQueueHoldsAtMostItsBytesButAlwaysTakesOneResponse) {
    // Traces of 10046 bytes: as many as fit the byte bound are kept.
    std::string traces;
    for (int i = 0; i < 200; ++i) traces += "TRAC? INT1\r";
    send(a, traces);
    std::size_t kept = 0;
    while (!take(a).empty()) ++kept;
    EXPECT_EQ(kept, InstrumentLink::outputQueueBytes / 10046);
    // A file larger than the bound still comes back whole into the empty queue.
    const std::string big(InstrumentLink::outputQueueBytes + 10, 'x');
    send(a, "*CLS;:MMEM:DATA \"BIG.BIN\",#7" + std::to_string(big.size()) + big + "\r");
    const std::string answer = ask(a, "MMEM:DATA? \"BIG.BIN\"");
    EXPECT_EQ(answer.size(), 2 + 7 + big.size() + 2);
    EXPECT_EQ(ask(a, "SYST:ERR?"), "0,\"No error\"\r");
}

// A message that cannot end (an unbalanced quote, a block shorter than its header, a
// header no input buffer holds) stays open until the line has been quiet; then the next
// terminator ends it, its fault is in the queue, and the link answers again.
TEST(LinkInput, RecoversFromAMessageThatCannotEnd) {
    struct Case {
        const char* name;
        std::string_view bad;
        int error;
    };
    const Case cases[] = {
        {"unbalanced quote", "SYST:LANG \"ENG\r*IDN?\r", e::invalidStringData},
        {"block shorter than its header", "MMEM:DATA \"A.BIN\",#299ab\r*IDN?\r",
         e::invalidBlockData},
        {"a header beyond the input buffer", "MMEM:DATA \"A.BIN\",#9999999999\r",
         e::inputBufferOverrun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvsim::Instrument instrument(qvsim::defaultOptions());
        InstrumentLink link(instrument);
        send(link, "*CLS\r");
        send(link, c.bad);
        if (c.error != e::inputBufferOverrun) {
            EXPECT_EQ(take(link), "");  // deaf: the *IDN? is inside the open message
            link.quiet();
        }
        send(link, "\r");
        EXPECT_EQ(ask(link, "*IDN?"), "DV Instruments,QV4204,SIM00001,1.02\r");
        EXPECT_EQ(std::stoi(ask(link, "SYST:ERR?")), c.error);
        EXPECT_EQ(ask(link, "SYST:ERR?"), "0,\"No error\"\r");
    }
}

// The device lock is the instrument's: while one link holds it, a message of any other
// link is not run and its queries answer nothing; the refusal reaches the error queue
// once the refused link gets the instrument back, so the holder's status stays as it
// was while it held the lock.
TEST_F(Links, WhileAnotherLinkHoldsTheLockAMessageIsRefused) {
    qvsim::DeviceLock& lock = instrument.deviceLock();
    ASSERT_TRUE(lock.await(a.owner(), std::chrono::milliseconds(0), true));
    send(a, ":DISP:CURS:TIME1:POS 5\r");
    send(b, ":DISP:CURS:TIME1:POS 7\r");
    send(b, ":DISP:CURS:TIME1:POS?\r");
    EXPECT_EQ(take(b), "");
    EXPECT_EQ(ask(a, ":DISP:CURS:TIME1:POS?"), "5\r");
    EXPECT_EQ(ask(a, "*ESR?"), "0\r");  // the holder's status is untouched
    EXPECT_FALSE(lock.await(b.owner(), std::chrono::milliseconds(0), true));
    ASSERT_TRUE(lock.release(a.owner()));
    EXPECT_EQ(ask(b, "SYST:ERR?"), "-203,\"Command protected\"\r");
    EXPECT_EQ(ask(b, "SYST:ERR?"), "0,\"No error\"\r");  // one entry for the refusals
    EXPECT_EQ(ask(b, ":DISP:CURS:TIME1:POS?"), "5\r");
}

TEST(LinkLock, ALinkThatGoesGivesTheLockBack) {
    qvsim::Instrument instrument(qvsim::defaultOptions());
    InstrumentLink b(instrument);
    {
        InstrumentLink a(instrument);
        ASSERT_TRUE(instrument.deviceLock().await(a.owner(), std::chrono::milliseconds(0), true));
        EXPECT_FALSE(instrument.deviceLock().admits(b.owner()));
    }
    EXPECT_TRUE(instrument.deviceLock().admits(b.owner()));
    EXPECT_EQ(ask(b, "*IDN?"), "DV Instruments,QV4204,SIM00001,1.02\r");
}

// The links of one client share one room for their input and output: answers beyond
// it are dropped with -430 on whichever link asks, input beyond it overruns (-363),
// and what a link gives back is there for the others again.
TEST(ClientMemory, TheLinksOfOneClientShareOneRoom) {
    qvsim::Instrument instrument(qvsim::defaultOptions());
    const auto memory = std::make_shared<qvsim::ClientMemory>(32 * 1024);
    InstrumentLink a(instrument, memory);
    InstrumentLink b(instrument, memory);
    InstrumentLink stranger(instrument);  // another client's
    send(a, "*CLS\r");
    send(a, "TRAC? INT1\rTRAC? INT1\r");
    EXPECT_TRUE(a.responseWaiting());
    send(b, "TRAC? INT2\r");  // 2 x 10046 + 4 KiB of input taken: no room for 10046 more
    EXPECT_FALSE(b.responseWaiting());
    send(stranger, "TRAC? INT2\r");
    EXPECT_EQ(take(stranger).size(), 10046u);
    EXPECT_EQ(take(a).size(), 10046u);
    EXPECT_EQ(take(a).size(), 10046u);
    EXPECT_EQ(ask(b, "TRAC? INT2").size(), 10046u);  // room again
    EXPECT_EQ(ask(b, "SYST:ERR?"), "-430,\"Query DEADLOCKED\"\r");
    // A message longer than what is left overruns; the link goes on.
    send(a, "MMEM:DATA \"BIG.BIN\",#540000" + std::string(40000, 'x') + "\r");
    EXPECT_EQ(ask(a, "SYST:ERR?"), "-363,\"Input buffer overrun\"\r");
    EXPECT_EQ(ask(a, "MMEM:CAT?"), "0,4194304\r");
    EXPECT_LE(memory->used(), memory->limit());
}

TEST(ClientMemory, EverythingALinkTookIsGivenBackWhenItGoes) {
    qvsim::Instrument instrument(qvsim::defaultOptions());
    const auto memory = std::make_shared<qvsim::ClientMemory>();
    {
        InstrumentLink a(instrument, memory);
        send(a, "TRAC? INT1\rTRAC? INT1\rMMEM:DATA \"B.BIN\",#6100000" +
                    std::string(50000, 'x'));  // a message in progress
        EXPECT_GT(memory->used(), 2 * 10046u);
    }
    EXPECT_EQ(memory->used(), 0u);
}

}  // namespace
