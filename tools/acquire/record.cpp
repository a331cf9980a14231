#include "record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "dvQV4200/instrument_tables.h"
#include "text.h"

namespace qv4200::acquire {
namespace {

constexpr std::string_view fixedMarker = "#510034";
constexpr std::string_view textMarker = "#5100";
constexpr std::size_t fixedMarkerWindow = 20;  // the fixed marker lies within bytes 0-19
constexpr std::size_t textMarkerWindow = 200;  // the text marker within bytes 0-199
constexpr std::size_t fixedTimebaseCode = 10;
constexpr std::size_t fixedSensitivityCode = 30;
constexpr std::size_t fixedSamples = 41;
constexpr int fixedPoints = 2500;
constexpr double fixedZeroLevel = 393216.0;
// The sensitivity codes 0-15 stand for the first 16 sensitivity rows.
constexpr std::size_t sensitivityCodes = 16;

std::string_view textOf(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::optional<std::size_t> find(std::span<const unsigned char> bytes, std::string_view marker,
                                std::size_t window) {
    const std::string_view text = textOf(bytes.first(std::min(bytes.size(), window)));
    const std::size_t at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

std::int32_t bigEndian32(std::span<const unsigned char> bytes, std::size_t at) {
    const std::uint32_t v = (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
                            (std::uint32_t(bytes[at + 2]) << 8) | std::uint32_t(bytes[at + 3]);
    return static_cast<std::int32_t>(v);
}

// The text after "<keyword> " up to the next ';' in the header: a whole keyword, not the
// tail of a longer one ("VOLT:SCALe" is not "SCALe").
std::optional<std::string_view> field(std::string_view header, std::string_view keyword) {
    for (std::size_t at = 0; at + keyword.size() < header.size(); ++at) {
        if (at > 0 && header[at - 1] != ';' && header[at - 1] != ' ') continue;
        if (!equalsIgnoringCase(header.substr(at, keyword.size()), keyword)) continue;
        if (header[at + keyword.size()] != ' ') continue;
        const std::size_t begin = at + keyword.size() + 1;
        const std::size_t end = header.find(';', begin);
        if (end == std::string_view::npos) return std::nullopt;
        return header.substr(begin, end - begin);
    }
    return std::nullopt;
}

// A field's number, or NaN when the field is missing or holds no finite number.
double numberField(std::string_view header, std::string_view keyword) {
    const auto found = field(header, keyword);
    if (!found) return std::nan("");
    std::string_view text = *found;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nan("");
    return value;
}

void decodeSamples(Record& r, std::span<const unsigned char> bytes, std::size_t start, int points,
                   double zeroLevel) {
    r.volts.resize(static_cast<std::size_t>(points));
    for (std::size_t i = 0; i < r.volts.size(); ++i) {
        r.volts[i] = (static_cast<double>(bigEndian32(bytes, start + 4 * i)) - zeroLevel) *
                     r.voltsPerCount;
    }
}

std::optional<Record> fixedRecord(std::span<const unsigned char> bytes, std::size_t p,
                                  std::string& why) {
    if (bytes.size() < p + fixedSamples + 4 * std::size_t(fixedPoints)) {
        why = "a fixed-header record of " + std::to_string(bytes.size() - p) + " bytes, not " +
              std::to_string(fixedSamples + 4 * fixedPoints);
        return std::nullopt;
    }
    const unsigned timebase = bytes[p + fixedTimebaseCode];
    const unsigned sensitivity = bytes[p + fixedSensitivityCode];
    if (timebase >= instrument::timebaseRows.size() || sensitivity >= sensitivityCodes) {
        why = "a fixed-header record with timebase code " + std::to_string(timebase) +
              " and sensitivity code " + std::to_string(sensitivity) +
              ", which the instrument's tables do not have";
        return std::nullopt;
    }
    Record r;
    r.layout = Record::Layout::FixedHeader;
    r.sampleInterval = instrument::secondsPerDivision[timebase] / samplesPerDivision;
    r.voltsPerCount = instrument::sensitivityRows[sensitivity].fullScale /
                      instrument::screenDivisionsVertical / countsPerDivision;
    r.rangeName = instrument::sensitivityRows[sensitivity].range;
    decodeSamples(r, bytes, p + fixedSamples, fixedPoints, fixedZeroLevel);
    return r;
}

std::optional<Record> textRecord(std::span<const unsigned char> bytes, std::size_t p,
                                 std::string& why) {
    const std::string_view header = textOf(bytes.first(p));
    const double dt = numberField(header, "TIME:SCALe");
    const double points = numberField(header, "SIZE");
    const double zeroLevel = numberField(header, "ZERO:OFFSet");
    const double vpc = numberField(header, "VOLT:SCALe");
    if (std::isnan(dt) || std::isnan(points) || std::isnan(zeroLevel) || std::isnan(vpc)) {
        why = "a text-header record without a readable TIME:SCALe, SIZE, ZERO:OFFSet and VOLT:SCALe";
        return std::nullopt;
    }
    const std::size_t start = p + 7;
    const std::size_t room = bytes.size() > start ? (bytes.size() - start) / 4 : 0;
    if (points < 0 || points != std::floor(points) || points > double(room)) {
        why = "a text-header record of SIZE " + std::string(*field(header, "SIZE")) +
              " with room for " + std::to_string(room) + " samples";
        return std::nullopt;
    }
    if (dt <= 0.0 || vpc <= 0.0) {
        why = "a text-header record whose scales are not positive";
        return std::nullopt;
    }
    Record r;
    r.layout = Record::Layout::TextHeader;
    r.sampleInterval = dt;
    r.voltsPerCount = vpc;
    // The zero level lies the offset below the centre line's counts.
    r.offset = (fixedZeroLevel - zeroLevel) * vpc;
    if (const auto source = field(header, "SOURce")) {
        std::string_view s = *source;
        if (s.size() == 4 && equalsIgnoringCase(s.substr(0, 3), "INT") && s[3] >= '1' && s[3] <= '4')
            r.channel = s[3] - '0';
    }
    if (const double probe = numberField(header, "PROBe"); probe >= 1 && probe == std::floor(probe))
        r.probe = static_cast<int>(probe);
    if (const auto coupling = field(header, "COUPling")) r.coupling = std::string(*coupling);
    if (const auto range = field(header, "RANGe")) r.rangeName = std::string(*range);
    if (const double delay = numberField(header, "DELay"); !std::isnan(delay)) r.delay = delay;
    decodeSamples(r, bytes, start, static_cast<int>(points), zeroLevel);
    return r;
}

}  // namespace

bool Record::clipped() const {
    const double edge = fullScaleDivisions * voltsPerDivision() * (1.0 - 1e-6);
    return std::any_of(volts.begin(), volts.end(),
                       [&](double v) { return std::fabs(v - offset) >= edge; });
}

std::optional<Record> decodeRecord(std::span<const unsigned char> bytes, std::string& why) {
    if (const auto p = find(bytes, fixedMarker, fixedMarkerWindow)) return fixedRecord(bytes, *p, why);
    if (const auto p = find(bytes, textMarker, textMarkerWindow)) return textRecord(bytes, *p, why);
    why = bytes.empty() ? "an empty record" : "no waveform record (neither record marker)";
    return std::nullopt;
}

}  // namespace qv4200::acquire
