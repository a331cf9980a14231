// Trace throughput of concurrent driver sessions: one thread per RESOURCE (a resource
// named twice is two sessions on one instrument), each opening its own session and
// reading its own channel until SECONDS have passed: session i reads channel i % 4 + 1,
// whose input the harness sets to a DC level of its own, (i % 4 + 1) x 0.25 V. A call that
// fails (opening and showing the channel included), or a trace that is not the
// simulator's 2500 samples, is an error; a trace whose
// samples are not its channel's level is a crossed reply (another session's answer).
//     scale_sessions [--start-at NS] [--first I] SECONDS RESOURCE...
// --first numbers the sessions from I (so that the sessions of several processes read
// channels of their own). The clock starts once every session is open or, with --start-at, at that moment of the
// system's monotonic clock (so that several processes run over one window; a process
// whose sessions are not open by then says "late 1"). Prints
//     traces N
//     errors E
//     crossed C
//     seconds S
//     late L
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "dvQV4200.h"
#include "stats.h"

namespace {

constexpr int kChannels = 4;
constexpr double kLevelStep = 0.25;  // V: channel k's input is k x 0.25 V
constexpr double kTolerance = 0.1;   // V: half the distance to the next channel's level

struct Run {
    int sessions = 0;
    std::atomic<int> open{0};              // sessions opened (or failed to)
    std::atomic<std::int64_t> untilNs{0};  // set once every session is open
    std::atomic<long> traces{0};
    std::atomic<long> errors{0};
    std::atomic<long> crossed{0};
};

bool allAt(const std::vector<ViReal64>& volts, ViInt32 points, double level) {
    for (ViInt32 i = 0; i < points; ++i)
        if (!(std::fabs(volts[std::size_t(i)] - level) <= kTolerance)) return false;
    return true;
}

void readTraces(const char* resource, int index, Run& run) {
    const auto channel = static_cast<ViInt16>(index % kChannels);  // 0 is channel 1
    const double level = (channel + 1) * kLevelStep;
    ViSession vi = VI_NULL;
    // The channel is shown (a trace is read only from a channel on the display), on a
    // range that holds every channel's level.
    const bool open =
        dvQV4200_init(const_cast<ViRsrc>(resource), VI_TRUE, &vi) >= VI_SUCCESS &&
        dvQV4200_verticalSetup(vi, ViInt16(channel + 1), VI_TRUE, DVQV4200_COUPLING_DC,
                               DVQV4200_PROBE_X1, DVQV4200_SENS_4V, 0.0, VI_FALSE) >= VI_SUCCESS;
    run.open.fetch_add(1);
    while (run.untilNs.load() == 0) std::this_thread::yield();
    if (!open) {
        run.errors.fetch_add(1);
        return;
    }
    std::vector<ViReal64> volts(DVQV4200_MAX_TRACE_POINTS);
    while (probe::nowNs() < run.untilNs.load()) {
        ViInt32 points = 0;
        ViReal64 interval = 0;
        const ViStatus status =
            dvQV4200_readChToArr(vi, channel, volts.data(), &points, 0, &interval);
        if (status < VI_SUCCESS || points != 2500)
            run.errors.fetch_add(1);
        else if (!allAt(volts, points, level))
            run.crossed.fetch_add(1);
        else
            run.traces.fetch_add(1);
    }
    dvQV4200_close(vi);
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    std::int64_t startAt = 0;
    int firstSession = 0;
    for (; argc - first > 2 && std::strncmp(argv[first], "--", 2) == 0; first += 2) {
        if (std::strcmp(argv[first], "--start-at") == 0)
            startAt = std::atoll(argv[first + 1]);
        else if (std::strcmp(argv[first], "--first") == 0)
            firstSession = std::atoi(argv[first + 1]);
        else
            break;
    }
    if (argc - first < 2 || std::strncmp(argv[first], "--", 2) == 0) {
        std::fprintf(stderr,
                     "usage: scale_sessions [--start-at NS] [--first I] SECONDS RESOURCE...\n");
        return 2;
    }
    const double seconds = std::atof(argv[first]);
    Run run;
    run.sessions = argc - first - 1;
    std::vector<std::thread> threads;
    for (int i = 0; i < run.sessions; ++i)
        threads.emplace_back(readTraces, argv[first + 1 + i], firstSession + i, std::ref(run));
    // The clock starts once every session is open: init waits on the instrument.
    while (run.open.load() < run.sessions) std::this_thread::yield();
    const bool late = startAt != 0 && probe::nowNs() > startAt;
    if (startAt != 0 && !late) std::this_thread::sleep_for(std::chrono::nanoseconds(startAt - probe::nowNs()));
    const std::int64_t startNs = startAt != 0 && !late ? startAt : probe::nowNs();
    run.untilNs.store(startNs + static_cast<std::int64_t>(seconds * 1e9));
    for (std::thread& t : threads) t.join();
    const double took = double(probe::nowNs() - startNs) / 1e9;
    std::printf("traces %ld\nerrors %ld\ncrossed %ld\nseconds %.3f\nlate %d\n", run.traces.load(),
                run.errors.load(), run.crossed.load(), took, late ? 1 : 0);
    return 0;
}
