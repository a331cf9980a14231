// bench_acquire_loop RESOURCE SECONDS: what the TANGO device's acquisition loop does
// for each acquisition (the settings read back, then a fresh acquisition of the
// channels shown, through the acquisition model), back to back on one session, done
// here directly. Prints "acquisitions N" and "seconds S".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "acquirer.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_acquire_loop RESOURCE SECONDS\n");
        return 2;
    }
    try {
        qv4200::GlobalOptions options;
        options.resource = argv[1];
        options.quiet = true;
        qv4200::Session session(options);
        session.identity();
        qv4200::acquire::Acquirer acquirer(session);
        const std::array<int, 4> all{1, 2, 3, 4};
        const auto length = std::chrono::duration<double>(std::atof(argv[2]));
        const auto start = std::chrono::steady_clock::now();
        long count = 0;
        while (std::chrono::steady_clock::now() - start < length) {
            const auto state = qv4200::acquire::readState(session, all);
            qv4200::acquire::Request request;
            request.channels.clear();
            for (int ch : all)
                if (state.channels[std::size_t(ch - 1)]->displayed) request.channels.push_back(ch);
            acquirer.acquire(request);
            ++count;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("acquisitions %ld\nseconds %.6f\n", count, seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_acquire_loop: %s\n", e.what());
        return 1;
    }
    return 0;
}
