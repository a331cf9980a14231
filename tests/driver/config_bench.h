// What the configuration tests share: a scripted instrument with an open session, the
// exact bytes the driver wrote, and a runner for tables of refused parameters.
#ifndef DVQV4200_TESTS_CONFIG_BENCH_H
#define DVQV4200_TESTS_CONFIG_BENCH_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <span>
#include <string>

#include "dvQV4200_internal.h"
#include "scripted_instrument.h"

namespace qvtest {

// An instrument and a session to it, set up as dvQV4200_init leaves one.
struct Bench {
    explicit Bench(Link link = Link::Serial) : inst(link), vi(inst.open()) {}

    // Everything the driver wrote since the last call, in order. A marker written behind
    // it and waited for proves that no byte of the call is still on its way.
    std::string sent() {
        static constexpr char marker[] = "\x01MARK\r";
        ViUInt32 count = 0;
        EXPECT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>(marker), sizeof marker - 1, &count),
                  VI_SUCCESS);
        EXPECT_TRUE(inst.waitForWritten(marker, std::chrono::seconds(5)));
        std::string bytes = inst.written();
        inst.clearWritten();
        if (bytes.size() >= sizeof marker - 1) bytes.resize(bytes.size() - (sizeof marker - 1));
        return bytes;
    }

    ScriptedInstrument inst;
    ViSession vi;
};

// One refused call: what it shows, the call, and the status it must return.
struct Refusal {
    const char* what;
    std::function<ViStatus(ViSession)> call;
    ViStatus expected;
};

// Each call returns its status and writes nothing at all.
inline void expectRefusedSilently(Bench& bench, std::span<const Refusal> cases) {
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(bench.vi), c.expected);
        EXPECT_EQ(bench.sent(), "");
    }
}

// Puts the library-wide arming mode back after a test that changes it.
class TrigModeGuard {
public:
    TrigModeGuard() : saved_(TrigMode.load()) {}
    ~TrigModeGuard() { TrigMode.store(saved_); }
    TrigModeGuard(const TrigModeGuard&) = delete;
    TrigModeGuard& operator=(const TrigModeGuard&) = delete;

private:
    ViInt16 saved_;
};

}  // namespace qvtest

#endif  // DVQV4200_TESTS_CONFIG_BENCH_H
