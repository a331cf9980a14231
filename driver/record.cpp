// The waveform record decoder: turns a channel's trace or a trace file, as the
// instrument sends it, into volts. Two layouts exist: the fixed-header record (a block
// of 10034 bytes whose scales are codes into two tables) and the text-header record
// (a block whose scales are written out as keyword fields).
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "dvQV4200_internal.h"
#include "dvQV4200/instrument_tables.h"

namespace {

// Indexed by the fixed-header record's timebase code: the instrument's timebase rows.
using qv4200::instrument::secondsPerDivision;

// Indexed by the fixed-header record's sensitivity code.
constexpr std::array<ViReal64, 16> voltsPerDivision{0.0025, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5,
                                                    1,      2,     5,    10,   20,   50,  100, 200};

// Fixed-header record: "#510034" within the first 20 bytes; offsets below count from
// its "#".
constexpr const char* fixedMarker = "#510034";
constexpr std::size_t fixedMarkerWindow = 20;
constexpr std::size_t timebaseCodeOffset = 10;
constexpr std::size_t sensitivityCodeOffset = 30;
constexpr std::size_t fixedSamplesOffset = 41;
constexpr ViInt32 fixedSamples = 2500;
constexpr ViReal64 samplesPerDivision = 250.0;
constexpr ViReal64 countsPerDivision = 32768.0;
constexpr ViReal64 fixedZeroLevel = 393216.0;  // 12 divisions of 32768 counts

// Text-header record: samples behind "#5100" (a block of 100xx bytes) found within the
// first 200 bytes; its scales are keyword fields, each searched in its own window.
constexpr const char* textMarker = "#5100";
constexpr std::size_t textMarkerWindow = 200;
constexpr std::size_t textSamplesOffset = 7;

constexpr std::size_t bytesPerSample = 4;

struct TextField {
    const char* keyword;
    std::size_t windowBegin;  // buffer offsets, the keyword lies wholly inside
    std::size_t windowEnd;
    std::size_t valueOffset;  // from the keyword's first letter: one separator after it
};
// In the order they are read: sample interval, size, zero level, volts per count.
constexpr std::array<TextField, 4> textFields{{
    {"SCALe", 0, 80, 6},
    {"SIZE", 0, 90, 5},
    {"OFFSet", 0, 200, 7},
    {"SCALe", 100, 300, 6},
}};

// What a record says about its samples, before anything is written to the caller.
struct RecordScale {
    ViReal64 sampleInterval;
    ViInt32 declaredPoints;
    ViReal64 zeroLevel;
    ViReal64 voltsPerCount;
    std::size_t samplesStart;
};

const char* text(std::span<const ViByte> record) {
    return reinterpret_cast<const char*>(record.data());
}

// The first occurrence of `pattern` wholly inside [begin, end) of the bytes received,
// or nothing.
std::optional<std::size_t> find(std::span<const ViByte> record, std::size_t begin, std::size_t end,
                                const char* pattern, bool caseSensitive) {
    end = std::min(end, record.size());
    if (begin >= end) return std::nullopt;
    const int at = rt::FindPattern(text(record), static_cast<int>(begin),
                                   static_cast<int>(end - begin), pattern, caseSensitive, false);
    if (at < 0) return std::nullopt;
    return static_cast<std::size_t>(at);
}

std::optional<RecordScale> fixedHeaderScale(std::span<const ViByte> record, std::size_t marker) {
    const std::size_t timebaseAt = marker + timebaseCodeOffset;
    const std::size_t sensitivityAt = marker + sensitivityCodeOffset;
    if (sensitivityAt >= record.size()) return std::nullopt;
    const ViByte timebase = record[timebaseAt];
    const ViByte sensitivity = record[sensitivityAt];
    if (timebase >= secondsPerDivision.size() || sensitivity >= voltsPerDivision.size()) {
        return std::nullopt;
    }
    return RecordScale{secondsPerDivision[timebase] / samplesPerDivision, fixedSamples,
                       fixedZeroLevel, voltsPerDivision[sensitivity] / countsPerDivision,
                       marker + fixedSamplesOffset};
}

// The value behind a keyword: from its value offset to the end of the bytes received.
std::optional<std::string_view> fieldValue(std::span<const ViByte> record, const TextField& field) {
    const auto keyword = find(record, field.windowBegin, field.windowEnd, field.keyword, false);
    if (!keyword) return std::nullopt;
    const std::size_t valueAt = *keyword + field.valueOffset;
    if (valueAt >= record.size()) return std::nullopt;
    return std::string_view(text(record) + valueAt, record.size() - valueAt);
}

std::optional<ViReal64> realField(std::span<const ViByte> record, const TextField& field) {
    const auto value = fieldValue(record, field);
    ViReal64 result = 0.0;
    if (!value || rt::Scan(*value, "%f", &result) != 1) return std::nullopt;
    return result;
}

std::optional<ViInt32> integerField(std::span<const ViByte> record, const TextField& field) {
    const auto value = fieldValue(record, field);
    ViInt32 result = 0;
    if (!value || rt::Scan(*value, "%i[b4]", &result) != 1) return std::nullopt;
    return result;
}

std::optional<RecordScale> textHeaderScale(std::span<const ViByte> record, std::size_t marker) {
    const auto sampleInterval = realField(record, textFields[0]);
    const auto size = integerField(record, textFields[1]);
    const auto zeroLevel = realField(record, textFields[2]);
    const auto voltsPerCount = realField(record, textFields[3]);
    if (!sampleInterval || !size || !zeroLevel || !voltsPerCount) return std::nullopt;
    // A record cannot hold fewer than no samples.
    if (*size < 0) return std::nullopt;
    return RecordScale{*sampleInterval, *size, *zeroLevel, *voltsPerCount,
                       marker + textSamplesOffset};
}

// The sample loop is also built for the vector units of x86 processors that have byte
// shuffles (SSSE3, AVX2), which turn four big-endian counts around at once; the loader
// picks the build the processor runs. Every build does the same arithmetic. A build
// that cannot run the loader's choice (ThreadSanitizer's) has only the plain loop.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(DVQV4200_NO_TARGET_CLONES)
#define DVQV4200_SAMPLE_LOOP_BUILDS [[gnu::target_clones("default", "ssse3", "avx2")]]
#else
#define DVQV4200_SAMPLE_LOOP_BUILDS
#endif

// A signed 32-bit count, most significant byte first.
ViInt32 rawCount(const ViByte* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap32(value);
    return static_cast<ViInt32>(value);
}

// (raw count - zero level) x volts per count for `points` samples. The record and the
// caller's array never overlap (the record is the driver's buffer); saying so lets the
// compiler take several samples at a time, as ViByte could otherwise alias the volts.
DVQV4200_SAMPLE_LOOP_BUILDS
void decodeSamples(const ViByte* __restrict samples, std::size_t points, ViReal64 zeroLevel,
                   ViReal64 voltsPerCount, ViReal64* __restrict waveform) {
    for (std::size_t i = 0; i < points; ++i) {
        waveform[i] = (static_cast<ViReal64>(rawCount(samples + bytesPerSample * i)) - zeroLevel) *
                      voltsPerCount;
    }
}

}  // namespace

