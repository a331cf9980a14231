#include "model.h"

namespace qvsim {

double Acquisition::acquire(const Settings& settings, const std::array<Signal, 4>& signals) {
    const double division = timebaseRows[std::size_t(settings.timebaseRow)].secondsPerDivision;
    const double record = division * horizontalDivisions;
    std::uniform_real_distribution<double> wait(0.0, 1.0);
    clock_ += record + settings.holdoff + wait(random_) * record;
    const Signal& source = signals[std::size_t(settings.triggerSource - 1)];
    double level = settings.triggerLevel;
    // With AC coupling the trigger sees the signal without its mean value.
    if (settings.triggerCoupling == 0) level += meanValue(source);
    std::optional<double> edge = nextCrossing(source, level, settings.triggerSlope == 1, clock_);
    trigger_ = edge.value_or(clock_);
    acquired_ = true;
    return trigger_;
}

double Acquisition::triggerTime(const Settings& settings, const std::array<Signal, 4>& signals) {
    if (settings.running || !acquired_) return acquire(settings, signals);
    return trigger_;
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

std::array<Trace, 4> Model::acquireTraces() {
    const double t = acquisition.triggerTime(settings, options.signals);
    std::array<Trace, 4> traces;
    for (int ch = 1; ch <= 4; ++ch)
        traces[std::size_t(ch - 1)] = captureTrace(
            options.signals[std::size_t(ch - 1)], ch,
            channelSetup(settings.channels[std::size_t(ch - 1)]), timebaseSetup(settings), t);
    return traces;
}

Trace Model::channelTrace(int channel) {
    const double t = acquisition.triggerTime(settings, options.signals);
    return captureTrace(options.signals[std::size_t(channel - 1)], channel,
                        channelSetup(settings.channels[std::size_t(channel - 1)]),
                        timebaseSetup(settings), t);
}

void Model::reset() {
    settings = Settings::defaults();
    references = {};
    acquisition.reset();
}

}  // namespace qvsim
