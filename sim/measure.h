// The instrument's automatic measurements on a trace ("MEAS:<keyword>? INTn") and the
// phase between two traces ("MEAS:PHAS? INTa,INTb").
//
// Levels. LOW and HIGH are the levels a trace dwells on: the most frequent value of
// its lower and upper half (a histogram of 256 bins between MIN and MAX) when that bin
// holds at least a tenth of the samples, as for a square wave; otherwise MIN and MAX,
// as for a sine or a triangle. AMPL is HIGH - LOW.
// Edges. Rise and fall times run between 10 % and 90 % of AMPL above LOW, averaged over
// every complete edge; crossings are placed by linear interpolation between samples.
// Widths, period, frequency, duty cycle and pulse count use the crossings of the middle
// level (LOW + HIGH) / 2, with a hysteresis of 10 % of AMPL so that noise does not
// count as edges. The period is the mean distance between rising crossings (falling
// ones when there are fewer than two rising); PUL:COUN counts the complete positive
// pulses (a rising crossing followed by a falling one).
// Values. AC is the RMS value of the trace around its mean, VOLT its mean, both over
// whole periods when a period is found and over the whole trace otherwise.
// Overshoots are percentages of AMPL: RISE:OVER (MAX - HIGH), FALL:OVER (LOW - MIN).
// Units: volts, seconds, hertz, percent, degrees, and a plain count for PUL:COUN.
#ifndef QVSIM_MEASURE_H
#define QVSIM_MEASURE_H

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qvsim {

enum class Measurement {
    Minimum,
    Maximum,
    PeakToPeak,
    Low,
    High,
    Amplitude,
    AcValue,
    VoltageValue,
    RiseOvershoot,
    FallOvershoot,
    RiseTime,
    FallTime,
    PositiveWidth,
    NegativeWidth,
    Period,
    Frequency,
    PositiveDuty,
    PulseCount,
    Phase,
};

// Keywords in the order of `Measurement` ("MEAS:FREQ? INT1" asks for Frequency).
inline constexpr std::array<std::string_view, 19> measurementKeywords{
    "MIN",   "MAX",   "PTP",  "LOW",  "HIGH", "AMPL", "AC",   "VOLT",     "RISE:OVER", "FALL:OVER",
    "RTIME", "FTIME", "PWID", "NWID", "PER",  "FREQ", "PDUT", "PUL:COUN", "PHAS",
};

// The measurement a keyword names, letters compared without regard to case.
std::optional<Measurement> findMeasurement(std::string_view keyword);

// One measurement on a trace of volts taken every `sampleInterval` seconds. Nothing
// when the trace does not show what it needs (no edge for a rise time, fewer than two
// crossings for a period, an empty trace, ...). Phase needs two traces: use phase().
std::optional<double> measure(Measurement what, std::span<const double> volts,
                              double sampleInterval);

// The phase in degrees, in (-180, 180], of `second` relative to `reference` (both taken
// at the same instants): positive when the second trace's rising middle crossing comes
// later than the reference's, i.e. when it lags. Nothing without a period on the
// reference or a rising crossing on the second trace.
std::optional<double> phase(std::span<const double> reference, std::span<const double> second,
                            double sampleInterval);

// The answer text for a measured value: "%.6E" ("1.000000E+03"), or "9.910000E+37"
// (the IEEE 488.2 not-a-number) when there is no value. Without the carriage return
// that ends every text answer.
std::string measurementAnswer(std::optional<double> value);

// The trace's voltage under a time cursor placed `seconds` after the screen's left edge
// (the first sample): the nearest sample, clamped to the trace. Nothing for an empty
// trace or a position that is not a number.
std::optional<double> voltsAtTime(std::span<const double> volts, double sampleInterval,
                                  double seconds);

}  // namespace qvsim

#endif  // QVSIM_MEASURE_H
