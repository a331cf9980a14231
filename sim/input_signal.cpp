#include "input_signal.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <numbers>

namespace qvsim {
namespace {

// SplitMix64: a fixed generator, so that noise is the same with every library.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Unit-variance noise at one instant: the sum of four uniform values (bell-shaped,
// bounded by +-2 sqrt(3)), keyed by its seed and by the instant's exact bits.
double noiseAt(std::uint64_t seed, double t) {
    std::uint64_t state = mix(seed ^ mix(std::bit_cast<std::uint64_t>(t)));
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        state = mix(state);
        sum += static_cast<double>(state >> 11) * 0x1.0p-53;  // [0, 1)
    }
    return (sum - 2.0) * std::sqrt(3.0);
}

// Shape value at a fraction of the period, 0 <= u < 1.
double shapeAt(Waveshape shape, double u) {
    switch (shape) {
        case Waveshape::Sine:
            return std::sin(2.0 * std::numbers::pi * u);
        case Waveshape::Square:
            return u < 0.5 ? 1.0 : -1.0;
        case Waveshape::Triangle:
            if (u < 0.25) return 4.0 * u;
            if (u < 0.75) return 2.0 - 4.0 * u;
            return 4.0 * u - 4.0;
        case Waveshape::Dc:
        case Waveshape::Noise:
            break;
    }
    return 0.0;
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

struct ShapeName {
    std::string_view name;
    Waveshape shape;
};
constexpr std::array<ShapeName, 5> shapeNames{{
    {"sine", Waveshape::Sine},
    {"square", Waveshape::Square},
    {"triangle", Waveshape::Triangle},
    {"dc", Waveshape::Dc},
    {"noise", Waveshape::Noise},
}};

std::optional<double> toReal(std::string_view text) {
    double value = 0.0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;  // from_chars takes no '+'
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc{} || end != last || first == last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> toSeed(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

SignalParse failure(std::string message) {
    return SignalParse{std::nullopt, std::move(message)};
}

}  // namespace

double valueAt(const Signal& signal, double t) {
    switch (signal.shape) {
        case Waveshape::Dc:
            return signal.offset;
        case Waveshape::Noise:
            return signal.offset + signal.amplitude * noiseAt(signal.seed, t);
        case Waveshape::Sine:
        case Waveshape::Square:
        case Waveshape::Triangle:
            break;
    }
    // The fraction of the period is taken before the shape so that late instants keep
    // their precision.
    const double cycles = signal.frequency * t + signal.phase / 360.0;
    double u = cycles - std::floor(cycles);
    if (!(u < 1.0)) u = 0.0;  // floor rounding of values just below an integer
    return signal.offset + signal.amplitude * shapeAt(signal.shape, u);
}

double meanValue(const Signal& signal) {
    return signal.offset;
}

double acRmsValue(const Signal& signal) {
    const double a = std::fabs(signal.amplitude);
    switch (signal.shape) {
        case Waveshape::Sine:
            return a / std::numbers::sqrt2;
        case Waveshape::Square:
        case Waveshape::Noise:
            return a;
        case Waveshape::Triangle:
            return a / std::numbers::sqrt3;
        case Waveshape::Dc:
            break;
    }
    return 0.0;
}

bool isPeriodic(const Signal& s) {
    return (s.shape == Waveshape::Sine || s.shape == Waveshape::Square ||
            s.shape == Waveshape::Triangle) &&
           s.frequency > 0.0 && std::isfinite(s.frequency);
}

namespace {

// Where in its period (0 <= u < 1) a periodic shape crosses the level (in units of its
// amplitude around its offset) in the asked direction; nothing when it never does.
// Rising means from below to at-or-above, falling from above to at-or-below.
std::optional<double> crossingPhase(Waveshape shape, double a, bool rising) {
    // Every periodic shape spans -1 to 1 once up and once down: rising it reaches a level
    // in (-1, 1], falling one in [-1, 1).
    if (rising ? !(a > -1.0 && a <= 1.0) : !(a >= -1.0 && a < 1.0)) return std::nullopt;
    const auto wrap = [](double u) { return u - std::floor(u); };
    switch (shape) {
        case Waveshape::Sine:
            // sin(2 pi u) = a: rising at asin(a), falling half a period on the other side.
            return rising ? wrap(std::asin(a) / (2.0 * std::numbers::pi))
                          : wrap(0.5 - std::asin(a) / (2.0 * std::numbers::pi));
        case Waveshape::Square:
            // It jumps up at u = 0 and down at u = 0.5.
            return rising ? 0.0 : 0.5;
        case Waveshape::Triangle:
            // Rising as 4u through 0 at u = 0, falling as 2 - 4u from u = 0.25 to 0.75.
            return rising ? wrap(a / 4.0) : (2.0 - a) / 4.0;
        case Waveshape::Dc:
        case Waveshape::Noise:
            break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> nextCrossing(const Signal& signal, double level, bool rising,
                                   double notBefore) {
    if (!isPeriodic(signal) || !std::isfinite(notBefore) || !(signal.amplitude > 0.0) ||
        !std::isfinite(level))
        return std::nullopt;
    const std::optional<double> phase =
        crossingPhase(signal.shape, (level - signal.offset) / signal.amplitude, rising);
    if (!phase) return std::nullopt;
    // The first whole number of periods n with n + phase at or after the start.
    const double start = signal.frequency * notBefore + signal.phase / 360.0;
    double n = std::ceil(start - *phase);
    double t = (n + *phase - signal.phase / 360.0) / signal.frequency;
    if (t < notBefore) t = (++n + *phase - signal.phase / 360.0) / signal.frequency;
    return t;
}

Signal defaultSignal(int channel) {
    switch (channel) {
        case 1:
            return Signal{Waveshape::Sine, 1000.0, 1.0, 0.0, 0.0, 1};
        case 2:
            return Signal{Waveshape::Square, 1000.0, 1.0, 0.0, 0.0, 2};
        case 3:
            return Signal{Waveshape::Triangle, 1000.0, 0.5, 0.0, 0.0, 3};
        case 4:
            return Signal{Waveshape::Dc, 0.0, 0.0, 0.25, 0.0, 4};
        default:
            break;
    }
    return Signal{Waveshape::Dc, 0.0, 0.0, 0.0, 0.0, 0};
}

SignalParse parseSignal(std::string_view text) {
    text = trim(text);
    if (text.empty()) return failure("empty signal description");
    const std::size_t comma = text.find(',');
    const std::string_view name = trim(text.substr(0, comma));
    Signal signal;
    bool known = false;
    for (const ShapeName& s : shapeNames) {
        if (sameWord(name, s.name)) {
            signal.shape = s.shape;
            known = true;
        }
    }
    if (!known) return failure("unknown waveshape \"" + std::string(name) + "\"");
    if (comma == std::string_view::npos) return SignalParse{signal, {}};

    std::string_view rest = text.substr(comma + 1);
    for (;;) {
        const std::size_t next = rest.find(',');
        const std::string_view item = trim(rest.substr(0, next));
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos)
            return failure("expected key=value, got \"" + std::string(item) + "\"");
        const std::string_view key = trim(item.substr(0, equals));
        const std::string_view value = trim(item.substr(equals + 1));
        if (sameWord(key, "seed")) {
            const auto seed = toSeed(value);
            if (!seed)
                return failure("seed must be an unsigned integer: \"" + std::string(value) + "\"");
            signal.seed = *seed;
        } else {
            const auto number = toReal(value);
            if (!number)
                return failure("value of " + std::string(key) + " is not a number: \"" +
                               std::string(value) + "\"");
            if (sameWord(key, "freq")) {
                if (*number < 0.0) return failure("freq must not be negative");
                signal.frequency = *number;
            } else if (sameWord(key, "amp")) {
                if (*number < 0.0) return failure("amp must not be negative");
                signal.amplitude = *number;
            } else if (sameWord(key, "offset")) {
                signal.offset = *number;
            } else if (sameWord(key, "phase")) {
                signal.phase = *number;
            } else {
                return failure("unknown key \"" + std::string(key) + "\"");
            }
        }
        if (next == std::string_view::npos) break;
        rest = rest.substr(next + 1);
    }
    return SignalParse{signal, {}};
}

}  // namespace qvsim
