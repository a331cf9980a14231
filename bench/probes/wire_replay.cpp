// A driver call against the wire it moves: the call's messages are captured once
// through qvisa's trace extension, then the call and a bare viWrite/viRead replay of
// exactly those bytes, on the same session, take turns in batches (the order swapping
// every round). Prints the median per-batch ratio call/replay and the median times, and
// each captured message in order ("sent" with the bytes written, non-printing bytes as
// \xHH; "received" with the size read), so that the harness can hold them against the
// commands the call must send.
//     wire_replay RESOURCE trace|config ROUNDS BATCH
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "capture.h"
#include "operations.h"
#include "stats.h"

namespace {
constexpr const char* program = "wire_replay";
}

int main(int argc, char** argv) {
    const probe::Operation operation = argc == 5 ? probe::operationNamed(argv[2]) : nullptr;
    if (!operation) {
        std::fprintf(stderr, "usage: %s RESOURCE trace|config ROUNDS BATCH\n", program);
        return 2;
    }
    const int rounds = std::atoi(argv[3]);
    const int batch = std::atoi(argv[4]);
    const ViSession vi = probe::openOrExit(program, argv[1]);

    probe::checkOrExit(program, "the call", vi, operation(vi));  // settles the instrument
    std::vector<probe::Message> messages;
    std::size_t out = 0;
    std::size_t in = 0;
    {
        const probe::Capture capture(vi);
        probe::checkOrExit(program, "the captured call", vi, operation(vi));
        messages = capture.messages();
        out = capture.bytesWritten();
        in = capture.bytesRead();
    }
    std::vector<ViByte> reply(DVQV4200_TRANSFER_BUFFER_SIZE);
    probe::checkOrExit(program, "the replay", vi, probe::replay(vi, messages, reply));

    std::vector<double> ratios, calls, wires, callCpus, wireCpus;
    for (int round = 0; round < rounds; ++round) {
        double callNs = 0;
        double wireNs = 0;
        double callCpuNs = 0;
        double wireCpuNs = 0;
        for (int side = 0; side < 2; ++side) {
            const bool callSide = (side == 0) == (round % 2 == 0);
            const std::int64_t start = probe::nowNs();
            const std::int64_t startCpu = probe::threadCpuNs();
            for (int i = 0; i < batch; ++i) {
                const ViStatus status =
                    callSide ? operation(vi) : probe::replay(vi, messages, reply);
                probe::checkOrExit(program, callSide ? "the call" : "the replay", vi, status);
            }
            (callSide ? callNs : wireNs) = double(probe::nowNs() - start) / batch;
            (callSide ? callCpuNs : wireCpuNs) = double(probe::threadCpuNs() - startCpu) / batch;
        }
        ratios.push_back(callNs / wireNs);
        calls.push_back(callNs);
        wires.push_back(wireNs);
        callCpus.push_back(callCpuNs);
        wireCpus.push_back(wireCpuNs);
    }
    std::printf("messages %zu\nbytes_out %zu\nbytes_in %zu\n", messages.size(), out, in);
    for (const probe::Message& m : messages) {
        if (!m.written) {
            std::printf("received %zu\n", m.size);
            continue;
        }
        std::printf("sent ");
        for (const ViByte b : m.bytes) {
            if (b >= 0x21 && b < 0x7F && b != '\\')
                std::putchar(b);
            else
                std::printf("\\x%02X", static_cast<unsigned>(b));
        }
        std::putchar('\n');
    }
    std::printf("call_ns %.0f\nwire_ns %.0f\nratio %.4f\n", probe::median(calls),
                probe::median(wires), probe::median(ratios));
    std::printf("call_cpu_ns %.0f\nwire_cpu_ns %.0f\n", probe::median(callCpus),
                probe::median(wireCpus));
    dvQV4200_close(vi);
    return 0;
}
