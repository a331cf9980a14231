// acquire: take traces through the acquisition model (or run the driver's quick
// acquisition) and hand them to the outputs. Only the settings named on the command line
// are changed; everything the outputs say comes from the records and the settings read
// back.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "acquirer.h"
#include "commands.h"
#include "deliver.h"
#include "options.h"
#include "progress.h"
#include "rows.h"
#include "text.h"
#include "vocabulary.h"

namespace qv4200 {
namespace {

struct AcquireOptions {
    std::vector<int> channels{1};
    bool quick = false;
    bool defaults = false;
    std::string coupling;
    int probe = 1;
    std::string sensitivity;
    std::string offset;
    std::string timebase;
    std::string delay;
    int triggerSource = 0;
    std::string slope;
    std::string triggerMode;
    std::string triggerLevel;
    std::string holdoff;
    std::string triggerTimeout;
    Outputs outputs;
};

// The options whose values are read after parsing, to name them in messages.
struct AcquireFlags {
    CLI::Option *coupling, *sensitivity, *offset, *timebase, *delay, *triggerSource, *slope,
        *triggerMode, *triggerLevel, *holdoff, *probe, *triggerTimeout;
    std::vector<CLI::Option*> notWithQuick;
};

const std::map<std::string, int> couplings{{"ac", 0}, {"dc", 1}, {"gnd", 2}};
const std::map<std::string, acquire::TriggerMode> triggerModes{
    {"normal", acquire::TriggerMode::Normal},
    {"auto", acquire::TriggerMode::Auto},
    {"single", acquire::TriggerMode::Single}};
const std::map<std::string, bool> slopes{{"fall", false}, {"rise", true}};

// The quick acquisition's own defaults: it sets every one of these itself.
constexpr const char* quickSensitivity = "4V";
constexpr const char* quickTimebase = "200us";
constexpr const char* quickCoupling = "dc";

template <typename T>
acquire::Named<T> named(const CLI::Option* option, const std::string& text, T value) {
    return {value, asTyped(option, text)};
}

int timebaseRow(const CLI::Option* option, const std::string& text) {
    const double seconds = quantityOption(option, text, QuantityKind::Timebase);
    return *timebaseRowFor(seconds).row;
}

int sensitivityRow(const CLI::Option* option, const std::string& text) {
    const double volts = quantityOption(option, text, QuantityKind::Range);
    return *sensitivityRowFor(volts).row;
}

// What the command line names, parsed and checked against the tables; what needs the
// instrument's settings is checked by the acquisition model.
acquire::Request request(const AcquireOptions& o, const AcquireFlags& f) {
    acquire::Request r;
    r.channels = o.channels;
    r.defaults = o.defaults;
    if (given(f.coupling))
        r.channel.coupling = named(f.coupling, o.coupling, couplings.at(lowered(o.coupling)));
    if (given(f.probe)) r.channel.probe = named(f.probe, std::to_string(o.probe), o.probe);
    if (given(f.sensitivity))
        r.channel.rangeRow = named(f.sensitivity, o.sensitivity, sensitivityRow(f.sensitivity, o.sensitivity));
    if (given(f.offset)) {
        r.channel.offset =
            named(f.offset, o.offset, quantityOption(f.offset, o.offset, QuantityKind::Voltage));
    }
    if (given(f.timebase))
        r.timebaseRow = named(f.timebase, o.timebase, timebaseRow(f.timebase, o.timebase));
    if (given(f.delay))
        r.delay = named(f.delay, o.delay, quantityOption(f.delay, o.delay, QuantityKind::Time));
    if (given(f.triggerSource))
        r.triggerSource = named(f.triggerSource, std::to_string(o.triggerSource), o.triggerSource);
    if (given(f.slope)) r.rising = named(f.slope, o.slope, slopes.at(lowered(o.slope)));
    if (given(f.triggerMode))
        r.triggerMode = named(f.triggerMode, o.triggerMode, triggerModes.at(lowered(o.triggerMode)));
    if (given(f.triggerLevel)) {
        r.triggerLevel = named(f.triggerLevel, o.triggerLevel,
                               quantityOption(f.triggerLevel, o.triggerLevel, QuantityKind::Voltage));
    }
    if (given(f.holdoff))
        r.holdoff = named(f.holdoff, o.holdoff, quantityOption(f.holdoff, o.holdoff, QuantityKind::Time));
    if (given(f.triggerTimeout)) {
        const double seconds = quantityOption(f.triggerTimeout, o.triggerTimeout, QuantityKind::Time);
        if (seconds <= 0.0)
            throw ToolError(exitUsage, asTyped(f.triggerTimeout, o.triggerTimeout) + ": not a positive time");
        r.triggerTimeout = seconds;
    }
    return r;
}

// Takes the offset in the row's own unit, as the driver does. Both limits count as on screen: at
// 200us per division, -10 to +25 divisions allow -2 ms to +5 ms.
bool offsetOnScreen(double argument, int row) {
    const double t = argument * timebaseOffsetUnit(row);
    const double s = timebaseSeconds(row);
    return t >= instrument::offsetDivisionsBefore * s && t <= instrument::offsetDivisionsAfter * s;
}

// The driver's quick acquisition: it sets the channel (probe x1, offset 0), the timebase
// (with its fixed horizontal offset) and an automatic trigger itself; the labels come
// from the settings read back afterwards.
Acquisition quickAcquisition(Session& session, const AcquireOptions& o, const AcquireFlags& f) {
    const std::string sensitivity = given(f.sensitivity) ? o.sensitivity : quickSensitivity;
    const std::string timebase = given(f.timebase) ? o.timebase : quickTimebase;
    const std::string coupling = given(f.coupling) ? o.coupling : quickCoupling;
    const int sens = sensitivityRow(f.sensitivity, sensitivity);
    const int row = timebaseRow(f.timebase, timebase);
    const auto allowed = probeRowsFor(1);
    if (sens < allowed->firstRow || sens > allowed->lastRow) {
        throw ToolError(exitUsage, asTyped(f.sensitivity, sensitivity) +
                                       ": not available with probe x1 (the quick acquisition's); "
                                       "valid: " +
                                       sensitivityNames(allowed->firstRow, allowed->lastRow));
    }
    if (row > instrument::quickLastTimebase ||
        !offsetOnScreen(instrument::quickHorizontalOffset, row)) {
        std::vector<int> rows;
        for (int r = 0; r <= instrument::quickLastTimebase; ++r)
            if (offsetOnScreen(instrument::quickHorizontalOffset, r)) rows.push_back(r);
        throw ToolError(exitUsage, asTyped(f.timebase, timebase) +
                                       ": not with --quick, whose fixed horizontal offset lies "
                                       "off the screen there; valid with --quick: " +
                                       timebaseNames(rows));
    }
    const ViSession vi = session.vi();
    std::vector<Trace> traces;
    for (int ch : o.channels) {
        const std::string label = "CH" + std::to_string(ch);
        Progress progress("quick acquisition of " + label, session.quiet());
        Trace t = takeTrace(session, "reading " + label,
                            [&](ViReal64* volts, ViInt32* points, ViReal64* interval) {
                                return dvQV4200_example(vi, static_cast<ViInt16>(ch - 1),
                                                        static_cast<ViInt16>(row),
                                                        static_cast<ViInt16>(sens),
                                                        static_cast<ViInt16>(couplings.at(lowered(coupling))),
                                                        volts, points, 0, interval);
                            });
        progress.done();
        t.label = label;
        t.channel = ch;
        traces.push_back(std::move(t));
    }
    const acquire::InstrumentState state = acquire::readState(session, o.channels);
    Acquisition a;
    a.secondsPerDivision = state.secondsPerDivision();
    a.settings = {{"timebase", timebaseName(state.timebaseRow) + "/div"},
                  {"horizontal offset", typed(state.horizontalOffset, "s")},
                  {"trigger", acquire::triggerDescription(state.trigger)},
                  {"holdoff", typed(state.trigger.holdoff, "s")},
                  {"acquisition", "quick"}};
    for (Trace& t : traces) {
        const acquire::ChannelState& c = *state.channels[std::size_t(*t.channel - 1)];
        // The driver decodes the record: its sample interval says which timebase it was
        // acquired with.
        if (std::fabs(t.sampleInterval * acquire::samplesPerDivision - a.secondsPerDivision.value()) >
            1e-6 * a.secondsPerDivision.value()) {
            throw ToolError(exitInstrument,
                            t.label + ": the record was acquired at " +
                                engineering(t.sampleInterval * acquire::samplesPerDivision, "s") +
                                "/div, not at the " + timebaseName(state.timebaseRow) +
                                "/div the instrument is set to");
        }
        const double vpd = sensitivityFullScale(c.rangeRow) / instrument::screenDivisionsVertical;
        t.timeOrigin = state.horizontalOffset;
        t.voltsPerDivision = vpd;
        t.offset = c.offset;
        t.clipped = std::any_of(t.values.begin(), t.values.end(), [&](double v) {
            return std::fabs(v - c.offset) >= acquire::fullScaleDivisions * vpd * (1.0 - 1e-6);
        });
        if (state.trigger.source == *t.channel) t.triggerLevel = state.trigger.level;
        t.settings = {{"coupling", lowered(instrument::couplingKeywords[std::size_t(c.coupling)])},
                      {"probe", "x" + std::to_string(c.probe)},
                      {"range", sensitivityName(c.rangeRow)},
                      {"offset", typed(c.offset, "V")}};
    }
    a.traces = std::move(traces);
    a.acquiredAt = utcNow();
    a.freshness = "the driver's quick acquisition";
    return a;
}

void run(const GlobalOptions& global, AcquireOptions o, const AcquireFlags& f) {
    // -c 1 -c 1 acquires channel 1 once.
    std::vector<int> channels;
    for (int ch : o.channels)
        if (std::find(channels.begin(), channels.end(), ch) == channels.end())
            channels.push_back(ch);
    o.channels = channels;
    if (o.quick) {
        for (CLI::Option* option : f.notWithQuick) {
            if (given(option)) {
                throw ToolError(exitUsage,
                                optionAsTyped(option) + ": not with --quick, which sets it itself");
            }
        }
        if (o.defaults) throw ToolError(exitUsage, "--defaults: not with --quick, which sets its own");
    }
    const std::optional<acquire::Request> asked =
        o.quick ? std::nullopt : std::optional(request(o, f));
    checkOutputs(o.outputs);

    Session session(global);
    Acquisition a;
    if (o.quick) {
        a = quickAcquisition(session, o, f);
    } else {
        acquire::Acquirer acquirer(session);
        a = acquirer.acquire(*asked);
    }
    a.identity = session.identity();
    a.resource = session.resource();
    a.simulated = session.simulated();
    for (const Trace& t : a.traces) {
        if (t.clipped) {
            session.say("warning: " + t.label +
                        " reaches the record's full scale: the signal is clipped; choose a "
                        "larger range or another offset");
        }
    }
    deliver(session.quiet(), a, o.outputs);
}

}  // namespace

void addAcquireCommand(CLI::App& app, const GlobalOptions& global) {
    auto o = std::make_shared<AcquireOptions>();
    auto f = std::make_shared<AcquireFlags>();
    CLI::App* sub = app.add_subcommand(
        "acquire",
        "acquire traces; write CSV, JSON, NPY or HDF5 and plots; print a summary. Only the "
        "settings named here are changed; the rest stay as the instrument has them");
    sub->add_option("-c,--channel", o->channels, "channel 1-4; repeat for several")
        ->check(CLI::Range(1, 4))
        ->capture_default_str();
    sub->add_flag("--quick", o->quick,
                  "the driver's one-call quick acquisition per channel (probe x1, offset 0, "
                  "automatic trigger on the channel; 4V and 200us unless given)");
    sub->add_flag("--defaults", o->defaults,
                  "set every setting not named to the known setup: dc, probe x1, 4V, offset 0V, "
                  "200us, delay 0s, automatic rising trigger on the first channel at 0V, holdoff "
                  "40ns");
    f->coupling = sub->add_option("--coupling", o->coupling, "input coupling: ac, dc or gnd")
                      ->transform(namesOf("coupling"));
    f->probe = sub->add_option("--probe", o->probe, "probe factor: 1, 10, 100 or 1000")
                   ->check(CLI::IsMember({1, 10, 100, 1000}));
    f->sensitivity = sub->add_option("-s,--sensitivity", o->sensitivity,
                                     "full-screen range (8 divisions): 20mV 40mV 80mV 160mV "
                                     "400mV 800mV 1.6V 4V 8V 16V 40V 80V 160V 400V 800V 1.6kV "
                                     "4kV 8kV");
    f->offset = sub->add_option("--offset", o->offset, "vertical offset, e.g. 100mV");
    f->timebase = sub->add_option("-t,--timebase", o->timebase,
                                  "time per division, 1ns ... 200s (1-2-5 steps with 25ns, "
                                  "125ns, 250ns and 2.5us)");
    f->delay = sub->add_option("--delay", o->delay,
                               "horizontal offset: the time of the screen's left edge from the "
                               "trigger, -10 to +25 divisions, e.g. -1ms");
    f->triggerSource = sub->add_option("--trigger-source", o->triggerSource, "trigger channel 1-4")
                           ->check(CLI::Range(1, 4));
    f->slope = sub->add_option("--slope", o->slope, "trigger slope: rise or fall")
                   ->transform(namesOf("slope"));
    f->triggerMode =
        sub->add_option("--trigger-mode", o->triggerMode, "trigger arming: auto, normal or single")
            ->transform(namesOf("trigger-mode"));
    f->triggerLevel =
        sub->add_option("--trigger-level", o->triggerLevel, "trigger level, -800V to 800V");
    f->holdoff = sub->add_option("--holdoff", o->holdoff, "trigger holdoff, 40ns to 30s");
    f->triggerTimeout = sub->add_option(
        "--trigger-timeout", o->triggerTimeout,
        "how long to wait for an acquisition with these settings (default: three screen "
        "widths and the holdoff, at least 2s)");
    sub->add_option("-o,--output", o->outputs.data,
                    "write the traces to FILE.csv, .json, .npy or .h5; - for CSV on stdout");
    sub->add_option("--plot", o->outputs.plot, "draw the traces into FILE.png or FILE.svg");
    sub->add_flag("-f,--force", o->outputs.force, "replace existing output files");
    f->notWithQuick = {f->probe,   f->offset,       f->delay,   f->triggerSource,
                       f->slope,   f->triggerMode,  f->triggerLevel, f->holdoff,
                       f->triggerTimeout};
    sub->callback([&global, o, f] { run(global, *o, *f); });
}

}  // namespace qv4200
