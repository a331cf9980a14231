/*
 * Turns a complete set of settings into a fixed-size binary block and back, and decides which
 * values may be held. Both directions walk the fields through one template, visitSettings, with a
 * Writer that appends bytes or a Reader that consumes them, so the order of its lines is the
 * layout of the block. Encoding pads the bytes and seals them with the check sum. Decoding checks
 * the frame first, then reads the fields, and returns settings only if the Reader stayed within
 * bounds and valid() accepts the result.
 */
#include "settings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "meter.h"
#include "record.h"

namespace qvsim {

Settings Settings::defaults() {
    Settings s;
    s.channels[0].displayed = true;
    s.channels[1].displayed = true;
    return s;
}

namespace {

// The setup block: a marker and a layout version, the settings field by field (integers
// and reals big-endian, texts with a length byte), zeros up to the last two bytes, and
// a CRC-16 (CCITT) of everything before it.
constexpr std::string_view setupMarker = "QV4200SU";
// Belongs to the field order in visitSettings: a field added, moved or resized there needs a new
// number here, or blocks of the old layout would be read with shifted values.
constexpr std::uint8_t setupVersion = 1;
// Must stay below 256, since the length is stored in one byte.
constexpr std::size_t maxTextLength = 64;

// Works from the top bit down: start value 0xFFFF, polynomial 0x1021, no reflection and no final
// inversion. The ASCII text "123456789" gives 0x29B1, which helps to check a change.
std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : bytes) {
        crc ^= std::uint16_t(b << 8);
        for (int i = 0; i < 8; ++i)
            crc =
                (crc & 0x8000) != 0 ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

class Writer {
public:
    // A negative value goes out as its two's complement: a hardcopyPort of -1 becomes four 0xFF
    // bytes, which Reader turns back into -1.
    void field(const int& v) { put(std::uint32_t(v), 4); }
    void field(const bool& v) { put(v ? 1 : 0, 1); }
    void field(const double& v) { put(std::bit_cast<std::uint64_t>(v), 8); }
    // Cuts a longer text to 64 bytes without reporting it, so such a text comes back shortened
    // after decoding.
    void field(const std::string& v) {
        std::size_t n = std::min(v.size(), maxTextLength);
        put(n, 1);
        bytes.insert(bytes.end(), v.begin(), v.begin() + std::ptrdiff_t(n));
    }
    std::vector<std::uint8_t> bytes;

private:
    void put(std::uint64_t v, int size) {
        for (int i = size - 1; i >= 0; --i) bytes.push_back(std::uint8_t(v >> (8 * i)));
    }
};

// A failed read clears ok and the walk simply goes on, with zeros or unchanged fields. Nothing
// sets ok again, so one look at it after the last field is enough.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    void field(int& v) { v = int(std::int32_t(std::uint32_t(get(4)))); }
    void field(bool& v) {
        std::uint64_t b = get(1);
        if (b > 1) ok = false;
        v = b == 1;
    }
    void field(double& v) { v = std::bit_cast<double>(get(8)); }
    void field(std::string& v) {
        std::size_t n = get(1);
        if (n > maxTextLength || bytes_.size() - pos_ < n) {
            ok = false;
            return;
        }
        v.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
        pos_ += n;
    }
    bool ok = true;

private:
    std::uint64_t get(int size) {
        if (bytes_.size() - pos_ < std::size_t(size)) {
            ok = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i) v = (v << 8) | bytes_[pos_++];
        return v;
    }
    std::span<const std::uint8_t> bytes_;
    // Moves only after a bounds check and so never passes the end of bytes_; the subtractions
    // above rely on this not to wrap below zero.
    std::size_t pos_ = 0;
};

// One list of the fields for both directions, so that what is written is what is read.
template <class Archive, class S>
void visitSettings(Archive& a, S& s) {
    // A channel takes 22 bytes (1+4+4+4+8+1), so the four fill the first 88 after the version
    // byte.
    for (auto& c : s.channels) {
        a.field(c.displayed);
        a.field(c.coupling);
        a.field(c.probe);
        a.field(c.rangeRow);
        a.field(c.offset);
        a.field(c.bandwidthAuto);
    }
    a.field(s.timebaseRow);
    a.field(s.horizontalOffset);
    a.field(s.displayFormat);
    a.field(s.xSource);
    a.field(s.ySource);
    a.field(s.averagingType);
    a.field(s.averaging);
    a.field(s.averagingCount);
    a.field(s.displayMode);
    a.field(s.fft);
    a.field(s.fftWindow);
    a.field(s.fftScale);
    a.field(s.operatingMode);
    a.field(s.language);
    a.field(s.dataInformation);
    a.field(s.triggerSource);
    a.field(s.triggerSlope);
    a.field(s.triggerLevel);
    a.field(s.holdoff);
    a.field(s.hysteresis);
    a.field(s.triggerCoupling);
    a.field(s.triggerHighPass);
    a.field(s.triggerLowPass);
    a.field(s.autoTrigger);
    a.field(s.triggerType);
    a.field(s.running);
    a.field(s.pulseType);
    a.field(s.pulseWidth);
    a.field(s.armSource);
    a.field(s.armSlope);
    a.field(s.armLevel);
    a.field(s.armCoupling);
    a.field(s.armHighPass);
    a.field(s.armLowPass);
    a.field(s.delay);
    a.field(s.eventCount);
    a.field(s.videoLine);
    a.field(s.videoPolarity);
    a.field(s.videoStandard);
    a.field(s.cursorReference);
    a.field(s.cursors);
    a.field(s.phaseCursors);
    for (auto& t : s.timeCursors) a.field(t);
    for (auto& v : s.voltCursors) a.field(v);
    a.field(s.cursorAuto);
    a.field(s.hardcopyPort);
    // The one field of variable length: it takes 1 to 65 bytes, so the fields after it have no
    // fixed position in the block.
    a.field(s.hardcopyFile);
    a.field(s.hardcopyLanguage);
    a.field(s.hardcopyColour);
    a.field(s.meterFunction);
    for (auto& m : s.meterInputs) {
        a.field(m.coupling);
        a.field(m.autoRange);
        a.field(m.voltRange);
    }
    a.field(s.ohmRange);
    a.field(s.capaRange);
}

bool index(int v, std::size_t size) {
    return v >= 0 && std::size_t(v) < size;
}
// A NaN fails both comparisons and is refused, which matters because Reader accepts any bit
// pattern as a double.
bool within(double v, Limits l) {
    return v >= l.minimum && v <= l.maximum;
}
// Channel numbers count from 1, unlike the table positions that index() checks.
bool channel(int v) {
    return v >= 1 && v <= 4;
}

}  // namespace

