// A VXI-11 client that makes a known number of RPCs, for counting what each costs the
// client in system calls: scripts/bench runs it under strace -c -f once with COUNT 0
// and once with many, and divides the difference by the difference in RPCs.
//     rpc_calls RESOURCE query|trace|config COUNT
// "query" is a bare viWrite of "*ESR?\r" and a viRead of its reply; "trace" and
// "config" are the driver's calls (operations.h). Prints the RPCs made after the
// session was open: one device_write per viWrite and one device_read per viRead,
// counted from the messages the trace extension saw (every message here fits one
// call: a write under the device's maxRecvSize, a reply read into room for all of it).
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "capture.h"
#include "operations.h"

namespace {

constexpr const char* program = "rpc_calls";
constexpr std::string_view statusQuery = "*ESR?\r";

ViStatus query(ViSession vi, std::vector<ViByte>& reply) {
    ViUInt32 count = 0;
    const ViStatus status = viWrite(vi, reinterpret_cast<ViConstBuf>(statusQuery.data()),
                                    static_cast<ViUInt32>(statusQuery.size()), &count);
    if (status < VI_SUCCESS) return status;
    return viRead(vi, reply.data(), static_cast<ViUInt32>(reply.size()), &count);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc == 4 ? argv[2] : "";
    const probe::Operation operation = probe::operationNamed(mode);  // none: the bare query
    if (mode != "query" && !operation) {
        std::fprintf(stderr, "usage: %s RESOURCE query|trace|config COUNT\n", program);
        return 2;
    }
    const long count = std::strtol(argv[3], nullptr, 10);
    const ViSession vi = probe::openOrExit(program, argv[1]);
    std::vector<ViByte> reply(DVQV4200_TRANSFER_BUFFER_SIZE);
    std::size_t rpcs = 0;
    {
        const probe::Capture capture(vi, false);
        for (long i = 0; i < count; ++i) {
            const ViStatus status = operation ? operation(vi) : query(vi, reply);
            probe::checkOrExit(program, "a call", vi, status);
        }
        rpcs = capture.messages().size();
    }
    dvQV4200_close(vi);
    std::printf("rpcs %zu\n", rpcs);
    return 0;
}
