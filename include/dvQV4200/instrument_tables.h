// The instrument's fixed facts that the driver and the qv4200 tool both need: the
// timebase and sensitivity rows with their keywords and limits, the probe factors, the
// trigger, multimeter and measurement tables, and the serial line. Plain constexpr
// data in standard C++ types (C++17 or later), so that a program can include it without
// the driver's internal headers; installed beside dvQV4200.h as
// <dvQV4200/instrument_tables.h>. (The simulator keeps its own copy: it is the
// independent side of the wire.)
#ifndef DVQV4200_INSTRUMENT_TABLES_H
#define DVQV4200_INSTRUMENT_TABLES_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace qv4200::instrument {

// ---- Channels ----------------------------------------------------------------------

inline constexpr int channels = 4;

// Input coupling keywords, indexed by the coupling parameter.
inline constexpr std::array<const char*, 3> couplingKeywords{"AC", "DC", "GRO"};

// A sensitivity row: the range keyword "VOLT<n>:RANG:PTP" carries, the full-screen range
// it stands for (8 divisions), and the largest offset, either way, it allows. The probe
// factor scales neither.
struct SensitivityRow {
    const char* range;
    double offsetLimit;
    double fullScale;  // volts peak to peak
};
inline constexpr std::array<SensitivityRow, 18> sensitivityRows{{
    {"20mV", 0.08, 20e-3},
    {"40mV", 0.08, 40e-3},
    {"80mV", 0.4, 80e-3},
    {"160mV", 0.4, 160e-3},
    {"400mV", 2.0, 400e-3},
    {"800mV", 2.0, 800e-3},
    {"1.6V", 2.5, 1.6},
    {"4V", 12.5, 4},
    {"8V", 12.5, 8},
    {"16V", 64, 16},
    {"40V", 64, 40},
    {"80V", 64, 80},
    {"160V", 640, 160},
    {"400V", 640, 400},
    {"800V", 640, 800},
    {"1.6kV", 6400, 1.6e3},
    {"4kV", 6400, 4e3},
    {"8kV", 6400, 8e3},
}};
inline constexpr int screenDivisionsVertical = 8;

// The sensitivity rows each probe factor allows, ends included.
struct ProbeRows {
    std::int16_t probe;
    std::int16_t firstRow;
    std::int16_t lastRow;
};
inline constexpr std::array<ProbeRows, 4> probeRows{{
    {1, 0, 11},
    {10, 3, 14},
    {100, 6, 17},
    {1000, 9, 17},
}};

// ---- Timebase ----------------------------------------------------------------------

// A timebase row: the keyword "DISP:TRAC:X:PDIV" carries (the time per division as the
// instrument reads it), that time in seconds, and the unit of the horizontal offset the
// driver takes with the row.
struct TimebaseRow {
    const char* keyword;
    double offsetUnit;
    double secondsPerDivision;
};
inline constexpr double ns = 1e-9, us = 1e-6, ms = 1e-3, sec = 1;
inline constexpr std::array<TimebaseRow, 35> timebaseRows{{
    {"1E-9", ns, 1e-9},     {"2E-9", ns, 2e-9},     {"5E-9", ns, 5e-9},     {"10E-9", ns, 10e-9},
    {"25E-9", ns, 25e-9},   {"50E-9", ns, 50e-9},   {"125E-9", ns, 125e-9}, {"250E-9", ns, 250e-9},
    {"500E-9", ns, 500e-9}, {"1E-6", us, 1e-6},     {"2.5E-6", us, 2.5e-6}, {"5E-6", us, 5e-6},
    {"10E-6", us, 10e-6},   {"20E-6", us, 20e-6},   {"50E-6", us, 50e-6},   {"100E-6", us, 100e-6},
    {"200E-6", us, 200e-6}, {"500E-6", us, 500e-6}, {"1E-3", ms, 1e-3},     {"2E-3", ms, 2e-3},
    {"5E-3", ms, 5e-3},     {"10E-3", ms, 10e-3},   {"20E-3", ms, 20e-3},   {"50E-3", ms, 50e-3},
    {"100E-3", ms, 100e-3}, {"200E-3", ms, 200e-3}, {"500E-3", ms, 500e-3}, {"1", sec, 1},
    {"2", sec, 2},          {"5", sec, 5},          {"10", sec, 10},        {"20", sec, 20},
    {"50", sec, 50},        {"100", sec, 100},      {"200", sec, 200},
}};
inline constexpr int screenDivisionsHorizontal = 10;

// The seconds per division of each row, in row order: also what the timebase code of a
// fixed-header waveform record indexes.
inline constexpr std::array<double, timebaseRows.size()> secondsPerDivision = [] {
    std::array<double, timebaseRows.size()> seconds{};
    for (std::size_t i = 0; i < timebaseRows.size(); ++i)
        seconds[i] = timebaseRows[i].secondsPerDivision;
    return seconds;
}();

