// The instrument's state behind the command table: settings, status registers, mass
// memory, the acquisition and the reference memories.
#ifndef QVSIM_MODEL_H
#define QVSIM_MODEL_H

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "mass_memory.h"
#include "options.h"
#include "record.h"
#include "settings.h"
#include "status.h"

namespace qvsim {

// When the instrument triggers. Each acquisition happens a little later than the one
// before (by a record length, the holdoff and a seeded random wait) and triggers on
// the next edge of the trigger source that matches the level and slope; a source that
// never crosses the level free-runs, as the automatic trigger does. A stopped
// acquisition keeps its last trigger instant, so its traces do not change.
class Acquisition {
public:
    explicit Acquisition(std::uint64_t seed) : random_(seed) {}

    // The trigger instant of the traces a query reads now: a new acquisition when the
    // instrument runs (or has never acquired), the last one otherwise.
    double triggerTime(const Settings& settings, const std::array<Signal, 4>& signals);
    // One acquisition whatever the run state ("INIT:NAME", autoset).
    double acquire(const Settings& settings, const std::array<Signal, 4>& signals);
    void reset() { acquired_ = false; }

private:
    std::mt19937_64 random_;
    double clock_ = 0.0;
    double trigger_ = 0.0;
    bool acquired_ = false;
};

struct Model {
    explicit Model(const Options& options)
        : options(options),
          settings(Settings::defaults()),
          memory(options.storageDirectory),
          acquisition(options.seed) {}

    Options options;
    Settings settings;
    StatusModel status;
    MassMemory memory;
    Acquisition acquisition;
    std::array<std::optional<Trace>, 4> references;  // TRACE1 to TRACE4

    // The current traces of the four channels, from one acquisition.
    std::array<Trace, 4> acquireTraces();
    // The trace of one channel (1 to 4) as the last or a new acquisition gives it.
    Trace channelTrace(int channel);
    // "*RST": the default settings; mass memory, status registers and queue stay.
    void reset();
};

// A channel's settings as the trace capture takes them.
ChannelSetup channelSetup(const ChannelSettings& channel);
TimebaseSetup timebaseSetup(const Settings& settings);

}  // namespace qvsim

#endif  // QVSIM_MODEL_H
