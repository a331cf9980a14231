// acquire: set up channels, timebase and trigger (or run the quick acquisition), take
// the traces, and write them as CSV, a plot and a summary.
#include <fstream>
#include <map>
#include <memory>

#include "commands.h"
#include "output.h"
#include "plot.h"
#include "scales.h"
#include "trace.h"

namespace qv4200 {
namespace {

struct AcquireOptions {
    std::vector<int> channels{1};
    bool quick = false;
    std::string coupling = "dc";
    int probe = 1;
    std::string sensitivity = "4V";
    double offset = 0.0;
    std::string timebase = "200us";
    double delay = 0.0;
    int triggerSource = 0;  // 0: the first channel
    std::string slope = "rise";
    std::string triggerMode = "auto";
    double triggerLevel = 0.0;
    double holdoff = 4e-8;
    std::string csv;
    std::string plot;
};

const std::map<std::string, int> couplings{{"ac", 0}, {"dc", 1}, {"gnd", 2}};
const std::map<std::string, int> triggerModes{{"normal", 0}, {"auto", 1}, {"single", 2}};
const std::map<std::string, int> slopes{{"fall", 0}, {"rise", 1}};

void run(const GlobalOptions& global, const AcquireOptions& o) {
    const auto tb = timebaseRow(o.timebase);
    if (!tb)
        throw ToolError(exitUsage,
                        "unknown timebase " + o.timebase + " (e.g. 200us, 1ms, or a row 0-34)");
    const auto sens = sensitivityRow(o.sensitivity);
    if (!sens)
        throw ToolError(
            exitUsage, "unknown sensitivity " + o.sensitivity + " (e.g. 800mV, 4V, or a row 0-17)");
    const int coupling = couplings.at(o.coupling);
    const double voltsPerDivision = sensitivityVoltsPeakToPeak(*sens) / 8.0;

    Session session(global);
    ViSession vi = session.vi();
    std::vector<Trace> traces;
    if (o.quick) {
        for (int ch : o.channels) {
            const auto c = static_cast<ViInt16>(ch - 1);
            Trace t = takeTrace(session, "quick acquisition on channel " + std::to_string(ch), ch,
                                [&](ViReal64* volts, ViInt32* points, ViReal64* interval) {
                                    return dvQV4200_example(vi, c, static_cast<ViInt16>(*tb),
                                                            static_cast<ViInt16>(*sens),
                                                            static_cast<ViInt16>(coupling), volts,
                                                            points, 0, interval);
                                });
            t.voltsPerDivision = voltsPerDivision;
            traces.push_back(std::move(t));
        }
    } else {
        for (int ch : o.channels) {
            session.check(dvQV4200_verticalSetup(vi, static_cast<ViInt16>(ch), VI_TRUE,
                                                 static_cast<ViInt16>(coupling),
                                                 static_cast<ViInt16>(o.probe),
                                                 static_cast<ViInt16>(*sens), o.offset, VI_TRUE),
                          "setting up channel " + std::to_string(ch));
        }
        session.check(dvQV4200_horizontalSetup(vi, static_cast<ViInt16>(*tb),
                                               o.delay / timebaseOffsetUnit(*tb)),
                      "setting the timebase");
        const int source = o.triggerSource ? o.triggerSource : o.channels.front();
        session.check(
            dvQV4200_setGeneralTrigger(
                vi, static_cast<ViInt16>(source - 1), static_cast<ViBoolean>(slopes.at(o.slope)), 1,
                0, static_cast<ViInt16>(triggerModes.at(o.triggerMode)), o.triggerLevel, o.holdoff),
            "setting the trigger");
        session.check(dvQV4200_runAcquisition(vi, VI_TRUE), "starting the acquisition");
        for (int ch : o.channels) {
            const auto c = static_cast<ViInt16>(ch - 1);
            Trace t = takeTrace(session, "reading channel " + std::to_string(ch), ch,
                                [&](ViReal64* volts, ViInt32* points, ViReal64* interval) {
                                    return dvQV4200_readChToArr(vi, c, volts, points, 0, interval);
                                });
            t.voltsPerDivision = voltsPerDivision;
            traces.push_back(std::move(t));
        }
    }

    if (!o.csv.empty()) {
        writeCsvFile(o.csv, traces);
        say(session, "CSV written to " + o.csv);
    }
    if (!o.plot.empty()) {
        PlotOptions p;
        p.title = "QV4200  " + engineering(timebaseSecondsPerDivision(*tb), "s/div", 3) + "  " +
                  engineering(voltsPerDivision, "V/div", 3) + "  " + o.coupling + "  probe x" +
                  std::to_string(o.probe);
        p.secondsPerDivision = timebaseSecondsPerDivision(*tb);
        if (const std::string error = plotTraces(o.plot, traces, p); !error.empty()) {
            throw ToolError(exitUsage, error);
        }
        say(session, "plot written to " + o.plot);
    }
    printSummaries(session, traces);
}

}  // namespace

void addAcquireCommand(CLI::App& app, const GlobalOptions& global) {
    auto o = std::make_shared<AcquireOptions>();
    CLI::App* sub =
        app.add_subcommand("acquire", "acquire traces, write CSV and plots, print a summary");
    sub->add_option("-c,--channel", o->channels, "channel 1-4; repeat for several")
        ->check(CLI::Range(1, 4))
        ->capture_default_str();
    sub->add_flag("--quick", o->quick, "use the driver's one-call quick acquisition (per channel)");
    sub->add_option("--coupling", o->coupling, "input coupling")
        ->check(CLI::IsMember({"ac", "dc", "gnd"}))
        ->capture_default_str();
    sub->add_option("--probe", o->probe, "probe factor")
        ->check(CLI::IsMember({1, 10, 100, 1000}))
        ->capture_default_str();
    sub->add_option("-s,--sensitivity", o->sensitivity,
                    "full-screen range (20mV ... 8kV) or row 0-17")
        ->capture_default_str();
    sub->add_option("--offset", o->offset, "vertical offset in volts")->capture_default_str();
    sub->add_option("-t,--timebase", o->timebase, "time per division (1ns ... 200s) or row 0-34")
        ->capture_default_str();
    sub->add_option("--delay", o->delay, "horizontal offset in seconds (not with --quick)")
        ->capture_default_str();
    sub->add_option("--trigger-source", o->triggerSource,
                    "trigger channel 1-4 (default: the first channel)")
        ->check(CLI::Range(1, 4));
    sub->add_option("--slope", o->slope, "trigger slope")
        ->check(CLI::IsMember({"rise", "fall"}))
        ->capture_default_str();
    sub->add_option("--trigger-mode", o->triggerMode, "trigger arming mode")
        ->check(CLI::IsMember({"auto", "normal", "single"}))
        ->capture_default_str();
    sub->add_option("--trigger-level", o->triggerLevel, "trigger level in volts")
        ->capture_default_str();
    sub->add_option("--holdoff", o->holdoff, "trigger holdoff in seconds")->capture_default_str();
    sub->add_option("-o,--output", o->csv, "write the traces as CSV (time in s, volts)");
    sub->add_option("--plot", o->plot, "draw the traces into FILE.png or FILE.svg");
    sub->callback([&global, o] { run(global, *o); });
}

}  // namespace qv4200
