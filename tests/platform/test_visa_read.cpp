// The read state machine of viRead, over a loop peer whose chunks the test lays out,
// and over a pseudo-terminal for the serial termination rules.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scripted_instrument.h"
#include "test_visa_peer.h"

namespace qvtest {
namespace {

struct Attribute {
    ViAttr id;
    ViAttrState value;
};

// One scripted exchange: the attributes are set, all chunks are queued, and then each count is
// read in turn. Counts and expected outcomes belong together by position, so both lists need the
// same length.
struct ReadCase {
    const char* name;
    std::vector<Chunk> chunks;
    std::vector<Attribute> attributes;
    std::vector<ViUInt32> counts;       // one viRead per count
    std::vector<ReadOutcome> expected;  // ... and what each gives
};

// gtest makes the test's name from this, so the names in the table must be unique and hold only
// letters, digits and underscores.
std::string caseName(const testing::TestParamInfo<ReadCase>& info) {
    return info.param.name;
}

class VisaLoopRead : public testing::TestWithParam<ReadCase> {};

TEST_P(VisaLoopRead, DeliversAndEndsAsTheStateMachineSays) {
    const ReadCase& c = GetParam();
    ChunkPeer peer(std::string("read-") + c.name);
    for (const Attribute& a : c.attributes)
        ASSERT_EQ(viSetAttribute(peer.vi(), a.id, a.value), VI_SUCCESS);
    peer.add(c.chunks);
    ASSERT_EQ(c.counts.size(), c.expected.size());
    // All reads use one session, so bytes that one read leaves behind are there for the next. That
    // is what the cases with several counts rely on.
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
        const ReadOutcome got = readUpTo(peer.vi(), c.counts[i]);
        EXPECT_EQ(got.status, c.expected[i].status) << "read " << i;
        EXPECT_EQ(got.bytes, c.expected[i].bytes) << "read " << i;
    }
}

// Both are needed: the first chooses the character and the second makes it end a read. A case that
// sets only the first treats the character as data.
const Attribute lineFeedEnds[] = {{VI_ATTR_TERMCHAR, '\n'}, {VI_ATTR_TERMCHAR_EN, VI_TRUE}};

// END outranks both the termination character and a full count: "ab\n" with END gives VI_SUCCESS,
// and so does "abcd" read with a count of 4. With END suppressed, a count of 5 takes "ab", "cd"
// and "e"; the next read gets "f" and then times out, as its END no longer counts. The prefix
// Cases keeps this suite apart from the plain tests named VisaLoopRead below, since gtest wants
// one fixture class per suite name.
INSTANTIATE_TEST_SUITE_P(
    Cases, VisaLoopRead,
    testing::Values(
        ReadCase{"EndInOneChunk", {{"1.5\r", true}}, {}, {100}, {{VI_SUCCESS, "1.5\r"}}},
        ReadCase{"EndAfterSeveralChunks",
                 {{"ab", false}, {"cd", false}, {"ef", true}},
                 {},
                 {100},
                 {{VI_SUCCESS, "abcdef"}}},
        // A short chunk is not the end of a reply.
        ReadCase{
            "ShortChunkWithoutEndTimesOut", {{"ab", false}}, {}, {100}, {{VI_ERROR_TMO, "ab"}}},
        ReadCase{"TermCharInTheMiddleOfAChunk",
                 {{"ab\ncd", true}},
                 {lineFeedEnds[0], lineFeedEnds[1]},
                 {100, 100},
                 {{VI_SUCCESS_TERM_CHAR, "ab\n"}, {VI_SUCCESS, "cd"}}},
        ReadCase{"SeveralRepliesInOneChunk",
                 {{"a\nb\nc", true}},
                 {lineFeedEnds[0], lineFeedEnds[1]},
                 {100, 100, 100},
                 {{VI_SUCCESS_TERM_CHAR, "a\n"}, {VI_SUCCESS_TERM_CHAR, "b\n"}, {VI_SUCCESS, "c"}}},
        ReadCase{"TermCharDisabledIsData",
                 {{"ab\ncd", true}},
                 {{VI_ATTR_TERMCHAR, '\n'}},
                 {100},
                 {{VI_SUCCESS, "ab\ncd"}}},
        ReadCase{"TermCharTogetherWithEndIsEnd",
                 {{"ab\n", true}},
                 {lineFeedEnds[0], lineFeedEnds[1]},
                 {100},
                 {{VI_SUCCESS, "ab\n"}}},
        ReadCase{"FullCountLeavesTheRest",
                 {{"abcdef", true}},
                 {},
                 {4, 100},
                 {{VI_SUCCESS_MAX_CNT, "abcd"}, {VI_SUCCESS, "ef"}}},
        ReadCase{"CountReachedWithEndIsEnd", {{"abcd", true}}, {}, {4}, {{VI_SUCCESS, "abcd"}}},
        // What follows a termination character is pending; the next reads take it first,
        // by their own count and terminator.
        ReadCase{"PendingBytesServeTheNextReads",
                 {{"x\nabcdef", true}},
                 {lineFeedEnds[0], lineFeedEnds[1]},
                 {100, 4, 100},
                 {{VI_SUCCESS_TERM_CHAR, "x\n"}, {VI_SUCCESS_MAX_CNT, "abcd"}, {VI_SUCCESS, "ef"}}},
        ReadCase{"PendingBytesThenTheLink",
                 {{"x\nab", false}, {"cd", true}},
                 {lineFeedEnds[0], lineFeedEnds[1]},
                 {100, 100},
                 {{VI_SUCCESS_TERM_CHAR, "x\n"}, {VI_SUCCESS, "abcd"}}},
        ReadCase{"PendingBytesThenTimeout",
                 {{"x\nab", false}},
                 {lineFeedEnds[0], lineFeedEnds[1]},
                 {100, 100},
                 {{VI_SUCCESS_TERM_CHAR, "x\n"}, {VI_ERROR_TMO, "ab"}}},
        ReadCase{"SuppressedEndReadsOnToTheCount",
                 {{"ab", true}, {"cd", true}, {"ef", true}},
                 {{VI_ATTR_SUPPRESS_END_EN, VI_TRUE}},
                 {5, 100},
                 {{VI_SUCCESS_MAX_CNT, "abcde"}, {VI_ERROR_TMO, "f"}}},
        ReadCase{"SuppressedEndStillStopsAtTermChar",
                 {{"ab", true}, {"c\nd", true}},
                 {{VI_ATTR_SUPPRESS_END_EN, VI_TRUE}, lineFeedEnds[0], lineFeedEnds[1]},
                 {100},
                 {{VI_SUCCESS_TERM_CHAR, "abc\n"}}},
        ReadCase{"EmptyMessage", {{"", true}}, {}, {100}, {{VI_SUCCESS, ""}}},
        ReadCase{"NothingAtAll", {}, {}, {100}, {{VI_ERROR_TMO, ""}}}),
    caseName);

TEST(VisaLoopRead, BinaryBlockWithCarriageReturnsComesWhole) {
    // A waveform block holds any byte; with the termination character off, only END
    // ends the reply.
    std::string block = "#510034";
    // Each byte value comes up at least 39 times, carriage return and line feed among them, so
    // stopping at either would cut the block short.
    for (int i = 0; i < 10034; ++i) block += static_cast<char>(i % 256);
    block += "\r\n";
    ChunkPeer peer("read-block");
    // Only the character is set, not its enabling, so the carriage returns must pass as data.
    ASSERT_EQ(viSetAttribute(peer.vi(), VI_ATTR_TERMCHAR, 13), VI_SUCCESS);
    // The header of 7, the data of 10034 and the last 2 make 10043 bytes, below the count of
    // 10300, so the read has to end by END. The first chunk stops inside the data without END and
    // must not finish it.
    peer.add({{block.substr(0, 4000), false}, {block.substr(4000), true}});
    const ReadOutcome got = readUpTo(peer.vi(), 10300);
    EXPECT_EQ(got.status, VI_SUCCESS);
    EXPECT_EQ(got.bytes, block);
}

TEST(VisaLoopRead, ClearDropsPendingBytesAndClearsTheDevice) {
    ChunkPeer peer("read-clear");
    ASSERT_EQ(viSetAttribute(peer.vi(), VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    // The first read takes "a\n". That leaves "stale" undelivered and "more" still queued in the
    // peer, and the timeout at the end needs both to be gone: viClear drops the one, and the
    // peer's clear callback empties the queue.
    peer.add({{"a\nstale", true}, {"more", true}});
    EXPECT_EQ(readUpTo(peer.vi(), 100).bytes, "a\n");
    ASSERT_EQ(viClear(peer.vi()), VI_SUCCESS);
    EXPECT_EQ(peer.clears(), 1);
    EXPECT_EQ(readUpTo(peer.vi(), 100).status, VI_ERROR_TMO);
}

TEST(VisaLoopRead, FlushDropsPendingBytes) {
    ChunkPeer peer("read-flush");
    ASSERT_EQ(viSetAttribute(peer.vi(), VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    peer.add({{"a\nstale", true}, {"next", true}});
    EXPECT_EQ(readUpTo(peer.vi(), 100).bytes, "a\n");
    // Unlike viClear, this reaches only the bytes the session has already taken from the link.
    // "stale" goes, while "next" is still queued in the peer and comes whole.
    ASSERT_EQ(viFlush(peer.vi(), VI_READ_BUF_DISCARD), VI_SUCCESS);
    const ReadOutcome got = readUpTo(peer.vi(), 100);
    EXPECT_EQ(got.status, VI_SUCCESS);
    EXPECT_EQ(got.bytes, "next");
}

TEST(VisaLoopRead, TimeoutWaitsForTheSessionTimeout) {
    // The fixture's peer waits for the reply until the timeout it is given.
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    // Nothing has been sent yet, so the first read has to run into the 50 ms. The session stays
    // usable after that, and the reply sent later is read as usual.
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 50), VI_SUCCESS);
    EXPECT_EQ(readUpTo(vi, 10).status, VI_ERROR_TMO);
    inst.send("late\r");
    const ReadOutcome got = readUpTo(vi, 10);
    EXPECT_EQ(got.status, VI_SUCCESS);
    EXPECT_EQ(got.bytes, "late\r");
}

// Serial line: the carriage return ends a reply when END_IN says so, and stays in the
// data; TERMCHAR_EN does not matter then.
class VisaSerialRead : public testing::Test {
protected:
    void SetUp() override {
        vi_ = inst_.open();
        ASSERT_NE(vi_, VI_NULL);
    }
    // Waits until the line holds `n` bytes, so that they come in one chunk.
    void awaitAvailable(ViUInt32 n) {
        // Polls up to 2000 times with a pause of 1 ms, so at least about two seconds pass before
        // it gives up. Tests that depend on what follows a terminator call this first; otherwise
        // the read could finish before the later bytes arrive.
        ViUInt32 available = 0;
        for (int i = 0; i < 2000 && available < n; ++i) {
            ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_ASRL_AVAIL_NUM, &available), VI_SUCCESS);
            if (available < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GE(available, n);
    }
    ScriptedInstrument inst_{Link::Serial};
    ViSession vi_ = VI_NULL;
};

TEST_F(VisaSerialRead, CarriageReturnEndsEachReplyInOneChunk) {
    // Both replies, five bytes, are there before the first read. It must stop after "0\r" although
    // more is at hand, and the three bytes of "12\r" must still be counted as available.
    inst_.send("0\r12\r");
    awaitAvailable(5);
    const ReadOutcome first = readUpTo(vi_, 50);
    EXPECT_EQ(first.status, VI_SUCCESS);
    EXPECT_EQ(first.bytes, "0\r");
    ViUInt32 pending = 0;
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_ASRL_AVAIL_NUM, &pending), VI_SUCCESS);
    EXPECT_EQ(pending, 3u);
    const ReadOutcome second = readUpTo(vi_, 50);
    EXPECT_EQ(second.status, VI_SUCCESS);
    EXPECT_EQ(second.bytes, "12\r");
}

TEST_F(VisaSerialRead, CarriageReturnIsEndAlsoWithTermCharEnabled) {
    // The carriage return now ends a reply by both rules, and END_IN wins: the status is
    // VI_SUCCESS, not VI_SUCCESS_TERM_CHAR.
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    inst_.send("7\r");
    const ReadOutcome got = readUpTo(vi_, 50);
    EXPECT_EQ(got.status, VI_SUCCESS);
    EXPECT_EQ(got.bytes, "7\r");
}

TEST_F(VisaSerialRead, TermCharEnabledWithoutEndInGivesTermCharStatus) {
    // With END_IN off, the termination character alone ends the read. The test does not set that
    // character and relies on the opened session using the carriage return.
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    inst_.send("7\r8");
    awaitAvailable(3);
    const ReadOutcome got = readUpTo(vi_, 50);
    EXPECT_EQ(got.status, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(got.bytes, "7\r");
}

TEST_F(VisaSerialRead, EndInNoneReadsThroughCarriageReturnsToTheCount) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE), VI_SUCCESS);
    // The count of 10 covers "#15", five carriage returns and "OK". The last carriage return stays
    // behind for the read of one byte.
    inst_.send("#15\r\r\r\r\rOK\r");
    const ReadOutcome got = readUpTo(vi_, 10);
    EXPECT_EQ(got.status, VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(got.bytes, "#15\r\r\r\r\rOK");
    EXPECT_EQ(readUpTo(vi_, 1).bytes, "\r");
}

