// A driver call over a paced serial line against the line's floor: each call is timed
// and its bytes both ways counted (qvisa's trace extension), one line per call:
//     call NANOSECONDS BYTES_OUT BYTES_IN
// The floor is (BYTES_OUT + BYTES_IN) x 10 bit times at the line's baud rate.
//     serial_line RESOURCE trace|config|status CALLS
#include <cstdio>
#include <cstdlib>

#include "capture.h"
#include "operations.h"
#include "stats.h"
#include "visa.h"

namespace {
constexpr const char* program = "serial_line";

// The shortest exchange there is: one status query and its few bytes of answer, as the
// driver's status check makes it after every call.
ViStatus queryStatus(ViSession vi) {
    static const char query[] = "*ESR?\r";
    ViUInt32 count = 0;
    ViStatus status = viWrite(vi, reinterpret_cast<ViConstBuf>(query), sizeof query - 1, &count);
    if (status < VI_SUCCESS) return status;
    ViByte answer[64];
    status = viRead(vi, answer, sizeof answer, &count);
    if (status >= VI_SUCCESS && (count == 0 || answer[count - 1] != '\r'))
        return VI_ERROR_INSTR_INTERPRETING_RESPONSE;
    return status;
}

probe::Operation named(std::string_view name) {
    if (name == "status") return &queryStatus;
    return probe::operationNamed(name);
}
}  // namespace

int main(int argc, char** argv) {
    const probe::Operation operation = argc == 4 ? named(argv[2]) : nullptr;
    if (!operation) {
        std::fprintf(stderr, "usage: %s RESOURCE trace|config|status CALLS\n", program);
        return 2;
    }
    const int calls = std::atoi(argv[3]);
    const ViSession vi = probe::openOrExit(program, argv[1]);
    for (int i = 0; i < calls; ++i) {
        const probe::Capture capture(vi, false);
        const std::int64_t start = probe::nowNs();
        probe::checkOrExit(program, "the call", vi, operation(vi));
        const std::int64_t took = probe::nowNs() - start;
        std::printf("call %lld %zu %zu\n", static_cast<long long>(took), capture.bytesWritten(),
                    capture.bytesRead());
    }
    dvQV4200_close(vi);
    return 0;
}
