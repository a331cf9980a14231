// An independent reading of the trace record format, for tests: the marker windows, the
// code tables and the keyword windows as the format defines them, written out here
// rather than taken from the simulator, so that its encoder is checked against the
// format and not against itself.
#ifndef TESTS_SIM_RECORD_READER_H
#define TESTS_SIM_RECORD_READER_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recordreader {

using Bytes = std::vector<std::uint8_t>;

// The format's own lists.
inline constexpr std::array<double, 35> secondsPerDivision{
    1e-9,   2e-9,   5e-9,   10e-9,  25e-9,  50e-9,  125e-9, 250e-9, 500e-9, 1e-6,  2.5e-6, 5e-6,
    10e-6,  20e-6,  50e-6,  100e-6, 200e-6, 500e-6, 1e-3,   2e-3,   5e-3,   10e-3, 20e-3,  50e-3,
    100e-3, 200e-3, 500e-3, 1,      2,      5,      10,     20,     50,     100,   200};
inline constexpr std::array<double, 16> voltsPerDivision{
    0.0025, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200};

struct Decoded {
    double sampleInterval;
    int points;
    double zero;
    double voltsPerCount;
    std::vector<double> volts;
    std::size_t samplesAt;
};

inline std::int32_t bigEndian(const Bytes& b, std::size_t at) {
    return static_cast<std::int32_t>((std::uint32_t{b[at]} << 24) |
                                     (std::uint32_t{b[at + 1]} << 16) |
                                     (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]});
}

// First case-insensitive occurrence of `what` lying wholly in [from, to].
inline std::optional<std::size_t> find(const Bytes& b, std::string_view what, std::size_t from,
                                       std::size_t to) {
    for (std::size_t at = from; at + what.size() <= std::min(to + 1, b.size()); ++at) {
        bool same = true;
        for (std::size_t k = 0; k < what.size() && same; ++k)
            same = std::tolower(b[at + k]) == std::tolower(static_cast<unsigned char>(what[k]));
        if (same) return at;
    }
    return std::nullopt;
}

inline double realAt(const Bytes& b, std::size_t at) {
    const std::string text(b.begin() + static_cast<long>(at),
                           b.begin() + static_cast<long>(std::min(b.size(), at + 40)));
    return std::strtod(text.c_str(), nullptr);
}

inline std::optional<Decoded> decode(const Bytes& b) {
    Decoded d{};
    if (const auto p = find(b, "#510034", 0, 19)) {
        d.sampleInterval = secondsPerDivision.at(b.at(10)) / 250;
        d.voltsPerCount = voltsPerDivision.at(b.at(30)) / 32768;
        d.zero = 393216;
        d.points = 2500;
        d.samplesAt = *p + 41;
    } else if (const auto q = find(b, "#5100", 0, 199)) {
        const auto scale1 = find(b, "SCALe", 0, 79);
        const auto size = find(b, "SIZE", 0, 89);
        const auto offset = find(b, "OFFSet", 0, 199);
        const auto scale2 = find(b, "SCALe", 100, 299);
        if (!scale1 || !size || !offset || !scale2) return std::nullopt;
        d.sampleInterval = realAt(b, *scale1 + 6);
        d.points =
            static_cast<int>(std::strtol(std::string(b.begin() + static_cast<long>(*size + 5),
                                                     b.begin() + static_cast<long>(*size + 15))
                                             .c_str(),
                                         nullptr, 10));
        d.zero = realAt(b, *offset + 7);
        d.voltsPerCount = realAt(b, *scale2 + 6);
        d.samplesAt = *q + 7;
    } else {
        return std::nullopt;
    }
    for (int i = 0; i < d.points; ++i)
        d.volts.push_back((bigEndian(b, d.samplesAt + 4 * static_cast<std::size_t>(i)) - d.zero) *
                          d.voltsPerCount);
    return d;
}

// Whether `answer` is one whole answer to "TRAC?": a definite-length block (found at the
// first "#"), then four upper-case hexadecimal digits of the 16-bit sum of the block's
// data bytes and a carriage return, and nothing else.
inline bool wholeAnswer(const Bytes& answer) {
    const auto hash = std::find(answer.begin(), answer.end(), '#');
    if (answer.end() - hash < 2 || hash[1] < '1' || hash[1] > '9') return false;
    const std::size_t at = static_cast<std::size_t>(hash - answer.begin());
    const std::size_t digits = static_cast<std::size_t>(hash[1] - '0');
    if (answer.size() < at + 2 + digits) return false;
    std::size_t length = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const std::uint8_t c = answer[at + 2 + i];
        if (c < '0' || c > '9') return false;
        length = length * 10 + (c - '0');
    }
    const std::size_t data = at + 2 + digits;
    if (answer.size() != data + length + 5 || answer.back() != '\r') return false;
    unsigned sum = 0;
    for (std::size_t i = data; i < data + length; ++i) sum += answer[i];
    char expected[8];
    std::snprintf(expected, sizeof expected, "%04X", sum & 0xFFFFu);
    return std::equal(expected, expected + 4, answer.begin() + static_cast<long>(data + length));
}

}  // namespace recordreader

#endif  // TESTS_SIM_RECORD_READER_H
