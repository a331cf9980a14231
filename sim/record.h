// Traces and their records: the trace a channel captures (waveform_synthesis.h makes
// it from the inputs), and the bytes the instrument sends for it ("TRAC? INTn") or
// stores as a trace file ("MMEM:STOR:TRAC").
//
// Vertical scale. A range keyword names the peak-to-peak span of the 8 screen divisions
// at the probe tip, so volts per division = range / 8 ("8V" is 1 V per division). The
// probe factor divides the voltage at the input connector and the instrument multiplies
// it back, so it does not change the trace: the signals are defined at the probe tip.
// The vertical offset is the voltage shown on the screen's centre line.
//
// Samples. A trace has 2500 samples, 250 per division over 10 divisions. A sample is a
// count of 1/32768 division above the zero level 393216 (12 divisions): 0 V is 393216
// whatever the offset. The acquisition spans 24 divisions centred on the screen's
// centre line (12 above and 12 below, where the offset puts it); a voltage outside that
// span is clipped to its edge.
#ifndef QVSIM_RECORD_H
#define QVSIM_RECORD_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qvsim {

inline constexpr int traceSamples = 2500;
inline constexpr int samplesPerDivision = 250;
inline constexpr int horizontalDivisions = 10;
inline constexpr int verticalDivisions = 8;
inline constexpr std::int32_t countsPerDivision = 32768;
inline constexpr std::int32_t zeroLevel = 393216;
// Counts above and below the screen's centre line that the acquisition keeps.
inline constexpr std::int32_t acquisitionHalfSpan = 12 * countsPerDivision;

// The 35 timebases: the keyword "DISP:TRAC:X:PDIV" carries and its seconds per
// division. The row index is the timebase code of a record.
struct TimebaseRow {
    std::string_view keyword;
    double secondsPerDivision;
};
inline constexpr std::array<TimebaseRow, 35> timebaseRows{{
    {"1E-9", 1e-9},     {"2E-9", 2e-9},     {"5E-9", 5e-9},     {"10E-9", 10e-9},
    {"25E-9", 25e-9},   {"50E-9", 50e-9},   {"125E-9", 125e-9}, {"250E-9", 250e-9},
    {"500E-9", 500e-9}, {"1E-6", 1e-6},     {"2.5E-6", 2.5e-6}, {"5E-6", 5e-6},
    {"10E-6", 10e-6},   {"20E-6", 20e-6},   {"50E-6", 50e-6},   {"100E-6", 100e-6},
    {"200E-6", 200e-6}, {"500E-6", 500e-6}, {"1E-3", 1e-3},     {"2E-3", 2e-3},
    {"5E-3", 5e-3},     {"10E-3", 10e-3},   {"20E-3", 20e-3},   {"50E-3", 50e-3},
    {"100E-3", 100e-3}, {"200E-3", 200e-3}, {"500E-3", 500e-3}, {"1", 1.0},
    {"2", 2.0},         {"5", 5.0},         {"10", 10.0},       {"20", 20.0},
    {"50", 50.0},       {"100", 100.0},     {"200", 200.0},
}};

// The 18 vertical ranges: the keyword "VOLT<n>:RANG:PTP" carries and its volts per
// division (range / 8). Rows 0 to 15 are recorded with the sensitivity code equal to
// the row; rows 16 ("4kV") and 17 ("8kV") have no code and travel as text-header
// records.
struct RangeRow {
    std::string_view keyword;
    double voltsPerDivision;
};
inline constexpr std::array<RangeRow, 18> rangeRows{{
    {"20mV", 0.0025},
    {"40mV", 0.005},
    {"80mV", 0.01},
    {"160mV", 0.02},
    {"400mV", 0.05},
    {"800mV", 0.1},
    {"1.6V", 0.2},
    {"4V", 0.5},
    {"8V", 1.0},
    {"16V", 2.0},
    {"40V", 5.0},
    {"80V", 10.0},
    {"160V", 20.0},
    {"400V", 50.0},
    {"800V", 100.0},
    {"1.6kV", 200.0},
    {"4kV", 500.0},
    {"8kV", 1000.0},
}};

// The volts per division that the sensitivity codes 0 to 15 of a record stand for.
inline constexpr std::array<double, 16> sensitivityCodeVolts{
    0.0025, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200};

// The row of a keyword, letters compared without regard to case ("8v" is row 8);
// nothing when no row has it.
std::optional<int> findTimebaseRow(std::string_view keyword);
std::optional<int> findRangeRow(std::string_view keyword);
// The timebase row whose seconds per division equal `seconds` (within 1e-9 relative).
std::optional<int> timebaseRowForSeconds(double seconds);
// The record's sensitivity code for a range row: the row itself for 0 to 15, nothing
// for 16, 17 and rows outside the table.
std::optional<std::uint8_t> sensitivityCode(int rangeRow);

enum class Coupling : std::uint8_t { Ac = 0, Dc = 1, Ground = 2 };  // "AC", "DC", "GRO"

