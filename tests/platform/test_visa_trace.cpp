// The trace extension: what it reports of each operation, in order.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_visa_peer.h"

namespace qvtest {
namespace {

// Registers an observer with the trace extension, runs VISA calls against a scripted peer and
// compares what was reported, in order. The observer copies reports into records that own their
// bytes, and puts progress reports into a list of their own. The fixture registers it before the
// test body, so the session a peer opens is recorded as well; tests that want only later reports
// clear the records first.
struct Record {
    int event;
    ViSession vi;
    std::string data;
    ViAttr attr;
    ViAttrState value;
    ViStatus status;
};

// Progress reports are collected apart: they come between the others, as many as the
// link's chunks.
std::vector<std::pair<ViUInt32, ViAttrState>> progress;

// context is the pointer given to qvisaSetTrace, here the fixture's records_. The bytes are copied
// during the call, so the records do not depend on how long r and its data stay valid.
void collect(void* context, const qvisaTraceRecord* r) {
    if (r->event == QVISA_TRACE_PROGRESS) {
        progress.emplace_back(r->count, r->value);
        return;
    }
    // Some events carry no bytes and have a null data pointer, from which a string may not be
    // built; they get an empty one.
    static_cast<std::vector<Record>*>(context)->push_back(
        {r->event, r->vi,
         r->data ? std::string(reinterpret_cast<const char*>(r->data), r->count) : std::string(),
         r->attr, r->value, r->status});
}

class VisaTrace : public testing::Test {
protected:
    void SetUp() override {
        // progress is global and would otherwise still hold the reports of an earlier test.
        progress.clear();
        qvisaSetTrace(&collect, &records_);
    }
    // Must come before records_ is destroyed, because the observer writes through a pointer to it.
    void TearDown() override { qvisaSetTrace(nullptr, nullptr); }
    std::vector<Record> records_;
};

TEST_F(VisaTrace, ReportsEachOperationOfASession) {
    ChunkPeer peer("trace-all");
    const ViSession vi = peer.vi();
    // One record only: opening the resource manager is not reported, the session is.
    ASSERT_EQ(records_.size(), 1u);
    EXPECT_EQ(records_[0].event, QVISA_TRACE_OPEN);
    EXPECT_EQ(records_[0].vi, vi);
    EXPECT_EQ(records_[0].data, "LOOP::trace-all::INSTR");
    EXPECT_EQ(records_[0].status, VI_SUCCESS);

    peer.add({{"0\r", true}});
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 4000), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS), VI_SUCCESS);
    // A refused setting is reported too, with the value that was tried and the error.
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_INTF_TYPE, 1), VI_ERROR_ATTR_READONLY);
    ASSERT_EQ(viSetBuf(vi, VI_READ_BUF | VI_WRITE_BUF, 4000), VI_SUCCESS);
    ASSERT_EQ(viPrintf(vi, "*ESR?\r"), VI_SUCCESS);
    ViInt16 esr = -1;
    ASSERT_EQ(viScanf(vi, "%hd", &esr), VI_SUCCESS);
    // The only reply has been used up by viScanf, so this read times out and is reported without
    // bytes.
    EXPECT_EQ(readUpTo(vi, 10).status, VI_ERROR_TMO);
    ASSERT_EQ(viClose(vi), VI_SUCCESS);

    // The records share their fields between events: for SET_BUF, attr holds the buffer mask and
    // value the size.
    const std::vector<Record> expected = {
        {QVISA_TRACE_SET_ATTR, vi, "", VI_ATTR_TMO_VALUE, 4000, VI_SUCCESS},
        {QVISA_TRACE_SET_ATTR, vi, "", VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS, VI_SUCCESS},
        {QVISA_TRACE_SET_ATTR, vi, "", VI_ATTR_INTF_TYPE, 1, VI_ERROR_ATTR_READONLY},
        {QVISA_TRACE_SET_BUF, vi, "", VI_READ_BUF | VI_WRITE_BUF, 4000, VI_SUCCESS},
        {QVISA_TRACE_WRITE, vi, "*ESR?\r", 0, 0, VI_SUCCESS},
        {QVISA_TRACE_READ, vi, "0\r", 0, 0, VI_SUCCESS},
        {QVISA_TRACE_READ, vi, "", 0, 0, VI_ERROR_TMO},
        {QVISA_TRACE_CLOSE, vi, "", 0, 0, VI_SUCCESS},
    };
    // One more than expected, for the open checked above; that is why expected[i] is compared with
    // records_[i + 1].
    ASSERT_EQ(records_.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Record& got = records_[i + 1];
        const Record& want = expected[i];
        EXPECT_EQ(got.event, want.event) << i;
        EXPECT_EQ(got.vi, want.vi) << i;
        EXPECT_EQ(got.data, want.data) << i;
        EXPECT_EQ(got.attr, want.attr) << i;
        EXPECT_EQ(got.value, want.value) << i;
        EXPECT_EQ(got.status, want.status) << i;
    }
}

