// viBufRead, viBufWrite and viVQueryf: the raw and va_list forms of formatted I/O.
#include <gtest/gtest.h>
#include <visa.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "test_visa_peer.h"

namespace {

using qvtest::ChunkPeer;
using Read = qvtest::ReadOutcome;

// Exercises buffered reads and writes and the va_list query on a loop peer, which records the
// messages written and plays back queued replies. bufRead turns a viBufRead call into a status and
// the bytes it delivered, so that tests can follow how a reply is used up across calls.
// queryThroughVaList supplies the va_list that viVQueryf needs.
Read bufRead(ViSession vi, ViUInt32 count) {
    std::vector<ViByte> buffer(count + 1);
    ViUInt32 got = 0;
    const ViStatus status = viBufRead(vi, buffer.data(), count, &got);
    return {status, std::string(reinterpret_cast<const char*>(buffer.data()), got)};
}

TEST(BufferedIo, BufWriteSendsOneMessageWithEnd) {
    ChunkPeer peer("buf-write");
    ViUInt32 sent = 0;
    ASSERT_EQ(viBufWrite(peer.vi(), reinterpret_cast<ViConstBuf>("*IDN?\n"), 6, &sent), VI_SUCCESS);
    EXPECT_EQ(sent, 6u);
    ASSERT_EQ(peer.writes().size(), 1u);
    EXPECT_EQ(peer.writes()[0].bytes, "*IDN?\n");
    EXPECT_TRUE(peer.writes()[0].end);
}

TEST(BufferedIo, BufReadTakesWhatAScanLeftThenReadsTheDevice) {
    ChunkPeer peer("buf-read");
    // Keeps what viScanf leaves unread in the buffer; a mode that flushes on access would discard
    // it before viBufRead could take it.
    ASSERT_EQ(viSetAttribute(peer.vi(), VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_DISABLE), VI_SUCCESS);
    peer.add({{"1,2,3\n", true}, {"next\n", true}});
    ViInt32 first = 0;
    ASSERT_EQ(viScanf(peer.vi(), "%ld", &first), VI_SUCCESS);
    EXPECT_EQ(first, 1);
    // The scan stops at the first comma and leaves ",2,3\n". Two bytes fill this request, hence
    // the maximum count status; the next read gets ",3\n" and stops at END, without running on
    // into "next\n".
    const Read part = bufRead(peer.vi(), 2);
    EXPECT_EQ(part.status, VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(part.bytes, ",2");
    const Read rest = bufRead(peer.vi(), 100);
    EXPECT_EQ(rest.status, VI_SUCCESS);  // the reply ended with END
    EXPECT_EQ(rest.bytes, ",3\n");
    const Read next = bufRead(peer.vi(), 100);
    EXPECT_EQ(next.status, VI_SUCCESS);
    EXPECT_EQ(next.bytes, "next\n");
}

TEST(BufferedIo, BufReadAndWriteRefuseWhatViReadAndViWriteRefuse) {
    ChunkPeer peer("buf-refuse");
    ViUInt32 n = 5;
    EXPECT_EQ(viBufRead(peer.vi(), nullptr, 4, &n), VI_ERROR_USER_BUF);
    EXPECT_EQ(viBufWrite(peer.vi(), nullptr, 4, &n), VI_ERROR_USER_BUF);
    ViByte b[4];
    EXPECT_EQ(viBufRead(0xFFFFFF, b, 4, &n), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viBufWrite(0xFFFFFF, b, 4, &n), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viBufRead(peer.rm(), b, 4, &n), VI_ERROR_NSUP_OPER);
}

ViStatus queryThroughVaList(ViSession vi, const char* write, const char* read, ...) {
    va_list args;
    va_start(args, read);
    const ViStatus status = viVQueryf(vi, write, read, args);
    va_end(args);
    return status;
}

TEST(BufferedIo, VQueryfWritesAndScansFromOneArgumentList) {
    ChunkPeer peer("vqueryf");
    peer.add({{"+1.25E+3,7\n", true}});
    double value = 0;
    ViInt32 count = 0;
    // Both formats draw on the same arguments in order: %d takes the 2, then %lf and %ld take the
    // two pointers.
    ASSERT_EQ(queryThroughVaList(peer.vi(), "MEAS%d?\n", "%lf,%ld", 2, &value, &count), VI_SUCCESS);
    ASSERT_EQ(peer.writes().size(), 1u);
    EXPECT_EQ(peer.writes()[0].bytes, "MEAS2?\n");
    EXPECT_DOUBLE_EQ(value, 1250.0);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(queryThroughVaList(peer.vi(), nullptr, "%d", &count), VI_ERROR_USER_BUF);
}

}  // namespace
