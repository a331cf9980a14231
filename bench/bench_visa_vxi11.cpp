// The VXI-11 client's round trip through qvisa, to a simulator in the same process on
// the loopback: a short query ("*ESR?", a device_write and a device_read of a few
// bytes) and a trace ("TRAC? INT1", a 10 kB reply).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "instrument.h"
#include "options.h"
#include "visa.h"
#include "vxi11_front.h"

namespace {

struct Simulator {
    qvsim::Instrument instrument{qvsim::defaultOptions()};
    qvsim::InstrumentDevice device{instrument};
    qvsim::Vxi11Front front{device, {}};
};

void roundTrip(benchmark::State& state, std::string_view query) {
    Simulator sim;
    const std::string resource = "TCPIP::127.0.0.1:" + std::to_string(sim.front.port()) + "::INSTR";
    ViSession rm = VI_NULL;
    ViSession vi = VI_NULL;
    if (viOpenDefaultRM(&rm) < VI_SUCCESS ||
        viOpen(rm, resource.c_str(), VI_NULL, 0, &vi) < VI_SUCCESS) {
        state.SkipWithError("cannot open the simulator");
        return;
    }
    std::vector<ViByte> reply(20000);
    std::size_t bytes = 0;
    for (auto _ : state) {
        ViUInt32 count = 0;
        if (viWrite(vi, reinterpret_cast<ViConstBuf>(query.data()),
                    static_cast<ViUInt32>(query.size()), &count) < VI_SUCCESS ||
            viRead(vi, reply.data(), static_cast<ViUInt32>(reply.size()), &count) != VI_SUCCESS) {
            state.SkipWithError("the query failed");
            break;
        }
        bytes += count;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    viClose(rm);
}

BENCHMARK_CAPTURE(roundTrip, statusQuery, std::string_view("*ESR?\r"))->UseRealTime();
BENCHMARK_CAPTURE(roundTrip, traceQuery, std::string_view("TRAC? INT1\r"))->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
