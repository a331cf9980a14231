#include "model.h"

#include "waveform_synthesis.h"

namespace qvsim {

namespace {

// The level the trigger compares the source with: with AC coupling it sees the signal
// without its mean value.
double effectiveLevel(const Settings& settings, const Signal& source) {
    double level = settings.triggerLevel;
    // Comparing the signal less its mean with a level is the same as comparing the signal itself
    // with level plus mean: 0.5 and a mean of 2.0 give 2.5.
    if (settings.triggerCoupling == 0) level += meanValue(source);
    return level;
}

}  // namespace

bool Acquisition::acquire(const Settings& settings, const std::array<Signal, 4>& signals) {
    const double division = timebaseRows[std::size_t(settings.timebaseRow)].secondsPerDivision;
    const double record = division * horizontalDivisions;
    std::uniform_real_distribution<double> wait(0.0, 1.0);
    // The clock moves on even when no edge is found, so a retry searches from a later instant. A
    // 10 ms record without holdoff moves it by 10 ms to just under 20 ms.
    clock_ += record + settings.holdoff + wait(random_) * record;
    const Signal& source = signals[std::size_t(settings.triggerSource - 1)];
    const std::optional<double> edge =
        nextCrossing(source, effectiveLevel(settings, source), settings.triggerSlope == 1, clock_);
    if (!edge && !settings.autoTrigger) return false;
    // A free run has no edge and takes the clock as its trigger time. A new object replaces the
    // old one, so holders of the earlier pointer keep their record.
    last_ = std::make_shared<const CompletedAcquisition>(
        CompletedAcquisition{++completed_, edge.value_or(clock_), settings});
    return true;
}

// Leaves the clock and the random generator untouched, so polling does not shift later trigger
// instants.
bool Acquisition::triggers(const Settings& settings, const std::array<Signal, 4>& signals) const {
    if (settings.autoTrigger) return true;
    const Signal& source = signals[std::size_t(settings.triggerSource - 1)];
    return nextCrossing(source, effectiveLevel(settings, source), settings.triggerSlope == 1,
                        clock_)
        .has_value();
}

ChannelSetup channelSetup(const ChannelSettings& channel) {
    ChannelSetup setup;
    setup.rangeRow = channel.rangeRow;
    setup.offset = channel.offset;
    setup.probe = channel.probe;
    setup.coupling = Coupling(channel.coupling);
    return setup;
}

TimebaseSetup timebaseSetup(const Settings& settings) {
    return TimebaseSetup{settings.timebaseRow, settings.horizontalOffset};
}

Trace traceOf(const CompletedAcquisition& acquisition, const std::array<Signal, 4>& signals,
              int channel) {
    const Settings& s = acquisition.settings;
    return captureTrace(signals[std::size_t(channel - 1)], channel,
                        channelSetup(s.channels[std::size_t(channel - 1)]), timebaseSetup(s),
                        acquisition.triggerTime);
}

std::shared_ptr<const CompletedAcquisition> Model::currentAcquisition() {
    // Three states of the instrument; two of them happen to acquire alike.
    // NOLINTNEXTLINE(bugprone-branch-clone)
    if (settings.running) {
        acquisition.acquire(settings, options.signals);
    } else if (singleArmed) {
        // Stays armed after a failed attempt, so the next read tries again.
        singleArmed = !acquisition.acquire(settings, options.signals);
    } else if (!acquisition.last()) {
        acquisition.acquire(settings, options.signals);
    }
    return acquisition.last();
}

bool Model::waitingForTrigger() const {
    return (settings.running || singleArmed) && !acquisition.triggers(settings, options.signals);
}

std::optional<std::array<Trace, 4>> Model::acquireTraces() {
    // Called once for all four channels, so that they share one trigger instant even while
    // running.
    const std::shared_ptr<const CompletedAcquisition> acquired = currentAcquisition();
    if (!acquired) return std::nullopt;
    std::array<Trace, 4> traces;
    for (int ch = 1; ch <= 4; ++ch)
        traces[std::size_t(ch - 1)] = traceOf(*acquired, options.signals, ch);
    return traces;
}

std::optional<Trace> Model::channelTrace(int channel) {
    const std::shared_ptr<const CompletedAcquisition> acquired = currentAcquisition();
    if (!acquired) return std::nullopt;
    return traceOf(*acquired, options.signals, channel);
}

void Model::reset() {
    settings = Settings::defaults();
    references = {};
    singleArmed = false;
    // Drops only the last record; the clock and the random sequence carry on.
    acquisition.reset();
}

}  // namespace qvsim
