// Sessions used from several threads at once: each keeps its own replies, and opening
// and closing on other threads does not disturb them.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scripted_instrument.h"
#include "test_visa_peer.h"

namespace qvtest {
namespace {

// Runs one worker per scripted instrument, each with its own manager and session, querying in a
// loop while it also opens and closes a second session to the same instrument. Instrument t
// answers with the number t, so a reply that reaches the wrong session shows as a wrong channel.
// Workers add their failures to an atomic counter, which the main thread checks after joining
// them.
TEST(VisaThreads, SessionsOnSeveralThreadsKeepTheirOwnReplies) {
    constexpr int threads = 4;
    constexpr int rounds = 100;
    std::vector<std::unique_ptr<ScriptedInstrument>> instruments;
    for (int t = 0; t < threads; ++t) {
        instruments.push_back(std::make_unique<ScriptedInstrument>(Link::Loop));
        instruments.back()->on("CH?\r", std::to_string(t) + "\r");
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while workers run; the rest is
        // captured by reference and outlives them, as they are joined below.
        workers.emplace_back([&, t] {
            ViSession rm = VI_NULL;
            ViSession vi = VI_NULL;
            if (viOpenDefaultRM(&rm) != VI_SUCCESS ||
                viOpen(rm, instruments[t]->resource().c_str(), VI_NULL, 0, &vi) != VI_SUCCESS ||
                viSetAttribute(vi, VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS) != VI_SUCCESS) {
                // An assertion here could leave only this lambda, so the failure is counted and
                // the worker ends.
                ++wrong;
                return;
            }
            for (int i = 0; i < rounds; ++i) {
                ViInt16 channel = -1;
                if (viQueryf(vi, "CH?\r", "%hd", &channel) != VI_SUCCESS || channel != t) ++wrong;
                // Short-lived sessions on the side exercise the table under load.
                ViSession extra = VI_NULL;
                if (viOpen(rm, instruments[t]->resource().c_str(), VI_NULL, 0, &extra) !=
                        VI_SUCCESS ||
                    viClose(extra) != VI_SUCCESS)
                    ++wrong;
            }
            // Closes the main session too, and touches no other worker, since the manager is this
            // thread's own.
            viClose(rm);
        });
    }
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(wrong.load(), 0);
    for (int t = 0; t < threads; ++t) {
        std::string expected;
        // Exactly 100 queries of 4 bytes are expected, so the short-lived sessions must have
        // written nothing to the instrument.
        for (int i = 0; i < rounds; ++i) expected += "CH?\r";
        EXPECT_EQ(instruments[t]->written(), expected);
    }
}

}  // namespace
}  // namespace qvtest
