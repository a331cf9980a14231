// Waveform records as the instrument sends them, built byte by byte for the tests of
// the decoder and of the functions that fetch records.
#ifndef DVQV4200_TESTS_WAVEFORM_RECORDS_H
#define DVQV4200_TESTS_WAVEFORM_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvtest {

inline void putCount(std::string& bytes, std::size_t at, std::int32_t count) {
    const auto value = static_cast<std::uint32_t>(count);
    bytes[at] = static_cast<char>(value >> 24);
    bytes[at + 1] = static_cast<char>(value >> 16);
    bytes[at + 2] = static_cast<char>(value >> 8);
    bytes[at + 3] = static_cast<char>(value);
}

inline void place(std::string& bytes, std::size_t at, std::string_view text) {
    if (bytes.size() < at + text.size()) bytes.resize(at + text.size(), ' ');
    bytes.replace(at, text.size(), text);
}

constexpr std::int32_t zeroLevel = 393216;  // 12 x 32768
constexpr std::size_t fixedRecordSize = 41 + 10000;

// A fixed-header record: `lead` bytes, "#510034", a 34-byte header holding the timebase
// code 10 and the sensitivity code 30 bytes after the "#", then 2500 counts (the first
// ones given, the rest at the zero level).
inline std::string fixedRecord(unsigned timebase, unsigned sensitivity,
                               const std::vector<std::int32_t>& counts = {}, std::size_t lead = 0) {
    std::string bytes(lead + fixedRecordSize, '\x55');
    place(bytes, lead, "#510034");
    bytes[lead + 10] = static_cast<char>(timebase);
    bytes[lead + 30] = static_cast<char>(sensitivity);
    for (std::size_t i = 0; i < 2500; ++i) {
        putCount(bytes, lead + 41 + 4 * i, i < counts.size() ? counts[i] : zeroLevel);
    }
    return bytes;
}

// The fields of a text-header record: each keyword with its separator and value is
// placed at its offset; the samples follow "#5100xx" at `markerAt`.
struct TextRecordLayout {
    std::string interval = "SCALe 4e-06";  // seconds per sample
    std::size_t intervalAt = 0;
    std::string size = "SIZE 4";
    std::size_t sizeAt = 20;
    std::string offset = "OFFSet 1000";  // zero level in counts
    std::size_t offsetAt = 40;
    std::string volts = "SCALe 0.5";  // volts per count
    std::size_t voltsAt = 110;
    std::string marker = "#510016";
    std::size_t markerAt = 150;
};

inline std::string textRecord(const TextRecordLayout& layout,
                              const std::vector<std::int32_t>& counts) {
    std::string bytes(layout.markerAt, ' ');
    place(bytes, layout.intervalAt, layout.interval);
    place(bytes, layout.sizeAt, layout.size);
    place(bytes, layout.offsetAt, layout.offset);
    place(bytes, layout.voltsAt, layout.volts);
    place(bytes, layout.markerAt, layout.marker);
    const std::size_t samplesAt = layout.markerAt + 7;
    bytes.resize(samplesAt + 4 * counts.size(), ' ');
    for (std::size_t i = 0; i < counts.size(); ++i) putCount(bytes, samplesAt + 4 * i, counts[i]);
    return bytes;
}

inline std::vector<unsigned char> asBytes(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace qvtest

#endif  // DVQV4200_TESTS_WAVEFORM_RECORDS_H
