// viClose from another thread ends an operation blocked in the session at once, with
// VI_ERROR_ABORT, instead of leaving it to its timeout (forever, with VI_TMO_INFINITE).
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qvisa_ext.h>
#include <visa.h>

#include "pty_line.h"

namespace qvtest {
namespace {

using namespace std::chrono_literals;

// Far more than a woken operation needs, far less than any timeout here.
constexpr auto kPromptly = 5s;

class CloseWakes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
        ASSERT_EQ(viOpen(rm_, line_.resource().c_str(), VI_NULL, 0, &vi_), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
    }
    void TearDown() override { viClose(rm_); }

    // Runs `operation` on another thread until it blocks, then `close`s; the operation
    // must come back promptly, aborted, and the session must be gone.
    template <typename Operation, typename Close>
    void expectClosingEnds(Operation operation, Close close) {
        auto blocked = std::async(std::launch::async, operation);
        ASSERT_EQ(blocked.wait_for(200ms), std::future_status::timeout) << "did not block";
        const auto closedAt = std::chrono::steady_clock::now();
        close();
        if (blocked.wait_for(kPromptly) != std::future_status::ready) {
            ADD_FAILURE() << "closing did not end the operation";
            line_.hangUp();  // lets it end, so that the test can
            blocked.wait();
            return;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - closedAt, kPromptly);
        EXPECT_EQ(blocked.get(), VI_ERROR_ABORT);
        ViUInt16 type = 0;
        EXPECT_EQ(viGetAttribute(vi_, VI_ATTR_INTF_TYPE, &type), VI_ERROR_INV_OBJECT);
    }

    PtyLine line_;
    ViSession rm_ = VI_NULL;
    ViSession vi_ = VI_NULL;
};

ViStatus readOnce(ViSession vi) {
    std::vector<ViByte> buffer(512);
    ViUInt32 got = 0;
    return viRead(vi, buffer.data(), 512, &got);
}

// A write that the far side does not take: the pseudo-terminal's buffer fills.
ViStatus writeMuch(ViSession vi) {
    const std::vector<ViByte> block(1 << 20, 'x');
    ViUInt32 sent = 0;
    return viWrite(vi, block.data(), static_cast<ViUInt32>(block.size()), &sent);
}

TEST_F(CloseWakes, ABlockedReadWhenTheSessionCloses) {
    expectClosingEnds([vi = vi_] { return readOnce(vi); },
                      [vi = vi_] { EXPECT_EQ(viClose(vi), VI_SUCCESS); });
}

TEST_F(CloseWakes, ABlockedReadWhenItsResourceManagerCloses) {
    expectClosingEnds([vi = vi_] { return readOnce(vi); },
                      [rm = rm_] { EXPECT_EQ(viClose(rm), VI_SUCCESS); });
}

TEST_F(CloseWakes, ABlockedWrite) {
    expectClosingEnds([vi = vi_] { return writeMuch(vi); },
                      [vi = vi_] { EXPECT_EQ(viClose(vi), VI_SUCCESS); });
}

TEST_F(CloseWakes, TheAbortedThreadKeepsTheCause) {
    auto blocked = std::async(std::launch::async, [vi = vi_] {
        const ViStatus status = readOnce(vi);
        ViChar cause[QVISA_CAUSE_BUFLEN] = {};
        const ViStatus of = qvisaLastCause(cause, sizeof cause);
        return std::pair{status == of, std::string(cause)};
    });
    ASSERT_EQ(blocked.wait_for(200ms), std::future_status::timeout);
    ASSERT_EQ(viClose(vi_), VI_SUCCESS);
    ASSERT_EQ(blocked.wait_for(kPromptly), std::future_status::ready);
    const auto [matches, cause] = blocked.get();
    EXPECT_TRUE(matches);
    EXPECT_EQ(cause, "the session was closed while the operation was waiting");
}

}  // namespace
}  // namespace qvtest
