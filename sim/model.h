// The instrument's state behind the command table: settings, status registers, mass
// memory, the acquisition and the reference memories.
#ifndef QVSIM_MODEL_H
#define QVSIM_MODEL_H

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "mass_memory.h"
#include "options.h"
#include "record.h"
#include "settings.h"
#include "status.h"

namespace qvsim {

// An acquisition that has completed: its number, when it triggered and the settings it
// was taken with. Its traces are computed from these, so a record read later is the
// record as it was acquired, whatever has been set since. Numbers count the completed
// acquisitions from 1 at power-on and are never given twice (*RST does not restart
// them), so that two acquisitions with one number are the same acquisition.
struct CompletedAcquisition {
    std::uint64_t number = 0;
    double triggerTime = 0.0;
    Settings settings;
};

// When the instrument triggers. Each acquisition happens a little later than the one
// before (by a record length, the holdoff and a seeded random wait) and triggers on
// the next edge of the trigger source that matches the level and slope. With the
// automatic trigger on, a source that never crosses the level free-runs (the
// acquisition completes at once); with it off (normal mode) such an acquisition does
// not complete: the instrument waits for a trigger event, and its traces stay those of
// the last completed acquisition.
class Acquisition {
public:
    explicit Acquisition(std::uint64_t seed) : random_(seed) {}

    // One acquisition for these settings; true when it completed.
    bool acquire(const Settings& settings, const std::array<Signal, 4>& signals);
    // Whether an acquisition with these settings would complete: a trigger event comes,
    // or the automatic trigger is on.
    bool triggers(const Settings& settings, const std::array<Signal, 4>& signals) const;
    // The last completed acquisition, if any has completed since power-on or *RST. It
    // never changes once made, so it may be read outside the instrument's lock.
    const std::shared_ptr<const CompletedAcquisition>& last() const { return last_; }
    void reset() { last_.reset(); }

private:
    std::mt19937_64 random_;
    double clock_ = 0.0;
    std::uint64_t completed_ = 0;
    std::shared_ptr<const CompletedAcquisition> last_;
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
    // "INIT:NAME" armed one acquisition that has not completed yet.
    bool singleArmed = false;

    // The acquisition the traces read now come from: a new one when the instrument runs
    // (or a single acquisition is armed) and it completes, else the last completed one.
    // Nothing when none has completed since power-on or *RST; a stopped instrument that
    // never acquired takes one acquisition first.
    std::shared_ptr<const CompletedAcquisition> currentAcquisition();
    // Whether the instrument is armed and waiting for a trigger event that does not
    // come (normal mode, the level out of the source's reach).
    bool waitingForTrigger() const;
    // The traces of the four channels of the current acquisition.
    std::optional<std::array<Trace, 4>> acquireTraces();
    // The trace of one channel (1 to 4) of the current acquisition.
    std::optional<Trace> channelTrace(int channel);
    // "*RST": the default settings; mass memory, status registers and queue stay.
    void reset();
};

// A channel's settings as the trace capture takes them.
ChannelSetup channelSetup(const ChannelSettings& channel);
TimebaseSetup timebaseSetup(const Settings& settings);
// The trace of one channel (1 to 4) of a completed acquisition.
Trace traceOf(const CompletedAcquisition& acquisition, const std::array<Signal, 4>& signals,
              int channel);

}  // namespace qvsim

#endif  // QVSIM_MODEL_H
