#include "record.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace qvsim {
namespace {

constexpr std::string_view fixedMarker = "#510034";
constexpr std::string_view textMarker = "#510000";
constexpr std::size_t fixedFileSize = fixedRecordSize - fixedMarker.size();  // 10034
// The screen's centre line is kept within this many counts of the zero level, so that
// every count of the acquisition span fits a signed 32-bit integer.
constexpr double centreLimit = 1e9;

constexpr std::array<std::string_view, 3> couplingKeywords{"AC", "DC", "GRO"};

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

double voltsPerCountOf(int rangeRow) {
    return rangeRows[static_cast<std::size_t>(clampRow(rangeRow, rangeRows.size()))]
               .voltsPerDivision /
           countsPerDivision;
}

void putBigEndian(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

std::uint32_t getBigEndian(std::span<const std::uint8_t> in, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | in[at + static_cast<std::size_t>(i)];
    return value;
}

void appendSamples(std::vector<std::uint8_t>& out, const Trace& trace, std::int32_t shift) {
    const std::size_t start = out.size();
    out.resize(start + 4 * traceSamples);
    // A word at a time through a plain pointer: byte stores into the vector could alias
    // its own pointer, which the compiler would then reload for every byte.
    std::uint8_t* to = out.data() + start;
    for (const std::int32_t count : trace.counts) {
        std::uint32_t v = static_cast<std::uint32_t>(count - shift);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
        std::memcpy(to, &v, sizeof v);
        to += sizeof v;
    }
}

void appendText(std::string& out, const char* format, auto... values) {
    char field[96];
    const int n = std::snprintf(field, sizeof field, format, values...);
    if (n > 0) out.append(field, std::min(static_cast<std::size_t>(n), sizeof field - 1));
}

void fixedRecord(std::vector<std::uint8_t>& out, const Trace& trace, std::uint8_t code) {
    out.assign(fixedRecordSize - 4 * traceSamples, 0);
    std::copy(fixedMarker.begin(), fixedMarker.end(), out.begin());
    const double vpc = trace.voltsPerCount();
    out[7] = static_cast<std::uint8_t>(trace.channel);
    out[8] = static_cast<std::uint8_t>(trace.vertical.coupling);
    out[9] = static_cast<std::uint8_t>(clampRow(trace.vertical.rangeRow, rangeRows.size()));
    out[fixedHeaderTimebaseOffset] =
        static_cast<std::uint8_t>(clampRow(trace.horizontal.row, timebaseRows.size()));
    putBigEndian(out, 11, static_cast<std::uint32_t>(std::clamp(trace.vertical.probe, 0, 65535)),
                 2);
    putBigEndian(out, 13,
                 static_cast<std::uint32_t>(
                     static_cast<std::int32_t>(centreCounts(trace.vertical.offset, vpc))),
                 4);
    const double delay = trace.horizontal.horizontalOffset / trace.sampleInterval();
    const double delaySamples = std::isfinite(delay) ? std::clamp(std::round(delay), -2e9, 2e9) : 0;
    putBigEndian(out, 17, static_cast<std::uint32_t>(static_cast<std::int32_t>(delaySamples)), 4);
    putBigEndian(out, 21, traceSamples, 4);
    out[fixedHeaderSensitivityOffset] = code;
    appendSamples(out, trace, 0);
}

void textRecord(std::vector<std::uint8_t>& out, const Trace& trace) {
    const double vpc = trace.voltsPerCount();
    const auto shift = static_cast<std::int32_t>(centreCounts(trace.vertical.offset, vpc));
    const std::size_t row =
        static_cast<std::size_t>(clampRow(trace.vertical.rangeRow, rangeRows.size()));
    const auto coupling = static_cast<std::size_t>(trace.vertical.coupling);
    std::string header;
    appendText(header, "TIME:SCALe %.16E;SIZE %d;ZERO:OFFSet %.1f;", trace.sampleInterval(),
               traceSamples, static_cast<double>(zeroLevel - shift));
    appendText(header, "SOURce INT%d;COUPling %s;PROBe %d;RANGe %s;",
               std::clamp(trace.channel, 0, 9),
               couplingKeywords[std::min(coupling, couplingKeywords.size() - 1)].data(),
               std::clamp(trace.vertical.probe, 0, 9999), rangeRows[row].keyword.data());
    header.resize(textHeaderVoltScaleOffset, ' ');
    const double delay =
        std::isfinite(trace.horizontal.horizontalOffset) ? trace.horizontal.horizontalOffset : 0.0;
    appendText(header, "VOLT:SCALe %.16E;DELay %.9E;", vpc, delay);
    header.resize(textHeaderSize, ' ');
    header.append(textMarker);
    out.assign(header.begin(), header.end());
    appendSamples(out, trace, shift);
}

void encodeInto(std::vector<std::uint8_t>& out, const Trace& trace, RecordLayout layout) {
    const auto code = sensitivityCode(trace.vertical.rangeRow);
    if (layout == RecordLayout::FixedHeader && code) {
        fixedRecord(out, trace, *code);
    } else {
        textRecord(out, trace);
    }
}

// The sum of the bytes, eight at a time: each word's bytes are added into four 16-bit
// lanes, which 128 words cannot overflow (128 x 2 x 255 < 65536), then folded.
std::uint64_t byteSum(std::span<const std::uint8_t> bytes) {
    constexpr std::uint64_t evenBytes = 0x00FF00FF00FF00FFull;
    constexpr std::size_t wordsPerFold = 128;
    std::uint64_t total = 0;
    std::size_t i = 0;
    while (bytes.size() - i >= 8) {
        std::uint64_t lanes = 0;
        for (std::size_t w = 0; w < wordsPerFold && bytes.size() - i >= 8; ++w, i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, sizeof word);
            lanes += (word & evenBytes) + ((word >> 8) & evenBytes);
        }
        total +=
            (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
    }
    for (; i < bytes.size(); ++i) total += bytes[i];
    return total;
}

// The text after "keyword " up to the next ';' within the header, or nothing.
std::optional<std::string_view> field(std::string_view header, std::string_view keyword) {
    for (std::size_t at = 0; at + keyword.size() < header.size(); ++at) {
        if (!sameWord(header.substr(at, keyword.size()), keyword)) continue;
        if (header[at + keyword.size()] != ' ') continue;
        const std::string_view rest = header.substr(at + keyword.size() + 1);
        return rest.substr(0, rest.find(';'));
    }
    return std::nullopt;
}

std::optional<double> fieldReal(std::string_view header, std::string_view keyword) {
    const auto text = field(header, keyword);
    if (!text || text->empty()) return std::nullopt;
    const std::string value(*text);
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    if (end != value.c_str() + value.size() || !std::isfinite(number)) return std::nullopt;
    return number;
}

bool close(double a, double b) {
    return std::fabs(a - b) <= 1e-6 * std::fabs(b);
}

std::optional<Trace> parseFixedFile(std::span<const std::uint8_t> file) {
    // File offset = record offset - 7.
    Trace trace;
    trace.channel = file[0];
    const int coupling = file[1];
    trace.vertical.rangeRow = file[2];
    trace.horizontal.row = file[3];
    trace.vertical.probe = static_cast<int>(getBigEndian(file, 4, 2));
    const auto centre = static_cast<std::int32_t>(getBigEndian(file, 6, 4));
    const auto delay = static_cast<std::int32_t>(getBigEndian(file, 10, 4));
    const std::uint32_t samples = getBigEndian(file, 14, 4);
    const std::uint8_t code = file[fixedHeaderSensitivityOffset - 7];
    if (trace.channel < 1 || trace.channel > 4 || coupling > 2 ||
        trace.vertical.rangeRow >= static_cast<int>(rangeRows.size()) ||
        trace.horizontal.row >= static_cast<int>(timebaseRows.size()) || samples != traceSamples ||
        sensitivityCode(trace.vertical.rangeRow) != code ||
        std::abs(static_cast<double>(centre)) > centreLimit)
        return std::nullopt;
    trace.vertical.coupling = static_cast<Coupling>(coupling);
    trace.vertical.offset = centre * trace.voltsPerCount();
    trace.horizontal.horizontalOffset = delay * trace.sampleInterval();
    for (std::size_t i = 0; i < traceSamples; ++i)
        trace.counts[i] = static_cast<std::int32_t>(getBigEndian(file, 34 + 4 * i, 4));
    return trace;
}

std::optional<Trace> parseTextFile(std::span<const std::uint8_t> file) {
    const std::string_view header(reinterpret_cast<const char*>(file.data()), textHeaderSize);
    const auto interval = fieldReal(header, "TIME:SCALe");
    const auto size = fieldReal(header, "SIZE");
    const auto zero = fieldReal(header, "ZERO:OFFSet");
    const auto source = field(header, "SOURce");
    const auto coupling = field(header, "COUPling");
    const auto probe = fieldReal(header, "PROBe");
    const auto range = field(header, "RANGe");
    const auto scale = fieldReal(header, "VOLT:SCALe");
    const auto delay = fieldReal(header, "DELay");
    if (!interval || !size || !zero || !source || !coupling || !probe || !range || !scale ||
        !delay || *size != traceSamples || source->size() != 4 ||
        !sameWord(source->substr(0, 3), "INT"))
        return std::nullopt;
    Trace trace;
    trace.channel = (*source)[3] - '0';
    const auto row = findRangeRow(*range);
    const auto timebase = timebaseRowForSeconds(*interval * samplesPerDivision);
    const auto couplingIndex =
        std::find_if(couplingKeywords.begin(), couplingKeywords.end(),
                     [&](std::string_view k) { return sameWord(k, *coupling); });
    const double shift = zeroLevel - *zero;
    if (trace.channel < 1 || trace.channel > 4 || !row || !timebase ||
        couplingIndex == couplingKeywords.end() || std::fabs(shift) > centreLimit ||
        shift != std::round(shift) || *probe < 0 || *probe > 9999)
        return std::nullopt;
    trace.vertical.rangeRow = *row;
    trace.horizontal.row = *timebase;
    if (!close(*scale, trace.voltsPerCount())) return std::nullopt;
    trace.vertical.coupling = static_cast<Coupling>(couplingIndex - couplingKeywords.begin());
    trace.vertical.probe = static_cast<int>(*probe);
    trace.vertical.offset = shift * trace.voltsPerCount();
    trace.horizontal.horizontalOffset = *delay;
    const std::size_t start = textHeaderSize + textMarker.size();
    for (std::size_t i = 0; i < traceSamples; ++i)
        trace.counts[i] = static_cast<std::int32_t>(getBigEndian(file, start + 4 * i, 4)) +
                          static_cast<std::int32_t>(shift);
    return trace;
}

}  // namespace

int clampRow(int row, std::size_t rows) {
    return std::clamp(row, 0, static_cast<int>(rows) - 1);
}

double centreCounts(double offset, double voltsPerCount) {
    if (!std::isfinite(offset)) return 0.0;
    return std::clamp(std::round(offset / voltsPerCount), -centreLimit, centreLimit);
}

std::optional<int> findTimebaseRow(std::string_view keyword) {
    for (std::size_t i = 0; i < timebaseRows.size(); ++i)
        if (sameWord(timebaseRows[i].keyword, keyword)) return static_cast<int>(i);
    return std::nullopt;
}

std::optional<int> findRangeRow(std::string_view keyword) {
    for (std::size_t i = 0; i < rangeRows.size(); ++i)
        if (sameWord(rangeRows[i].keyword, keyword)) return static_cast<int>(i);
    return std::nullopt;
}

std::optional<int> timebaseRowForSeconds(double seconds) {
    for (std::size_t i = 0; i < timebaseRows.size(); ++i)
        if (std::fabs(seconds - timebaseRows[i].secondsPerDivision) <=
            1e-9 * timebaseRows[i].secondsPerDivision)
            return static_cast<int>(i);
    return std::nullopt;
}

std::optional<std::uint8_t> sensitivityCode(int rangeRow) {
    if (rangeRow < 0 || rangeRow >= static_cast<int>(sensitivityCodeVolts.size()))
        return std::nullopt;
    return static_cast<std::uint8_t>(rangeRow);
}

double Trace::secondsPerDivision() const {
    return timebaseRows[static_cast<std::size_t>(clampRow(horizontal.row, timebaseRows.size()))]
        .secondsPerDivision;
}
double Trace::sampleInterval() const {
    return secondsPerDivision() / samplesPerDivision;
}
double Trace::voltsPerDivision() const {
    return rangeRows[static_cast<std::size_t>(clampRow(vertical.rangeRow, rangeRows.size()))]
        .voltsPerDivision;
}
double Trace::voltsPerCount() const {
    return voltsPerCountOf(vertical.rangeRow);
}
double Trace::volts(std::size_t sample) const {
    return static_cast<double>(counts[sample] - zeroLevel) * voltsPerCount();
}
std::vector<double> Trace::volts() const {
    std::vector<double> out(traceSamples);
    for (std::size_t i = 0; i < traceSamples; ++i) out[i] = volts(i);
    return out;
}

RecordLayout preferredLayout(const Trace& trace) {
    return sensitivityCode(trace.vertical.rangeRow) ? RecordLayout::FixedHeader
                                                    : RecordLayout::TextHeader;
}

std::vector<std::uint8_t> encodeRecord(const Trace& trace, RecordLayout layout) {
    std::vector<std::uint8_t> out;
    encodeInto(out, trace, layout);
    return out;
}

std::vector<std::uint8_t> traceAnswer(const Trace& trace) {
    return traceAnswer(trace, preferredLayout(trace));
}

std::vector<std::uint8_t> traceAnswer(const Trace& trace, RecordLayout layout) {
    std::vector<std::uint8_t> out;
    out.reserve(textRecordSize + traceTrailerSize);  // the larger layout: no second allocation
    encodeInto(out, trace, layout);
    // The block's data begin 7 bytes after its '#', which the fixed header has at 0.
    const std::size_t data = (out.size() == fixedRecordSize ? 0 : textHeaderSize) + 7;
    const auto sum =
        static_cast<unsigned>(byteSum(std::span(out).subspan(data)) & 0xFFFFu);  // 16 bits
    char trailer[8];
    // The buffer holds the longest text this format makes.
    (void)std::snprintf(trailer, sizeof trailer, "%04X\r", sum);
    out.insert(out.end(), trailer, trailer + traceTrailerSize);
    return out;
}

std::vector<std::uint8_t> traceFileContent(const Trace& trace) {
    std::vector<std::uint8_t> record = encodeRecord(trace, preferredLayout(trace));
    if (record.size() == fixedRecordSize) record.erase(record.begin(), record.begin() + 7);
    return record;
}

std::optional<Trace> parseTraceFile(std::span<const std::uint8_t> content) {
    // A definite-length block header in front that announces exactly the rest goes.
    if (content.size() > 2 && content[0] == '#' && content[1] >= '1' && content[1] <= '9') {
        const std::size_t digits = content[1] - '0';
        std::size_t length = 0;
        bool number = content.size() >= 2 + digits;
        for (std::size_t i = 0; number && i < digits; ++i) {
            const std::uint8_t c = content[2 + i];
            number = c >= '0' && c <= '9';
            length = length * 10 + (c - '0');
        }
        if (number && length == content.size() - 2 - digits) content = content.subspan(2 + digits);
    }
    if (content.size() == fixedFileSize) return parseFixedFile(content);
    if (content.size() == textRecordSize &&
        std::equal(textMarker.begin(), textMarker.end(), content.begin() + textHeaderSize))
        return parseTextFile(content);
    return std::nullopt;
}

}  // namespace qvsim