// The horizontal offset may lie from 10 divisions before the trigger to 25 after it.
inline constexpr double offsetDivisionsBefore = -10.0;
inline constexpr double offsetDivisionsAfter = 25.0;

// ---- Trigger -----------------------------------------------------------------------

inline constexpr double minTriggerLevel = -800.0, maxTriggerLevel = 800.0;  // volts
inline constexpr double minHoldoff = 4e-8, maxHoldoff = 30.0;               // seconds

// ---- Quick acquisition -------------------------------------------------------------

// The quick acquisition takes timebase rows up to 33, and sets its channel with probe
// factor 1, offset 0 and a horizontal offset of -250 in the row's offset unit.
inline constexpr std::int16_t quickLastTimebase = 33;
inline constexpr double quickHorizontalOffset = -250.0;

// ---- Measurements ------------------------------------------------------------------

// The automatic measurements in the instrument's order: the keyword of "MEAS:<kw>? <tr>"
// and the unit the instrument answers in ("" for a count). The phase (the last row) has
// a query of its own, with a second trace.
struct MeasurementRow {
    const char* keyword;
    const char* unit;
};
inline constexpr std::array<MeasurementRow, 19> measurementRows{{
    {"MIN", "V"},   {"MAX", "V"},   {"PTP", "V"},     {"LOW", "V"},       {"HIGH", "V"},
    {"AMPL", "V"},  {"AC", "V"},    {"VOLT", "V"},    {"RISE:OVER", "%"}, {"FALL:OVER", "%"},
    {"RTIME", "s"}, {"FTIME", "s"}, {"PWID", "s"},    {"NWID", "s"},      {"PER", "s"},
    {"FREQ", "Hz"}, {"PDUT", "%"},  {"PUL:COUN", ""}, {"PHAS", "deg"},
}};
inline constexpr std::size_t phaseMeasurement = 18;
inline constexpr std::array<const char*, phaseMeasurement> measurementKeywords = [] {
    std::array<const char*, phaseMeasurement> keywords{};
    for (std::size_t i = 0; i < keywords.size(); ++i) keywords[i] = measurementRows[i].keyword;
    return keywords;
}();

// The value the instrument answers for "no measurement" and for an overload.
inline constexpr double noValue = 9.91E37;

// ---- Multimeter --------------------------------------------------------------------

inline constexpr std::array<const char*, 6> meterFunctionKeywords{"VOLT", "RES",  "CONT",
                                                                  "CAPA", "DIOD", "PT100"};
inline constexpr std::array<const char*, 3> meterCouplingKeywords{"AC", "DC", "ACDC"};

// A fixed range: the text it goes out as (400E-3, not 0.4) and its value in base units.
struct MeterRange {
    const char* keyword;
    double value;
};
inline constexpr std::array<MeterRange, 5> voltRanges{
    {{"400E-3", 0.4}, {"4.00", 4}, {"40.0", 40}, {"400", 400}, {"800", 800}}};
inline constexpr std::array<MeterRange, 7> ohmRanges{{{"80.0", 80},
                                                      {"800", 800},
                                                      {"8.0E+3", 8e3},
                                                      {"80.0E+3", 80e3},
                                                      {"800E+3", 800e3},
                                                      {"8.0E+6", 8e6},
                                                      {"32.0E+6", 32e6}}};
inline constexpr std::array<MeterRange, 7> capaRanges{{{"5.00E-9", 5e-9},
                                                       {"50E-9", 50e-9},
                                                       {"500E-9", 500e-9},
                                                       {"5.00E-6", 5e-6},
                                                       {"50E-6", 50e-6},
                                                       {"500E-6", 500e-6},
                                                       {"5.00E-3", 5e-3}}};

template <std::size_t N>
constexpr std::array<const char*, N> keywordsOf(const std::array<MeterRange, N>& ranges) {
    std::array<const char*, N> keywords{};
    for (std::size_t i = 0; i < N; ++i) keywords[i] = ranges[i].keyword;
    return keywords;
}

// ---- Files -------------------------------------------------------------------------

// The longest name of a trace or setup file the driver takes: on the PC the last
// component of the path, in the instrument the whole name.
inline constexpr std::size_t fileNameLength = 12;

// ---- Serial line -------------------------------------------------------------------

// 115200 baud, 8 data bits, no parity, one stop bit, RTS/CTS; replies end at a carriage
// return.
inline constexpr std::uint32_t serialBaud = 115200;
inline constexpr std::uint16_t serialDataBits = 8;
inline constexpr unsigned char replyTerminator = '\r';

}  // namespace qv4200::instrument

#endif
