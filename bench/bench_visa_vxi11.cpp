// The VXI-11 client's round trip through qvisa, to a simulator in the same process on
// the loopback: a short query ("*ESR?", a device_write and a device_read of a few
// bytes) and a trace ("TRAC? INT1", a 10 kB reply); and large reads, 100 kB and 1 MB
// from a device that answers every message with that many bytes, whose cost must grow
// linearly with the size.
#include <benchmark/benchmark.h>

#include <chrono>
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

// Answers every message with a reply of a set size.
class BulkDevice final : public qvsim::MessageDevice {
public:
    explicit BulkDevice(std::size_t size) : reply_(size, 'x') {}
    void receive(std::span<const std::uint8_t>, bool end) override { asked_ = asked_ || end; }
    bool waitResponse(std::vector<std::uint8_t>& response, std::chrono::milliseconds) override {
        if (!asked_) return false;
        asked_ = false;
        response.assign(reply_.begin(), reply_.end());
        return true;
    }
    void deviceClear() override {}
    std::uint8_t statusByte() override { return 0; }

private:
    std::string reply_;
    bool asked_ = false;  // touched by the front's one connection thread only
};

void largeRead(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    BulkDevice device(size);
    qvsim::Vxi11Front front(device, {});
    const std::string resource = "TCPIP::127.0.0.1:" + std::to_string(front.port()) + "::INSTR";
    ViSession rm = VI_NULL;
    ViSession vi = VI_NULL;
    if (viOpenDefaultRM(&rm) < VI_SUCCESS ||
        viOpen(rm, resource.c_str(), VI_NULL, 0, &vi) < VI_SUCCESS) {
        state.SkipWithError("cannot open the device");
        return;
    }
    std::vector<ViByte> reply(size);
    for (auto _ : state) {
        ViUInt32 count = 0;
        if (viWrite(vi, reinterpret_cast<ViConstBuf>("SEND\n"), 5, &count) < VI_SUCCESS ||
            viRead(vi, reply.data(), static_cast<ViUInt32>(reply.size()), &count) < VI_SUCCESS ||
            count != size) {
            state.SkipWithError("the read failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    viClose(rm);
}

BENCHMARK(largeRead)->Arg(100 * 1000)->Arg(1000 * 1000)->UseRealTime();

BENCHMARK_CAPTURE(roundTrip, statusQuery, std::string_view("*ESR?\r"))->UseRealTime();
BENCHMARK_CAPTURE(roundTrip, traceQuery, std::string_view("TRAC? INT1\r"))->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
