// acquire: set up channels, timebase and trigger (or run the quick acquisition), take
// the traces into the acquisition model, and hand it to the outputs.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "commands.h"
#include "deliver.h"
#include "options.h"
#include "progress.h"
#include "rows.h"
#include "text.h"

namespace qv4200 {
namespace {

// The values as typed. Quantities stay text here, so that `plan` can parse them with their units
// and quote the user's own words in a message.
struct AcquireOptions {
    std::vector<int> channels{1};
    bool quick = false;
    std::string coupling = "dc";
    int probe = 1;
    std::string sensitivity = "4V";
    std::string offset = "0V";
    std::string timebase = "200us";
    std::string delay = "0s";
    int triggerSource = 0;  // 0: the first channel
    std::string slope = "rise";
    std::string triggerMode = "auto";
    std::string triggerLevel = "0V";
    std::string holdoff = "40ns";
    Outputs outputs;
};

// The options whose values are read after parsing, to name them in messages.
struct AcquireFlags {
    // These pointers belong to the CLI app, which must still exist when they are used.
    CLI::Option *sensitivity, *offset, *timebase, *delay, *triggerLevel, *holdoff, *probe;
    std::vector<CLI::Option*> notWithQuick;
};

// Keys are lower case, so the option's text must go through `lowered` first. The numbers are
// passed to the driver as they are.
const std::map<std::string, int> couplings{{"ac", 0}, {"dc", 1}, {"gnd", 2}};
const std::map<std::string, int> triggerModes{{"normal", 0}, {"auto", 1}, {"single", 2}};
const std::map<std::string, int> slopes{{"fall", 0}, {"rise", 1}};

// What the user asked for, checked against the instrument's tables before any traffic.
struct Plan {
    // A row index into the instrument's timebase table, not seconds; `sensitivity` is likewise a
    // row of the range table.
    int timebase = 0;
    int sensitivity = 0;
    double offset = 0.0;
    double horizontalOffset = 0.0;  // in the timebase row's unit, as the driver takes it
    double triggerLevel = 0.0;
    double holdoff = 0.0;
    int coupling = 1;
    int probe = 1;  // the quick acquisition's is 1
    // Counted from 1, as the user types it; the trigger call subtracts 1.
    int source = 1;
};

// The horizontal offset in seconds as the driver computes it from its argument.
double offsetSeconds(const Plan& p) {
    // Undoes the division by which `plan` turns the delay into the driver's argument.
    return p.horizontalOffset * timebaseOffsetUnit(p.timebase);
}

// Takes the offset in the row's own unit, as the driver does. Both limits count as on screen: at
// 200us per division, -10 to +25 divisions allow -2 ms to +5 ms.
bool offsetOnScreen(double argument, int row) {
    const double t = argument * timebaseOffsetUnit(row);
    const double s = timebaseSeconds(row);
    return t >= instrument::offsetDivisionsBefore * s && t <= instrument::offsetDivisionsAfter * s;
}

// Throws a usage error for the first value that does not fit. The timebase and the range come
// first, because the limits of the delay and of the vertical offset depend on them.
Plan plan(const AcquireOptions& o, const AcquireFlags& f) {
    Plan p;
    p.coupling = couplings.at(lowered(o.coupling));
    const double seconds = quantityOption(f.timebase, o.timebase, QuantityKind::Timebase);
    p.timebase = *timebaseRowFor(seconds).row;
    const double volts = quantityOption(f.sensitivity, o.sensitivity, QuantityKind::Range);
    p.sensitivity = *sensitivityRowFor(volts).row;
    p.probe = o.quick ? 1 : o.probe;
    // A probe factor allows one unbroken run of range rows, both ends included; the message lists
    // that run.
    const auto allowed = probeRowsFor(p.probe);
    if (p.sensitivity < allowed->firstRow || p.sensitivity > allowed->lastRow) {
        throw ToolError(
            exitUsage, asTyped(f.sensitivity, o.sensitivity) + ": not available with probe x" +
                           std::to_string(p.probe) + (o.quick ? " (the quick acquisition's)" : "") +
                           "; valid: " + sensitivityNames(allowed->firstRow, allowed->lastRow));
    }
    if (o.quick) {
        // The quick acquisition sets its own offset: -250 in the row's unit, which must lie
        // within the screen's -10 to +25 divisions.
        if (p.timebase > instrument::quickLastTimebase ||
            !offsetOnScreen(instrument::quickHorizontalOffset, p.timebase)) {
            // Runs the same test over the rows up to the quick limit, so that the message offers
            // only timebases that would be accepted.
            std::vector<int> rows;
            for (int row = 0; row <= instrument::quickLastTimebase; ++row)
                if (offsetOnScreen(instrument::quickHorizontalOffset, row)) rows.push_back(row);
            throw ToolError(exitUsage, asTyped(f.timebase, o.timebase) +
                                           ": not with --quick, whose fixed horizontal offset "
                                           "lies off the screen there; valid with --quick: " +
                                           timebaseNames(rows));
        }
        // Offset and trigger level keep their zero defaults. Returning here skips the options that
        // --quick rules out, which `run` has already refused if they were typed.
        p.horizontalOffset = instrument::quickHorizontalOffset;
        p.holdoff = instrument::minHoldoff;
        p.source = o.channels.front();
        return p;
    }
    p.offset = quantityOption(f.offset, o.offset, QuantityKind::Voltage);
    // The limit belongs to the chosen range, so the same offset may pass at one range and fail at
    // another.
    const double limit = sensitivityOffsetLimit(p.sensitivity);
    if (std::fabs(p.offset) > limit) {
        throw ToolError(exitUsage, asTyped(f.offset, o.offset) + ": beyond +-" +
                                       engineering(limit, "V") + " at the " +
                                       sensitivityName(p.sensitivity) + " range");
    }
    const double delay = quantityOption(f.delay, o.delay, QuantityKind::Time);
    // From seconds to the row's unit: with a unit of 1 us, a delay of -1 ms becomes -1000. The
    // screen check then works on the very number the driver will get.
    p.horizontalOffset = delay / timebaseOffsetUnit(p.timebase);
    if (!offsetOnScreen(p.horizontalOffset, p.timebase)) {
        const double s = timebaseSeconds(p.timebase);
        throw ToolError(exitUsage,
                        asTyped(f.delay, o.delay) + ": beyond " +
                            engineering(instrument::offsetDivisionsBefore * s, "s") + " to +" +
                            engineering(instrument::offsetDivisionsAfter * s, "s") +
                            " (-10 to +25 divisions) at " + timebaseName(p.timebase) + "/div");
    }
    p.triggerLevel = quantityOption(f.triggerLevel, o.triggerLevel, QuantityKind::Voltage);
    // A fixed span, both ends allowed, that does not vary with the range or the probe.
    if (p.triggerLevel < instrument::minTriggerLevel ||
        p.triggerLevel > instrument::maxTriggerLevel) {
        throw ToolError(exitUsage, asTyped(f.triggerLevel, o.triggerLevel) + ": beyond +-" +
                                       engineering(instrument::maxTriggerLevel, "V"));
    }
    p.holdoff = quantityOption(f.holdoff, o.holdoff, QuantityKind::Time);
    if (p.holdoff < instrument::minHoldoff || p.holdoff > instrument::maxHoldoff) {
        throw ToolError(exitUsage, asTyped(f.holdoff, o.holdoff) + ": outside " +
                                       engineering(instrument::minHoldoff, "s") + " to " +
                                       engineering(instrument::maxHoldoff, "s"));
    }
    // 0 means that no source was typed.
    p.source = o.triggerSource ? o.triggerSource : o.channels.front();
    return p;
}

// Works in a fixed order: settle the channels, refuse clashing options, plan, check the outputs,
// and only then open the session, so a mistyped value is reported before the instrument is
// touched. The options are taken by value because the channel list is rewritten.
void run(const GlobalOptions& global, AcquireOptions o, const AcquireFlags& f) {
    // -c 1 -c 1 acquires channel 1 once.
    std::vector<int> channels;
    // Keeps the order of first mention: -c 2 -c 1 -c 2 gives 2, 1. The first one matters, since it
    // is the default trigger source.
    for (int ch : o.channels)
        if (std::find(channels.begin(), channels.end(), ch) == channels.end())
            channels.push_back(ch);
    o.channels = channels;
    if (o.quick) {
        for (CLI::Option* option : f.notWithQuick) {
            // Asks whether the option was typed, not what it holds; otherwise the defaults would
            // clash with --quick too.
            if (given(option)) {
                throw ToolError(exitUsage,
                                optionAsTyped(option) + ": not with --quick, which sets it itself");
            }
        }
    }
    const Plan p = plan(o, f);
    checkOutputs(o.outputs);

    Session session(global);
    ViSession vi = session.vi();
    const auto row = static_cast<ViInt16>(p.timebase);
    const auto sens = static_cast<ViInt16>(p.sensitivity);
    // The quick acquisition's mode and slope are fixed. They are set here so that the recorded
    // settings describe what happens, not the defaults of options that were not used.
    const std::string mode = o.quick ? "auto" : lowered(o.triggerMode);
    const std::string slope = o.quick ? "rise" : lowered(o.slope);

    Acquisition a;
    a.identity = session.identity();
    a.resource = session.resource();
    a.simulated = session.simulated();
    a.secondsPerDivision = timebaseSeconds(p.timebase);
    a.settings = {{"timebase", timebaseName(p.timebase) + "/div"},
                  {"horizontal offset", typed(offsetSeconds(p), "s")},
                  {"trigger", "CH" + std::to_string(p.source) + " " + slope + " " +
                                  typed(p.triggerLevel, "V") + " " + mode},
                  {"holdoff", typed(p.holdoff, "s")}};
    if (o.quick) a.settings.emplace_back("acquisition", "quick");

    // Ties a driver status that rejects a parameter to the text the user typed for it. Parameters
    // count from 1 with `vi` as the first, so the sixth of the vertical setup is the range and the
    // seventh the offset.
    const ParameterNames names{{VI_ERROR_PARAMETER7, asTyped(f.offset, o.offset)},
                               {VI_ERROR_PARAMETER6, asTyped(f.sensitivity, o.sensitivity)}};
    if (!o.quick) {
        // The vertical setup takes the channel counted from 1, unlike the trigger and read calls,
        // which count from 0.
        for (int ch : o.channels) {
            session.check(
                dvQV4200_verticalSetup(vi, static_cast<ViInt16>(ch), VI_TRUE,
                                       static_cast<ViInt16>(p.coupling),
                                       static_cast<ViInt16>(p.probe), sens, p.offset, VI_TRUE),
                "setting up channel " + std::to_string(ch), names);
        }
        // The third parameter is the horizontal offset, so a refusal of it is reported with the
        // --delay text.
        session.check(dvQV4200_horizontalSetup(vi, row, p.horizontalOffset), "setting the timebase",
                      {{VI_ERROR_PARAMETER3, asTyped(f.delay, o.delay)}});
        // Comes after the channels and the timebase are set, and before the acquisition is
        // started.
        session.check(dvQV4200_setGeneralTrigger(vi, static_cast<ViInt16>(p.source - 1),
                                                 static_cast<ViBoolean>(slopes.at(slope)), 1, 0,
                                                 static_cast<ViInt16>(triggerModes.at(mode)),
                                                 p.triggerLevel, p.holdoff),
                      "setting the trigger",
                      {{VI_ERROR_PARAMETER6, asTyped(f.triggerLevel, o.triggerLevel)},
                       {VI_ERROR_INSTR_PARAMETER9, asTyped(f.holdoff, o.holdoff)}});
        // Started once for all channels, after every setup call has passed its check. In quick
        // mode this whole block is skipped, as the one call per channel below does the setup too.
        session.check(dvQV4200_runAcquisition(vi, VI_TRUE), "starting the acquisition");
    }
    for (int ch : o.channels) {
        // The read calls count channels from 0, while labels and the model count from 1.
        const auto c = static_cast<ViInt16>(ch - 1);
        const std::string label = "CH" + std::to_string(ch);
        Progress progress((o.quick ? "quick acquisition of " : "reading ") + label,
                          session.quiet());
        // The callable fills the buffers it is handed and returns the driver's status. It captures
        // by reference, so it must not be kept beyond this loop pass.
        Trace t = takeTrace(
            session, "reading " + label, [&](ViReal64* volts, ViInt32* points, ViReal64* interval) {
                // Normally this only reads what the single start above acquired. In quick mode
                // each channel is an acquisition of its own, so the traces of several channels are
                // not simultaneous.
                if (!o.quick) return dvQV4200_readChToArr(vi, c, volts, points, 0, interval);
                return dvQV4200_example(vi, c, row, sens, static_cast<ViInt16>(p.coupling), volts,
                                        points, 0, interval);
            });
        progress.done();
        t.label = label;
        t.channel = ch;
        // The same for each channel, since one timebase and one delay serve them all.
        t.timeOrigin = offsetSeconds(p);
        // The range covers the full screen height: 4 V over 8 divisions is 0.5 V per division.
        t.voltsPerDivision =
            sensitivityFullScale(p.sensitivity) / instrument::screenDivisionsVertical;
        t.offset = p.offset;
        // Normally only the source's trace carries the level. In quick mode the comparison is true
        // for each channel, because each one triggers on itself.
        if ((o.quick ? ch : p.source) == ch) t.triggerLevel = p.triggerLevel;
        t.settings = {{"coupling", lowered(o.coupling)},
                      {"probe", "x" + std::to_string(p.probe)},
                      {"range", sensitivityName(p.sensitivity)},
                      {"offset", typed(p.offset, "V")}};
        // Moves the trace away, so its fields must all be set before this.
        a.traces.push_back(std::move(t));
    }
    // Taken after the last trace has been read: one time for the whole acquisition, not one per
    // channel.
    a.acquiredAt = utcNow();
    deliver(session, a, o.outputs);
}

}  // namespace

// Only registers the options; nothing is acquired until the callback runs. The option values live
// in shared pointers because the parser fills them after this function has returned. `global` is
// kept by reference and must outlive the app's parsing.
void addAcquireCommand(CLI::App& app, const GlobalOptions& global) {
    auto o = std::make_shared<AcquireOptions>();
    auto f = std::make_shared<AcquireFlags>();
    CLI::App* sub = app.add_subcommand(
        "acquire", "acquire traces; write CSV, JSON, NPY or HDF5 and plots; print a summary");
    sub->add_option("-c,--channel", o->channels, "channel 1-4; repeat for several")
        ->check(CLI::Range(1, 4))
        ->capture_default_str();
    sub->add_flag("--quick", o->quick,
                  "the driver's one-call quick acquisition per channel (probe x1, offset 0, "
                  "automatic trigger on the channel)");
    // The check ignores case but does not rewrite the value, so "DC" stays as typed and is lowered
    // where it is used.
    sub->add_option("--coupling", o->coupling, "input coupling: ac, dc or gnd")
        ->check(CLI::IsMember({"ac", "dc", "gnd"}, CLI::ignore_case))
        ->capture_default_str();
    f->probe = sub->add_option("--probe", o->probe, "probe factor: 1, 10, 100 or 1000")
                   ->check(CLI::IsMember({1, 10, 100, 1000}))
                   ->capture_default_str();
    // No check is attached to the quantities: `plan` parses them, where the limits that depend on
    // other options are known.
    f->sensitivity =
        sub->add_option("-s,--sensitivity", o->sensitivity,
                        "full-screen range (8 divisions): 20mV 40mV 80mV 160mV "
                        "400mV 800mV 1.6V 4V 8V 16V 40V 80V 160V 400V 800V 1.6kV 4kV 8kV")
            ->capture_default_str();
    f->offset = sub->add_option("--offset", o->offset, "vertical offset, e.g. 100mV")
                    ->capture_default_str();
    f->timebase = sub->add_option("-t,--timebase", o->timebase,
                                  "time per division, 1ns ... 200s (1-2-5 steps with 25ns, "
                                  "125ns, 250ns and 2.5us)")
                      ->capture_default_str();
    f->delay = sub->add_option("--delay", o->delay,
                               "horizontal offset: the time of the screen's left edge from the "
                               "trigger, -10 to +25 divisions, e.g. -1ms")
                   ->capture_default_str();
    // No default is shown, because the stored 0 lies outside 1 to 4 and only means "the first
    // channel". The range check applies to typed values.
    CLI::Option* source = sub->add_option("--trigger-source", o->triggerSource,
                                          "trigger channel 1-4 (default: the first channel)")
                              ->check(CLI::Range(1, 4));
    CLI::Option* slope = sub->add_option("--slope", o->slope, "trigger slope: rise or fall")
                             ->check(CLI::IsMember({"rise", "fall"}, CLI::ignore_case))
                             ->capture_default_str();
    CLI::Option* mode =
        sub->add_option("--trigger-mode", o->triggerMode, "trigger arming: auto, normal or single")
            ->check(CLI::IsMember({"auto", "normal", "single"}, CLI::ignore_case))
            ->capture_default_str();
    f->triggerLevel =
        sub->add_option("--trigger-level", o->triggerLevel, "trigger level, -800V to 800V")
            ->capture_default_str();
    f->holdoff = sub->add_option("--holdoff", o->holdoff, "trigger holdoff, 40ns to 30s")
                     ->capture_default_str();
    sub->add_option("-o,--output", o->outputs.data,
                    "write the traces to FILE.csv, .json, .npy or .h5; - for CSV on stdout");
    sub->add_option("--plot", o->outputs.plot, "draw the traces into FILE.png or FILE.svg");
    sub->add_flag("-f,--force", o->outputs.force, "replace existing output files");
    // Channel, coupling, range and timebase are absent because the quick call takes them as
    // arguments. An option added for something that call fixes itself belongs in this list.
    f->notWithQuick = {f->probe, f->offset, f->delay,        source,
                       slope,    mode,      f->triggerLevel, f->holdoff};
    // Captures copies of both pointers, which keeps the options alive as long as the command.
    // `run` gets its own copy of the values.
    sub->callback([&global, o, f] { run(global, *o, *f); });
}

}  // namespace qv4200
