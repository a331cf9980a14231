// The signals the simulated instrument sees at its four inputs: simple periodic
// shapes, a DC level and deterministic noise, as pure functions of time.
#ifndef QVSIM_INPUT_SIGNAL_H
#define QVSIM_INPUT_SIGNAL_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvsim {

enum class Waveshape { Sine, Square, Triangle, Dc, Noise };

// One input's signal, in volts at the probe tip (what the circuit under test drives).
//   Sine, Square, Triangle: offset + amplitude x shape(frequency x t + phase / 360),
//     the shape running from 0 at phase 0 up to +1 a quarter period later (a square is
//     +1 for the first half period, -1 for the second);
//   Dc: offset alone (frequency, amplitude and phase are ignored);
//   Noise: offset + Gaussian-like noise whose RMS value is `amplitude`, different at
//     every instant and reproducible from `seed`.
struct Signal {
    Waveshape shape = Waveshape::Sine;
    double frequency = 1000.0;  // Hz
    double amplitude = 1.0;     // V peak (V RMS for noise)
    double offset = 0.0;        // V, the signal's mean value
    double phase = 0.0;         // degrees
    std::uint64_t seed = 1;     // noise only
};

// The value in volts at time `t` (seconds). Deterministic: the same signal and time
// always give the same value, noise included.
double valueAt(const Signal& signal, double t);

// The mean value and the RMS value of the part that varies around it, over whole
// periods (what a multimeter's DC and AC functions show).
double meanValue(const Signal& signal);
double acRmsValue(const Signal& signal);

// Whether the signal repeats: a sine, square or triangle of a finite frequency above 0.
bool isPeriodic(const Signal& signal);

// The first time at or after `notBefore` at which the signal crosses `level` in the
// given direction (rising: from below to at-or-above), found from the shape's own
// equation. Nothing for a DC level, for noise, or when the level is never crossed.
std::optional<double> nextCrossing(const Signal& signal, double level, bool rising,
                                   double notBefore);

// The signals the instrument starts with when nothing else is asked for:
//   channel 1: 1 kHz sine, 1 V peak;  channel 2: 1 kHz square, 1 V peak;
//   channel 3: 1 kHz triangle, 0.5 V peak;  channel 4: DC 0.25 V.
// `channel` is 1 to 4; any other number gives a 0 V DC level.
Signal defaultSignal(int channel);

// Parses a start option such as "sine,freq=1e3,amp=1,offset=0,phase=0",
// "square,freq=1000", "dc,offset=0.5" or "noise,amp=0.1,seed=7": a shape name (sine,
// square, triangle, dc, noise) followed by comma-separated key=value pairs (freq, amp,
// offset, phase, seed). Keys that are not given keep the defaults of `Signal`.
// On failure `signal` is empty and `error` says why.
struct SignalParse {
    std::optional<Signal> signal;
    std::string error;
};
SignalParse parseSignal(std::string_view text);

}  // namespace qvsim

#endif  // QVSIM_INPUT_SIGNAL_H
