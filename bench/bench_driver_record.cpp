// The record decoder on the two layouts the instrument sends: a fixed-header trace of
// 2500 samples and a text-header trace, both decoded from the bytes received.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dvQV4200_internal.h"

namespace {

// Stores the count most significant byte first: 393216 is 0x00060000 and becomes 00 06 00 00.
void putCount(std::vector<ViByte>& bytes, std::size_t at, std::uint32_t count) {
    bytes[at] = static_cast<ViByte>(count >> 24);
    bytes[at + 1] = static_cast<ViByte>(count >> 16);
    bytes[at + 2] = static_cast<ViByte>(count >> 8);
    bytes[at + 3] = static_cast<ViByte>(count);
}

std::vector<ViByte> fixedRecord() {
    std::vector<ViByte> bytes(41 + 10000 + 2, 0);
    // The 5 says that five digits follow, and 10034 is the block's length. After the marker's own
    // 7 characters, 34 more header bytes bring the samples to offset 41, and 2500 samples of 4
    // bytes fill the other 10000. The last 2 bytes of the record lie after the block.
    const std::string marker = "#510034";
    std::copy(marker.begin(), marker.end(), bytes.begin());
    bytes[10] = 18;  // 1 ms/div
    bytes[30] = 8;   // 1 V/div
    for (std::size_t i = 0; i < 2500; ++i) putCount(bytes, 41 + 4 * i, 393216 + (i % 64) * 512);
    return bytes;
}

std::vector<ViByte> textRecord(int samples) {
    std::string head(160, ' ');
    auto place = [&](std::size_t at, const std::string& text) {
        head.replace(at, text.size(), text);
    };
    place(0, "SCALe 4e-06");
    place(20, "SIZE " + std::to_string(samples));
    place(40, "OFFSet 1000");
    place(110, "SCALe 3.0517578125e-05");
    char marker[8];
    // Up to 24999 samples keep the byte count within five digits; 2500 give "#510000". The marker
    // ends at offset 156, so the samples start at 157 and overwrite the last 3 spaces of the
    // 160-character head.
    std::snprintf(marker, sizeof marker, "#5%05d", samples * 4);
    place(150, marker);
    std::vector<ViByte> bytes(head.begin(), head.end());
    bytes.resize(157 + 4 * static_cast<std::size_t>(samples) + 2);
    for (int i = 0; i < samples; ++i) putCount(bytes, 157 + 4 * std::size_t(i), 1000 + i % 64);
    return bytes;
}

void decode(benchmark::State& state, const std::vector<ViByte>& record) {
    std::vector<ViReal64> volts(2600);
    ViInt32 points = 0;
    ViReal64 interval = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            dvQV4200_makeDataReadable(record, volts.data(), &points, 0, &interval));
        benchmark::ClobberMemory();
    }
    // points holds what the last decode reported, so the rate counts samples decoded, not samples
    // put into the record.
    state.SetItemsProcessed(state.iterations() * points);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(record.size()));
}

void BM_DecodeFixedHeader(benchmark::State& state) {
    decode(state, fixedRecord());
}
BENCHMARK(BM_DecodeFixedHeader);

void BM_DecodeTextHeader(benchmark::State& state) {
    decode(state, textRecord(2500));
}
BENCHMARK(BM_DecodeTextHeader);

}  // namespace

BENCHMARK_MAIN();