bool valid(const Settings& s) {
    for (const auto& c : s.channels) {
        if (!index(c.coupling, inputCouplingKeywords.size())) return false;
        if (std::find(probeFactors.begin(), probeFactors.end(), c.probe) == probeFactors.end())
            return false;
        if (!index(c.rangeRow, rangeRows.size())) return false;
        // The row must have passed the check above before it is used as a position here, and
        // offsetLimits needs an entry for each of the rangeRows. Row 8 gives 12.5, so offsets from
        // -12.5 V to 12.5 V pass.
        double limit = offsetLimits[std::size_t(c.rangeRow)];
        if (!within(c.offset, {-limit, limit})) return false;
    }
    if (!index(s.timebaseRow, timebaseRows.size())) return false;
    double division = timebaseRows[std::size_t(s.timebaseRow)].secondsPerDivision;
    // The limits are in divisions, the offset in seconds: at 1 ms per division the window runs
    // from -10 ms to 25 ms. The factor widens both ends by a billionth, so that an offset right at
    // a limit is not refused for a rounding error.
    if (!within(s.horizontalOffset, {horizontalOffsetDivisions.minimum * division * (1 + 1e-9),
                                     horizontalOffsetDivisions.maximum * division * (1 + 1e-9)}))
        return false;
    // averagingCount is a position in averagingCounts, not the count itself: 3 means 16.
    bool ok = index(s.displayFormat, displayFormatKeywords.size()) && channel(s.xSource) &&
              channel(s.ySource) && index(s.averagingType, averagingTypeKeywords.size()) &&
              index(s.averagingCount, averagingCounts.size()) &&
              index(s.displayMode, displayModeKeywords.size()) &&
              index(s.fftWindow, fftWindowKeywords.size()) &&
              index(s.fftScale, fftScaleKeywords.size()) &&
              index(s.operatingMode, operatingModeKeywords.size()) &&
              index(s.language, languageKeywords.size());
    ok = ok && channel(s.triggerSource) && index(s.triggerSlope, slopeKeywords.size()) &&
         within(s.triggerLevel, triggerLevelLimits) && within(s.holdoff, holdoffLimits) &&
         within(s.hysteresis, hysteresisLimits) &&
         index(s.triggerCoupling, triggerCouplingKeywords.size()) &&
         index(s.triggerType, triggerTypeKeywords.size()) &&
         index(s.pulseType, pulseTypeKeywords.size()) && within(s.pulseWidth, pulseWidthLimits) &&
         channel(s.armSource) && index(s.armSlope, slopeKeywords.size()) &&
         within(s.armLevel, triggerLevelLimits) &&
         index(s.armCoupling, triggerCouplingKeywords.size()) && within(s.delay, delayLimits) &&
         within(s.eventCount, eventCountLimits) && within(s.videoLine, videoLineLimits) &&
         index(s.videoPolarity, videoPolarityKeywords.size()) &&
         index(s.videoStandard, videoStandardKeywords.size());
    ok = ok && channel(s.cursorReference);
    for (double t : s.timeCursors) ok = ok && within(t, cursorLimits);
    // Voltage cursors have no range of their own, but an infinity or a NaN is kept out.
    for (double v : s.voltCursors) ok = ok && std::isfinite(v);
    ok = ok && (s.hardcopyPort == -1 || index(s.hardcopyPort, hardcopyPortKeywords.size())) &&
         index(s.hardcopyLanguage, hardcopyLanguageKeywords.size());
    ok = ok && index(s.meterFunction, meterFunctionKeywords.size()) &&
         index(s.ohmRange, ohmRangeKeywords.size()) && index(s.capaRange, capaRangeKeywords.size());
    for (const auto& m : s.meterInputs)
        ok = ok && index(m.coupling, meterCouplingKeywords.size()) &&
             index(m.voltRange, voltRangeKeywords.size());
    return ok;
}

