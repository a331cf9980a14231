// The run-time's costs on the driver's hot paths: a command formatted, a raw setup block
// copied, replies scanned, a full catalog searched without regard to case.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime.h"

namespace {

void BM_FmtCommand(benchmark::State& state) {
    std::array<char, 512> command{};
    const std::int16_t channel = 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            rt::Fmt(std::span<char>(command), "VOLT%i[b2]:RANG:OFFS %f\r", channel, -0.4));
        // Makes the compiler treat the buffer as read, so that writing the formatted bytes can't
        // be optimized away.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FmtCommand);

void BM_FmtRawSetup(benchmark::State& state) {
    std::array<char, 2000> command{};
    // 1989 setup bytes, the 9 characters of "SYST:SET " and the carriage return make 1999, which
    // leaves one byte of the 2000 free. A longer setup needs a larger command buffer.
    const std::vector<unsigned char> setup(1983 + 6, 0x5A);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rt::Fmt(std::span<char>(command), "%s<SYST:SET %s[t-w*q]\r",
                                         static_cast<int>(setup.size()), setup.data()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FmtRawSetup);

void BM_ScanStatusRegister(benchmark::State& state) {
    std::uint8_t esr = 0;
    for (auto _ : state) {
        // The b1 in the format matches the one-byte esr, as b4 in the next benchmark matches the
        // 32-bit code. Change a variable's width and its format together.
        benchmark::DoNotOptimize(rt::Scan("32\r", "%i[b1]", &esr));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScanStatusRegister);

void BM_ScanErrorQueue(benchmark::State& state) {
    std::int32_t code = 0;
    char text[256];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            rt::Scan("-113,\"Undefined header\"\r\n", "%i[b4],%s[t10]", &code, text));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScanErrorQueue);

void BM_ScanMeasurement(benchmark::State& state) {
    double value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rt::Scan("+1.23456E-03\r", "%s>%f", &value));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScanMeasurement);

// The worst catalog search: 10300 bytes, no match, letters compared without case.
void BM_FindPatternCatalog(benchmark::State& state) {
    std::string catalog;
    while (catalog.size() < 10300) catalog += "TRACE001.TRC,SETUP001.CFG,";
    // The loop stops at 10322 characters, 397 repeats of 26, and this cuts them to the exact
    // length searched, ending in "TRAC". LOGO.BMP occurs nowhere in it, so the search can't end
    // early on a match.
    catalog.resize(10300);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            rt::FindPattern(catalog.data(), 0, 10300, "LOGO.BMP", false, false));
    }
}
BENCHMARK(BM_FindPatternCatalog);

}  // namespace

BENCHMARK_MAIN();