struct ChannelSetup {
    int rangeRow = 8;                  // 0 to 17
    double offset = 0.0;               // V on the screen's centre line
    int probe = 1;                     // 1, 10, 100, 1000
    Coupling coupling = Coupling::Dc;  // AC removes the signal's mean, GRO gives 0 V
};

struct TimebaseSetup {
    int row = 18;                   // 0 to 34
    double horizontalOffset = 0.0;  // s, the screen's left edge relative to the trigger
};

// One captured trace, with what is needed to encode and to display it.
struct Trace {
    int channel = 1;  // 1 to 4
    ChannelSetup vertical;
    TimebaseSetup horizontal;
    std::array<std::int32_t, traceSamples> counts{};  // zero level 393216

    double secondsPerDivision() const;
    double sampleInterval() const;  // seconds per division / 250
    double voltsPerDivision() const;
    double voltsPerCount() const;  // volts per division / 32768
    double volts(std::size_t sample) const;
    std::vector<double> volts() const;
};

// A row index within a table of `rows` rows: one outside it is taken as the nearest row.
int clampRow(int row, std::size_t rows);

// Counts of the screen's centre line above the zero level for a vertical offset, kept
// within 1e9 so that every count of the acquisition span fits a signed 32-bit integer
// (0 for an offset that is not a number).
double centreCounts(double offset, double voltsPerCount);

enum class RecordLayout { FixedHeader, TextHeader };

// The layout the instrument uses for a trace: the fixed header whenever the range has
// a sensitivity code, the text header otherwise.
RecordLayout preferredLayout(const Trace& trace);

// Fixed-header record: "#510034", then a 34-byte header, then the 2500 counts, each a
// signed 32-bit big-endian integer. Header bytes (offsets from the record's start):
//   7 channel (1-4), 8 coupling (0 AC, 1 DC, 2 GRO), 9 range row (0-17),
//   10 timebase code (0-34), 11-12 probe factor (unsigned, big-endian),
//   13-16 vertical offset in counts (signed, big-endian),
//   17-20 horizontal offset in samples, rounded (signed, big-endian),
//   21-24 sample count 2500 (big-endian), 30 sensitivity code (0-15), others 0.
// Only a range with a sensitivity code can be written so: for rows 16 and 17
// encodeRecord gives the text-header record whatever layout is asked for.
inline constexpr std::size_t fixedRecordSize = 7 + 34 + 4 * traceSamples;  // 10041
inline constexpr std::size_t fixedHeaderTimebaseOffset = 10;
inline constexpr std::size_t fixedHeaderSensitivityOffset = 30;
inline constexpr std::size_t fixedHeaderSamplesOffset = 41;

// Text-header record: a 180-byte ASCII header of "keyword value;" fields padded with
// blanks, then "#510000" and the 2500 counts. The header reads
//   "TIME:SCALe <s per sample>;SIZE 2500;ZERO:OFFSet <zero level>;SOURce INT<n>;
//    COUPling <AC|DC|GRO>;PROBe <p>;RANGe <keyword>;" (from offset 0) and
//   "VOLT:SCALe <V per count>;DELay <horizontal offset in s>;" (from offset 120),
// the two scales written as "%.16E" (they read back exactly), the delay as "%.9E" and
// the zero level as "%.1f". Its counts are taken from the bottom of the acquisition
// span (0 to 786432) with the zero level moved to match, so the decoded volts are the
// same as for the fixed header. A reader finds the first
// "SCALe" within bytes 0-79, "SIZE" within 0-89, "OFFSet" within 0-199, the second
// "SCALe" within 100-299 and "#5100" within 0-199, also when the record is read back
// from a trace file behind a 7-byte block header.
inline constexpr std::size_t textHeaderSize = 180;
inline constexpr std::size_t textHeaderVoltScaleOffset = 120;
inline constexpr std::size_t textRecordSize = textHeaderSize + 7 + 4 * traceSamples;  // 10187

std::vector<std::uint8_t> encodeRecord(const Trace& trace, RecordLayout layout);

// The complete answer to "TRAC? INTn": the record, then a 5-byte trailer, four
// upper-case hexadecimal digits of the 16-bit sum of the block's data bytes (the bytes
// after "#5LLLLL") and a carriage return.
inline constexpr std::size_t traceTrailerSize = 5;
std::vector<std::uint8_t> traceAnswer(const Trace& trace);
std::vector<std::uint8_t> traceAnswer(const Trace& trace, RecordLayout layout);

// The content of the trace file "MMEM:STOR:TRAC" writes: for the fixed header the
// 10034 bytes after "#510034" (so that "MMEM:DATA?" sends the fixed-header record
// back), for the text header the whole text-header record.
std::vector<std::uint8_t> traceFileContent(const Trace& trace);

// The trace a stored trace file holds ("MMEM:LOAD:TRAC"): the content traceFileContent
// makes, also behind a block header that announces exactly it ("#510034..." as the PC
// keeps a trace file). Nothing for anything else.
std::optional<Trace> parseTraceFile(std::span<const std::uint8_t> content);

}  // namespace qvsim

#endif  // QVSIM_RECORD_H