// Does not check the settings: values that valid() refuses still give a block, but decodeSetup
// will not accept it.
std::array<std::uint8_t, setupDataSize> encodeSetup(const Settings& settings) {
    Writer w;
    w.bytes.assign(setupMarker.begin(), setupMarker.end());
    w.bytes.push_back(setupVersion);
    visitSettings(w, settings);
    // Marker, version and fields take at most 427 bytes, reached with a 64-byte file name. The
    // zeros set here fill the rest, so the same settings give the same block.
    std::array<std::uint8_t, setupDataSize> out{};
    // The fields take far less than the block; they can never reach the check sum.
    std::memcpy(out.data(), w.bytes.data(), std::min(w.bytes.size(), setupDataSize - 2));
    std::uint16_t crc = crc16(std::span(out).first(setupDataSize - 2));
    out[setupDataSize - 2] = std::uint8_t(crc >> 8);
    out[setupDataSize - 1] = std::uint8_t(crc);
    return out;
}

std::optional<Settings> decodeSetup(std::span<const std::uint8_t> data) {
    // The size comes first because the fixed positions used below rely on it.
    if (data.size() != setupDataSize) return std::nullopt;
    std::uint16_t crc = crc16(data.first(setupDataSize - 2));
    if (data[setupDataSize - 2] != std::uint8_t(crc >> 8) ||
        data[setupDataSize - 1] != std::uint8_t(crc))
        return std::nullopt;
    if (!std::equal(setupMarker.begin(), setupMarker.end(), data.begin())) return std::nullopt;
    if (data[setupMarker.size()] != setupVersion) return std::nullopt;
    // The fields lie between the version byte and the check sum, in bytes 9 to 1021. What the
    // Reader leaves over is padding, which is not looked at beyond the check sum.
    Reader r(data.subspan(setupMarker.size() + 1, setupDataSize - 2 - setupMarker.size() - 1));
    Settings s;
    visitSettings(r, s);
    // A matching check sum shows only that the block is intact; its values may still be out of
    // range, hence both tests.
    if (!r.ok || !valid(s)) return std::nullopt;
    return s;
}

}  // namespace qvsim
