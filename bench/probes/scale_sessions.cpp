// Trace throughput of concurrent driver sessions: one thread per RESOURCE (a resource
// named twice is two sessions on one instrument), each opening its own session and
// reading channel 1's trace until SECONDS have passed. A call that fails, or a trace
// that is not the simulator's 2500 samples, counts as an error. Prints
//     traces N
//     errors E
//     seconds S
//     scale_sessions SECONDS RESOURCE...
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "dvQV4200.h"
#include "stats.h"

namespace {

struct Run {
    int sessions = 0;
    std::atomic<int> open{0};              // sessions opened (or failed to)
    std::atomic<std::int64_t> untilNs{0};  // set once every session is open
    std::atomic<long> traces{0};
    std::atomic<long> errors{0};
};

void readTraces(const char* resource, Run& run) {
    ViSession vi = VI_NULL;
    const bool open = dvQV4200_init(const_cast<ViRsrc>(resource), VI_TRUE, &vi) >= VI_SUCCESS;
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
        const ViStatus status = dvQV4200_readChToArr(vi, 0, volts.data(), &points, 0, &interval);
        if (status < VI_SUCCESS || points != 2500)
            run.errors.fetch_add(1);
        else
            run.traces.fetch_add(1);
    }
    dvQV4200_close(vi);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: scale_sessions SECONDS RESOURCE...\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    Run run;
    run.sessions = argc - 2;
    std::vector<std::thread> threads;
    for (int i = 0; i < run.sessions; ++i)
        threads.emplace_back(readTraces, argv[2 + i], std::ref(run));
    // The clock starts once every session is open: init waits on the instrument.
    while (run.open.load() < run.sessions) std::this_thread::yield();
    const std::int64_t startNs = probe::nowNs();
    run.untilNs.store(startNs + static_cast<std::int64_t>(seconds * 1e9));
    for (std::thread& t : threads) t.join();
    const double took = double(probe::nowNs() - startNs) / 1e9;
    std::printf("traces %ld\nerrors %ld\nseconds %.3f\n", run.traces.load(), run.errors.load(),
                took);
    return 0;
}