TEST_F(VisaTrace, ReportsTheBytesOfATimedOutRead) {
    ChunkPeer peer("trace-partial");
    peer.add({{"12", false}});
    // Drops the report of the peer's open, so that the read is record 0.
    records_.clear();
    EXPECT_EQ(readUpTo(peer.vi(), 10).status, VI_ERROR_TMO);
    ASSERT_EQ(records_.size(), 1u);
    EXPECT_EQ(records_[0].data, "12");
    EXPECT_EQ(records_[0].status, VI_ERROR_TMO);
}

// A long read reports the bytes so far and the count asked for as each chunk arrives,
// before the read itself is reported.
TEST_F(VisaTrace, ReportsTheProgressOfARead) {
    ChunkPeer peer("trace-progress");
    peer.add({{"12", false}, {"345", false}, {"6789", true}});
    records_.clear();
    EXPECT_EQ(readUpTo(peer.vi(), 100).status, VI_SUCCESS);
    // The counts add up over the chunks: 2, then 2 + 3 = 5, then 5 + 4 = 9, each beside the 100
    // asked for.
    const std::vector<std::pair<ViUInt32, ViAttrState>> expected{{2, 100}, {5, 100}, {9, 100}};
    EXPECT_EQ(progress, expected);
    // Three chunks, but still one report for the read as a whole, with all the bytes.
    ASSERT_EQ(records_.size(), 1u);
    EXPECT_EQ(records_[0].data, "123456789");
}

TEST_F(VisaTrace, ReportsFailedOpensAndClosingAManagerWithItsSessions) {
    ViSession rm = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(rm, "LOOP::trace-nobody::INSTR", VI_NULL, 0, &vi), VI_ERROR_RSRC_NFOUND);
    ASSERT_EQ(records_.size(), 1u);
    EXPECT_EQ(records_[0].event, QVISA_TRACE_OPEN);
    // A failed open has no session to name, so the resource name in data is what tells which open
    // it was.
    EXPECT_EQ(records_[0].vi, VI_NULL);
    EXPECT_EQ(records_[0].data, "LOOP::trace-nobody::INSTR");
    EXPECT_EQ(records_[0].status, VI_ERROR_RSRC_NFOUND);

    ChunkPeer peer("trace-close");
    ASSERT_EQ(viOpen(rm, peer.resource().c_str(), VI_NULL, 0, &vi), VI_SUCCESS);
    records_.clear();
    ASSERT_EQ(viClose(rm), VI_SUCCESS);
    // The session is reported before its manager. The peer's own session does not belong to rm,
    // stays open and is not among the two.
    ASSERT_EQ(records_.size(), 2u);
    EXPECT_EQ(records_[0].event, QVISA_TRACE_CLOSE);
    EXPECT_EQ(records_[0].vi, vi);
    EXPECT_EQ(records_[1].event, QVISA_TRACE_CLOSE);
    EXPECT_EQ(records_[1].vi, rm);
}

TEST_F(VisaTrace, RemovedObserverHearsNothing) {
    ChunkPeer peer("trace-off");
    qvisaSetTrace(nullptr, nullptr);
    // The peer was made while the observer was still registered, so its open has to be dropped
    // before checking for silence.
    records_.clear();
    ASSERT_EQ(viPrintf(peer.vi(), "*CLS\r"), VI_SUCCESS);
    EXPECT_TRUE(records_.empty());
}

}  // namespace
}  // namespace qvtest
