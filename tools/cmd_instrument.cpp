// info, measure and meter: the instrument's identity and state, its automatic
// measurements, its multimeter.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "instrument_tables.h"
#include "options.h"
#include "rows.h"
#include "text.h"

namespace qv4200 {
namespace {

// ---- info ---------------------------------------------------------------------
void runInfo(const GlobalOptions& global, bool selfTest) {
    Session session(global);
    std::printf("resource:    %s\n", printable(session.resource()).c_str());
    std::printf("instrument:  %s\n", session.identity().c_str());
    std::printf("driver:      %s\n", DVQV4200_REVISION);
    if (session.simulated()) std::printf("simulated:   yes (the bundled simulator, --sim)\n");
    if (selfTest) {
        // The status tells whether the call worked; the self-test's own result is a separate
        // number that is printed and not turned into an error. The message starts as an empty
        // string, so it can be printed even if nothing is written to it.
        ViInt16 result = 0;
        ViChar message[DVQV4200_SELF_TEST_MESSAGE_SIZE] = "";
        session.check(dvQV4200_selfTest(session.vi(), &result, message), "self-test");
        std::printf("self-test:   %d (%s)\n", result, printable(withoutLineEnd(message)).c_str());
    }
    // The error queue, up to its end ("0,...") or twenty entries.
    for (int i = 0; i < 20; ++i) {
        // Both variables are reset on each pass, so no text is carried over from the entry before.
        // The line is printed before the test for 0, so the end marker is shown too: with two
        // errors waiting, three lines appear. If twenty entries are all non-zero, the loop stops
        // without that marker.
        ViInt32 code = 0;
        ViChar text[DVQV4200_ERROR_TEXT_SIZE] = "";
        session.check(dvQV4200_errorQuery(session.vi(), &code, text), "error query");
        std::printf("error queue: %d,%s\n", static_cast<int>(code),
                    printable(withoutLineEnd(text)).c_str());
        if (code == 0) break;
    }
}

// ---- measure ------------------------------------------------------------------
// The tool's names, in the instrument's order of measurements.
constexpr std::array<const char*, instrument::measurementRows.size()> measurementNames{
    "min",
    "max",
    "ptp",
    "low",
    "high",
    "ampl",
    "ac",
    "volt",
    "rise-overshoot",
    "fall-overshoot",
    "rise-time",
    "fall-time",
    "pos-width",
    "neg-width",
    "period",
    "freq",
    "duty",
    "pulse-count",
    "phase"};

// channel and second count from 1, as the user types them, and are shifted to 0-based numbers only
// in the driver call.
struct MeasureOptions {
    int channel = 1;
    std::string what = "all";
    int second = 2;
    std::string format = "table";
};

// A value as a table shows it: engineering prefixes for V, s and Hz; per cent, degrees
// and counts as plain numbers; the instrument's no-value as n/a.
std::pair<std::string, std::string> tableCell(double value, const std::string& unit) {
    // This test must come first, since the no-value is itself a number and would otherwise be
    // formatted like a reading.
    if (isNoValue(value)) return {"n/a", ""};
    if (unit == "V" || unit == "s" || unit == "Hz") {
        const std::string text = engineering(value, unit, 5);
        // The text is split at its first space to put number and unit in separate columns: "12.5
        // mV" becomes "12.5" and "mV". This relies on engineering() putting a space between the
        // two.
        const auto space = text.find(' ');
        return {text.substr(0, space), text.substr(space + 1)};
    }
    char number[64];
    // An empty unit marks a count, printed without decimals, so 3.0 shows as 3. Other units get
    // four significant digits, so 49.987 with a per cent unit shows as 49.99.
    std::snprintf(number, sizeof number, unit.empty() ? "%.0f" : "%.4g", value);
    return {number, unit};
}

// Turns the requested name into row numbers, reads each row from the instrument and prints it in
// the chosen format. CSV and table rows go out as they are read; JSON is collected and printed as
// one document at the end.
void runMeasure(const GlobalOptions& global, const MeasureOptions& o) {
    std::vector<std::size_t> rows;
    // The position in measurementNames is also the driver's measurement number and the index into
    // measurementRows: min is 0, freq is 15, phase is 18. The option check admits only these names
    // or all, so rows holds either one entry or the full list.
    for (std::size_t i = 0; i < measurementNames.size(); ++i) {
        if (o.what == "all" || o.what == measurementNames[i]) rows.push_back(i);
    }
    Session session(global);
    nlohmann::json measurements = nlohmann::json::object();
    // The note on simulation goes out before the heading as a # line, so a CSV reader has to skip
    // lines starting with #. JSON carries the same fact in a field, and the table gets it as a
    // message after the rows.
    if (o.format == "csv") {
        if (session.simulated()) std::printf("# simulated: yes\n");
        std::printf("measurement,value,unit\n");
    }
    for (std::size_t i : rows) {
        ViReal64 value = 0.0;
        // The second trace is passed with every measurement, though its option describes it as
        // belonging to phase. Both traces are shifted down by one, so the defaults 1 and 2 are
        // sent as 0 and 1.
        session.check(dvQV4200_readMeasurement(session.vi(), static_cast<ViInt16>(i),
                                               static_cast<ViInt16>(o.channel - 1), &value,
                                               static_cast<ViInt16>(o.second - 1)),
                      std::string("measuring ") + measurementNames[i]);
        const std::string unit = instrument::measurementRows[i].unit;
        const char* name = measurementNames[i];
        if (o.format == "csv") {
            std::printf("%s,", name);
            // A missing value leaves the field empty but keeps both commas, as in "freq,,Hz", so
            // each row still has three columns. In JSON the same case is null.
            if (!isNoValue(value)) std::printf("%.9g", value);
            std::printf(",%s\n", unit.c_str());
        } else if (o.format == "json") {
            measurements[name] = {
                {"value", isNoValue(value) ? nlohmann::json() : nlohmann::json(value)},
                {"unit", unit}};
        } else {
            const auto [number, shownUnit] = tableCell(value, unit);
            std::printf("%-15s %10s %s\n", name, number.c_str(), shownUnit.c_str());
        }
        // Flushing after each row makes results visible at once even when the output is a pipe,
        // where stdout would otherwise hold them back.
        std::fflush(stdout);
    }
    if (o.format == "json") {
        const nlohmann::json document{{"channel", o.channel},
                                      {"simulated", session.simulated()},
                                      {"measurements", measurements}};
        std::printf("%s\n", document.dump().c_str());
    } else if (o.format == "table" && session.simulated()) {
        session.say("(simulated: the bundled simulator, --sim)");
    }
}

// ---- meter --------------------------------------------------------------------
struct MeterFunction {
    // One row per multimeter function. kind tells how to read the text of --range and matters only
    // where ranges isn't empty. ranges is a view that owns nothing, so the tables behind it must
    // last as long as the program uses them.
    const char* name;
    const char* unit;
    QuantityKind kind;
    std::span<const instrument::MeterRange> ranges;  // empty: no fixed range
};
// The order is significant: the index is sent to the driver as the function number, volt 0 up to
// pt100 5, and runMeter also picks the range parameter by it. The names must match the list
// accepted by --function.
const std::array<MeterFunction, 6> meterFunctions{{
    {"volt", "V", QuantityKind::Voltage, instrument::voltRanges},
    {"res", "Ohm", QuantityKind::Resistance, instrument::ohmRanges},
    {"cont", "Ohm", QuantityKind::Resistance, {}},
    {"capa", "F", QuantityKind::Capacitance, instrument::capaRanges},
    {"diod", "V", QuantityKind::Voltage, {}},
    {"pt100", "degC", QuantityKind::Voltage, {}},
}};

// range and interval stay as text until runMeter parses them. The two pointers refer to options
// owned by the CLI11 app and let error messages quote the option as typed; addMeterCommand must
// set them before the callback runs.
struct MeterOptions {
    int input = 1;
    std::string function = "volt";
    std::string coupling = "dc";
    std::string range = "auto";
    int count = 1;
    std::string interval = "0.5s";
    CLI::Option* rangeOption = nullptr;
    CLI::Option* intervalOption = nullptr;
};

void runMeter(const GlobalOptions& global, const MeterOptions& o) {
    // The search has no end test. It relies on the IsMember check of --function, which admits only
    // names in the table; a name added there but not here would run past the end.
    std::size_t function = 0;
    while (meterFunctions[function].name != o.function) ++function;
    const MeterFunction& f = meterFunctions[function];
    // The option check ignores case but leaves the text as typed, so DC can arrive here. Without
    // lowering it, couplings.at() would find no such key and throw.
    const std::string coupling = lowered(o.coupling);
    const std::map<std::string, int> couplings{{"ac", 0}, {"dc", 1}, {"acdc", 2}};
    const bool autoRange = o.range == "auto";
    // Each range parameter is checked by the driver whatever the function: row 0 for those
    // not used.
    std::array<int, 3> rangeRows{0, 0, 0};
    if (!autoRange) {
        if (f.ranges.empty()) {
            throw ToolError(exitUsage, asTyped(o.rangeOption, o.range) + ": the " + f.name +
                                           " function has no fixed range");
        }
        refuseRowNumber(o.rangeOption, o.range, static_cast<int>(f.ranges.size()));
        const double value = quantityOption(o.rangeOption, o.range, f.kind);
        // The choice holds either a row of the function's table or an error text, so the row is
        // read only after the test below.
        const RowChoice choice = meterRangeFor(f.ranges, value, unitOf(f.kind));
        if (!choice.row)
            throw ToolError(exitUsage, asTyped(o.rangeOption, o.range) + ": " + choice.error);
        // The driver takes one range parameter each for volt, res and capa. Only these three have
        // tables, so the last case always means capa, whose function number 3 maps to slot 2. For
        // res with row 2 the array becomes 0, 2, 0.
        rangeRows[function == 0 ? 0 : function == 1 ? 1 : 2] = *choice.row;
    }
    // The interval is parsed and checked even for a single reading, and before the session opens,
    // so a bad value never leaves the multimeter half way through a run. 0 is allowed and means no
    // pause.
    const double interval = quantityOption(o.intervalOption, o.interval, QuantityKind::Time);
    if (interval < 0)
        throw ToolError(exitUsage, asTyped(o.intervalOption, o.interval) + ": below 0");
    Session session(global);
    // The input number is passed as typed, 1 to 4, unlike the trace numbers in measure. With
    // automatic ranging the three rows are all 0.
    session.check(dvQV4200_Meterconfig(
                      session.vi(), static_cast<ViInt16>(o.input), static_cast<ViInt16>(function),
                      static_cast<ViInt16>(couplings.at(coupling)), autoRange ? VI_TRUE : VI_FALSE,
                      static_cast<ViInt16>(rangeRows[0]), static_cast<ViInt16>(rangeRows[1]),
                      static_cast<ViInt16>(rangeRows[2])),
                  "configuring the multimeter");
    if (session.simulated()) session.say("(simulated: the bundled simulator, --sim)");
    for (int i = 0; i < o.count; ++i) {
        // The pause comes before each reading except the first, so three readings at 0.5s wait
        // twice, 1 second in total. The time a reading takes comes on top: the interval is a gap
        // between readings, not a fixed period.
        if (i > 0) std::this_thread::sleep_for(std::chrono::duration<double>(interval));
        ViReal64 reading = 0.0;
        session.check(dvQV4200_readMeterMeas(session.vi(), static_cast<ViInt16>(o.input), &reading),
                      "reading the multimeter");
        // A reading without a value is printed as such and the loop goes on, so the output has one
        // line per reading asked for.
        if (isNoValue(reading)) {
            std::printf("n/a (overload or no reading)\n");
        } else {
            std::printf("%.9g %s\n", reading, f.unit);
        }
        std::fflush(stdout);
    }
}

}  // namespace

void addInfoCommand(CLI::App& app, const GlobalOptions& global) {
    // The flag lives on the heap because CLI11 writes to it during parsing, after this function
    // has returned; the callback's copy of the pointer keeps it alive.
    auto selfTest = std::make_shared<bool>(false);
    CLI::App* sub =
        app.add_subcommand("info", "identification, driver revision, self-test, error queue");
    sub->add_flag("--self-test", *selfTest, "also run the instrument's self-test (takes a while)");
    sub->callback([&global, selfTest] { runInfo(global, *selfTest); });
}

void addMeasureCommand(CLI::App& app, const GlobalOptions& global) {
    auto o = std::make_shared<MeasureOptions>();
    // The accepted names are built from measurementNames, so the option check and the lookup in
    // runMeasure can't drift apart.
    std::vector<std::string> names{"all"};
    for (const char* name : measurementNames) names.emplace_back(name);
    CLI::App* sub = app.add_subcommand("measure", "automatic measurements on a trace");
    sub->add_option("what", o->what, "a measurement or all")
        ->check(CLI::IsMember(names))
        ->capture_default_str();
    sub->add_option("-c,--channel", o->channel, "trace 1-4")
        ->check(CLI::Range(1, 4))
        ->capture_default_str();
    sub->add_option("--second", o->second, "second trace of the phase measurement")
        ->check(CLI::Range(1, 4))
        ->capture_default_str();
    sub->add_option("--format", o->format, "output format: table, csv or json")
        ->check(CLI::IsMember({"table", "csv", "json"}))
        ->capture_default_str();
    sub->callback([&global, o] { runMeasure(global, *o); });
}

void addMeterCommand(CLI::App& app, const GlobalOptions& global) {
    auto o = std::make_shared<MeterOptions>();
    CLI::App* sub =
        app.add_subcommand("meter", "configure the multimeter and print readings in base units");
    sub->add_option("-i,--input", o->input, "input 1-4")
        ->check(CLI::Range(1, 4))
        ->capture_default_str();
    sub->add_option("-f,--function", o->function, "measurement function")
        ->check(CLI::IsMember({"volt", "res", "cont", "capa", "diod", "pt100"}))
        ->capture_default_str();
    sub->add_option("--coupling", o->coupling, "input coupling: ac, dc or acdc")
        ->check(CLI::IsMember({"ac", "dc", "acdc"}, CLI::ignore_case))
        ->capture_default_str();
    // The range gets no check here because the valid values depend on the function, which may come
    // later on the command line. runMeter checks it once all options are known.
    o->rangeOption = sub->add_option("--range", o->range,
                                     "auto, or a fixed range: volt 400mV 4V 40V 400V 800V; res "
                                     "80Ohm ... 32MOhm; capa 5nF ... 5mF")
                         ->capture_default_str();
    sub->add_option("-n,--count", o->count, "number of readings")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    o->intervalOption =
        sub->add_option("--interval", o->interval, "time between readings")->capture_default_str();
    sub->callback([&global, o] { runMeter(global, *o); });
}

}  // namespace qv4200
