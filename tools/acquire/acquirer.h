// The acquisition model: what an acquisition applies, how it knows the instrument
// acquired with it, and what it reports. The qv4200 tool, its browser panel and the
// TANGO device all take their traces from here.
//
// - Only what a request names is changed; every other setting stays as the instrument
//   has it. A driver call that sets several things at once gets the others as read back.
// - After applying, the settings are read back, and a trace is returned only when its
//   record belongs to an acquisition made with them: the instrument's operation status
//   ("waiting for trigger") and the record's own codes decide, within a deadline.
// - Every label comes from the record and the settings read back, never from the
//   request; a trace at the record's full scale is flagged as clipped.
#ifndef QV4200_TOOL_ACQUIRE_ACQUIRER_H
#define QV4200_TOOL_ACQUIRE_ACQUIRER_H

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "acquisition.h"
#include "record.h"
#include "session.h"

namespace qv4200::acquire {

enum class TriggerMode { Normal = 0, Auto = 1, Single = 2 };
const char* modeName(TriggerMode mode);  // "normal", "auto", "single"

// A value a request names, with the words it was given in ("-s 2V", "range=2V") for
// messages that refuse it.
template <typename T>
struct Named {
    T value;
    std::string asTyped;
};

struct ChannelRequest {
    std::optional<Named<int>> rangeRow;  // a sensitivity row
    std::optional<Named<double>> offset;  // volts
    std::optional<Named<int>> coupling;   // index of the coupling keywords: AC, DC, GRO
    std::optional<Named<int>> probe;      // 1, 10, 100, 1000
};

struct Request {
    std::vector<int> channels{1};  // 1 to 4, each once
    ChannelRequest channel;        // for every channel acquired
    std::optional<Named<int>> timebaseRow;
    std::optional<Named<double>> delay;  // seconds from the trigger to the screen's left edge
    std::optional<Named<int>> triggerSource;  // 1 to 4
    std::optional<Named<bool>> rising;
    std::optional<Named<double>> triggerLevel;
    std::optional<Named<double>> holdoff;
    std::optional<Named<TriggerMode>> triggerMode;
    std::optional<double> triggerTimeout;  // seconds; default: defaultTriggerTimeout
    // The known setup for every setting not named: dc, x1, 4V, 0V, 200us, 0s, a rising
    // automatic trigger on the first channel at 0V, holdoff 40ns.
    bool defaults = false;
    // Whether the channels named are shown (a channel acquired is). Off, a setting
    // applied to a hidden channel leaves its trace hidden (the TANGO device's writes).
    bool showChannels = true;
};

// A channel's settings as the instrument answers them.
struct ChannelState {
    bool displayed = false;
    int coupling = 1;  // AC, DC, GRO
    int probe = 1;
    int rangeRow = 0;
    double offset = 0.0;
    bool bandwidthAuto = true;
};

struct TriggerState {
    int source = 1;  // 1 to 4
    bool rising = true;
    double level = 0.0;
    double holdoff = 0.0;
    int hysteresis = 0;
    int coupling = 1;  // 0 AC, 1 DC, 2 high-pass filter, 3 low-pass filter
    bool automatic = true;
    TriggerMode mode() const { return automatic ? TriggerMode::Auto : TriggerMode::Normal; }
};

// "CH1 rise 0V auto": the trigger as the outputs name it.
std::string triggerDescription(const TriggerState& trigger);

struct InstrumentState {
    int timebaseRow = 0;
    double horizontalOffset = 0.0;  // seconds
    bool running = false;
    std::array<std::optional<ChannelState>, 4> channels;  // those read
    TriggerState trigger;

    double secondsPerDivision() const;
};

// Reads the settings back: the timebase, the trigger and the channels named.
InstrumentState readState(const Link& link, std::span<const int> channels);

// How long to wait for a trigger: three screen widths and the holdoff, at least 2 s.
double defaultTriggerTimeout(const InstrumentState& state);

// No acquisition with the settings asked for came within the deadline. The message says
// what the trigger waited for and what the instrument still shows.
class NoTriggerError : public ToolError {
public:
    explicit NoTriggerError(const std::string& message) : ToolError(exitInstrument, message) {}
};

// What the acquisition model keeps of one session: whether the instrument reports its
// operation status, learnt on first use.
class Acquirer {
public:
    explicit Acquirer(const Link& link) : link_(link) {}

    // Applies what `request` names, starts the acquisition, waits for a new one made with
    // the settings read back, and takes the traces of the channels asked for. Values that
    // cannot be applied end with ToolError(exitUsage) before anything is sent; no
    // acquisition in time ends with NoTriggerError.
    Acquisition acquire(const Request& request);

    // Applies what `request` names, checked first as for acquire, without starting an
    // acquisition (a single one named is armed) or waiting for one. Returns the trigger
    // mode in force.
    TriggerMode apply(const Request& request);

    // The channels' current traces without applying or starting anything: each checked
    // against the settings read back now. A trace whose record was not acquired with
    // them, or an instrument that waits for a trigger, makes the acquisition `stale`:
    // its traces are then what the instrument still shows, labelled by their records.
    Acquisition current(std::span<const int> channels);

private:
    struct Taken {
        Trace trace;
        Record record;
        bool matches = false;  // the record was acquired with the settings read back
    };
    Taken take(int channel, const InstrumentState& state);
    bool waitingForTrigger();
    void clearAfterFailure();
    Acquisition label(const InstrumentState& state, std::vector<Taken> taken) const;

    const Link& link_;
    std::optional<bool> hasOperationStatus_;
};

}  // namespace qv4200::acquire

#endif
