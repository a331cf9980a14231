// Links of one instrument: each with its own input and output, the instrument's state
// shared; the output queue's bound; input that recovers from a message that cannot end.
#include "instrument_link.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace
