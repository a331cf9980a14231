// A waveform record as the instrument sends it for "TRAC? INT<n>" or keeps it as a trace
// file, decoded with everything its header says: the settings it was acquired with as
// well as its samples in volts. The acquisition model compares these with the settings
// read back, and labels every trace with them.
//
// Two layouts. A fixed-header record starts with "#510034" and carries two codes: byte 10
// the timebase row, byte 30 the sensitivity code; 2500 samples follow from byte 41. Its
// other header bytes are not read: what they hold is the instrument's own business, so
// its channel, offset and horizontal offset are those the query and the settings read
// back give. A text-header record carries
// "keyword value;" fields ("TIME:SCALe", "SIZE", "ZERO:OFFSet", "SOURce", "COUPling",
// "PROBe", "RANGe", "VOLT:SCALe", "DELay") in front of the block "#5100..." that holds
// its samples. Each sample is a big-endian 32-bit count above the zero level.
#ifndef QV4200_TOOL_ACQUIRE_RECORD_H
#define QV4200_TOOL_ACQUIRE_RECORD_H

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv4200::acquire {

inline constexpr int samplesPerDivision = 250;
inline constexpr double countsPerDivision = 32768.0;
// The acquisition keeps 12 divisions above and below the screen's centre line: a sample
// there is at the record's full scale.
inline constexpr double fullScaleDivisions = 12.0;

struct Record {
    enum class Layout { FixedHeader, TextHeader };
    Layout layout = Layout::FixedHeader;
    std::optional<int> channel;            // 1 to 4, when the record names it
    std::optional<int> probe;              // when the record says
    std::optional<std::string> coupling;   // "AC", "DC", "GRO"
    std::optional<std::string> rangeName;  // the range keyword of a text header
    double sampleInterval = 0.0;           // seconds
    double voltsPerCount = 0.0;
    double offset = 0.0;  // volts on the screen's centre line
    double delay = 0.0;   // seconds from the trigger to sample 0
    std::vector<double> volts;

    double secondsPerDivision() const { return sampleInterval * samplesPerDivision; }
    double voltsPerDivision() const { return voltsPerCount * countsPerDivision; }
    // Whether a sample lies at the full scale, 12 divisions from the centre line.
    bool clipped() const;
};

// Decodes the bytes of a record, as received or read from a file. A record that cannot
// be what it claims (no marker, a size that is negative or runs past the bytes, a scale
// that is not a positive number, codes outside the instrument's tables) gives nothing
// and says why in `why`.
std::optional<Record> decodeRecord(std::span<const unsigned char> bytes, std::string& why);

}  // namespace qv4200::acquire

#endif