ViStatus dvQV4200_makeDataReadable(std::span<const ViByte> record, ViReal64 waveform[],
                                   ViInt32* numberOfPoints, ViInt32 /*reserved*/,
                                   ViReal64* sampleInterval) {
    // The fixed marker is looked for first: "#510034" also begins with "#5100".
    std::optional<RecordScale> scale;
    if (const auto marker = find(record, 0, fixedMarkerWindow, fixedMarker, true)) {
        scale = fixedHeaderScale(record, *marker);
    } else if (const auto textAt = find(record, 0, textMarkerWindow, textMarker, true)) {
        scale = textHeaderScale(record, *textAt);
    }
    if (!scale) return DVQV4200_ERROR_FILE_CONTENT_INVALID;

    // Only the whole samples that arrived are decoded, a short record giving fewer
    // points, and never more than the caller was told to make room for.
    const std::size_t arrived = record.size() > scale->samplesStart
                                    ? (record.size() - scale->samplesStart) / bytesPerSample
                                    : 0;
    const std::size_t room = std::min<std::size_t>(arrived, DVQV4200_MAX_TRACE_POINTS);
    const ViInt32 points =
        scale->declaredPoints > 0 && static_cast<std::size_t>(scale->declaredPoints) > room
            ? static_cast<ViInt32>(room)
            : scale->declaredPoints;

    // An output given as VI_NULL is not stored.
    if (sampleInterval != nullptr) *sampleInterval = scale->sampleInterval;
    if (numberOfPoints != nullptr) *numberOfPoints = points;
    if (waveform == nullptr) return VI_SUCCESS;
    // A count of zero or less writes no sample; `points` whole samples arrived.
    if (points > 0) {
        decodeSamples(record.data() + scale->samplesStart, static_cast<std::size_t>(points),
                      scale->zeroLevel, scale->voltsPerCount, waveform);
    }
    return VI_SUCCESS;
}