TEST_F(VisaSerialRead, EndInNoneTimesOutWithThePartialReply) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 100), VI_SUCCESS);
    inst_.send("12\r34");
    // Five bytes have been sent and 20 are asked for, so only the 100 ms timeout can end this
    // read. The bytes that did arrive are delivered along with the error.
    const ReadOutcome got = readUpTo(vi_, 20);
    EXPECT_EQ(got.status, VI_ERROR_TMO);
    EXPECT_EQ(got.bytes, "12\r34");
}

TEST_F(VisaSerialRead, EveryByteValuePassesUntranslated) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE), VI_SUCCESS);
    std::string all;
    // Among these are bytes a terminal would normally act on or change, such as carriage return,
    // line feed, 3, 17 and 19. They come through unaltered only if the line is in raw mode.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    inst_.send(all);
    const ReadOutcome got = readUpTo(vi_, 256);
    EXPECT_EQ(got.status, VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(got.bytes, all);
}

TEST_F(VisaSerialRead, HangUpEndsAReadWithConnectionLost) {
    // The timeout is long: a hang-up must not be taken for a silent instrument.
    inst_.send("par");
    // The bytes must have arrived before the hang-up, so that the read starts with data present
    // and then meets the lost line.
    awaitAvailable(3);
    inst_.hangUp();
    const ReadOutcome got = readUpTo(vi_, 50);
    // Either status will do, as a lost line can show up as a closed connection or as an I/O error.
    // A timeout will not, and a later write must fail as well.
    EXPECT_TRUE(got.status == VI_ERROR_CONN_LOST || got.status == VI_ERROR_IO) << got.status;
    EXPECT_EQ(writeText(vi_, "*ESR?\r") < VI_SUCCESS, true);
}

}  // namespace
}  // namespace qvtest
