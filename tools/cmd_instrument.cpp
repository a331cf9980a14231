// info, measure and meter: the instrument's identity and state, its automatic
// measurements, its multimeter.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <map>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "dvQV4200/instrument_tables.h"
#include "options.h"
#include "output_file.h"
#include "rows.h"
#include "signals.h"
#include "text.h"
#include "vocabulary.h"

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
// The tool's names of the measurements, in the instrument's order.
const std::vector<std::string>& measurementNames() {
    static const std::vector<std::string> names = toolNames("measurement");
    return names;
}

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
    if (isNoValue(value)) return {"n/a", ""};
    if (unit == "V" || unit == "s" || unit == "Hz") {
        const std::string text = engineering(value, unit, 5);
        const auto space = text.find(' ');
        return {text.substr(0, space), text.substr(space + 1)};
    }
    char number[64];
    // The buffer holds the longest text this format makes.
    (void)std::snprintf(number, sizeof number, unit.empty() ? "%.0f" : "%.4g", value);
    return {number, unit};
}

void runMeasure(const GlobalOptions& global, const MeasureOptions& o) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < measurementNames().size(); ++i) {
        if (o.what == "all" || o.what == measurementNames()[i]) rows.push_back(i);
    }
    Session session(global);
    nlohmann::json measurements = nlohmann::json::object();
    if (o.format == "csv") {
        if (session.simulated()) std::printf("# simulated: yes\n");
        std::printf("measurement,value,unit\n");
    }
    for (std::size_t i : rows) {
        ViReal64 value = 0.0;
        session.check(dvQV4200_readMeasurement(session.vi(), static_cast<ViInt16>(i),
                                               static_cast<ViInt16>(o.channel - 1), &value,
                                               static_cast<ViInt16>(o.second - 1)),
                      "measuring " + measurementNames()[i]);
        const std::string unit = instrument::measurementRows[i].unit;
        const char* name = measurementNames()[i].c_str();
        if (o.format == "csv") {
            std::printf("%s,", name);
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
        // Only shows what is on stdout so far; its errors are reported when the tool exits.
        (void)std::fflush(stdout);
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

struct MeterOptions {
    int input = 1;
    std::string function = "volt";
    std::string coupling = "dc";
    std::string range = "auto";
    int count = 1;
    std::string interval = "0.5s";
    std::string output;  // a log: FILE.csv, FILE.json, or - for CSV on stdout
    bool force = false;
    CLI::Option* rangeOption = nullptr;
    CLI::Option* intervalOption = nullptr;
    CLI::Option* countOption = nullptr;
};

// "2027-01-04T14:05:03.250Z": when a reading was taken, to the millisecond.
std::string utcTime(std::chrono::system_clock::time_point t) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // The buffer holds the longest text this format makes.
    (void)std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

// A log of readings, each with the time it was taken: CSV (comment lines, then
// time_utc,elapsed_s,value,unit) or one JSON document at the end.
class MeterLog {
public:
    MeterLog(const MeterOptions& o, Session& session, const char* unit)
        : file_(o.output, o.force), json_(endsWithIgnoringCase(o.output, ".json")), unit_(unit) {
        header_ = {{"instrument", session.identity()},
                   {"resource", session.resource()},
                   {"simulated", session.simulated()},
                   {"input", o.input},
                   {"function", o.function},
                   {"coupling", o.coupling},
                   {"range", o.range},
                   {"unit", unit}};
        if (!json_) {
            FILE* out = file_.stream();
            // A failed write stays on the stream's error flag; committing the file reports it.
            (void)std::fprintf(out, "# qv4200 multimeter readings\n");
            for (const auto& [key, value] : header_.items()) {
                (void)std::fprintf(out, "# %s: %s\n", key.c_str(),
                                   value.is_string()    ? value.get<std::string>().c_str()
                                   : value.is_boolean() ? (value.get<bool>() ? "yes" : "no")
                                                        : value.dump().c_str());
            }
            (void)std::fprintf(out, "time_utc,elapsed_s,value,unit\n");
        }
    }
    void add(std::chrono::system_clock::time_point at, double elapsed, double value) {
        const bool none = isNoValue(value);
        if (json_) {
            readings_.push_back({{"time_utc", utcTime(at)},
                                 {"elapsed_s", elapsed},
                                 {"value", none ? nlohmann::json() : nlohmann::json(value)}});
            return;
        }
        // A failed write stays on the stream's error flag; committing the file reports it.
        (void)std::fprintf(file_.stream(), "%s,%.6f,", utcTime(at).c_str(), elapsed);
        if (!none) (void)std::fprintf(file_.stream(), "%.9g", value);
        (void)std::fprintf(file_.stream(), ",%s\n", unit_);
        (void)std::fflush(file_.stream());
        if (file_.stream() == stdout) checkStandardOutput();
    }
    void finish() {
        if (json_) {
            nlohmann::json document = header_;
            document["readings"] = readings_;
            // A failed write stays on the stream's error flag; committing the file reports it.
            (void)std::fprintf(file_.stream(), "%s\n", document.dump().c_str());
        }
        file_.commit();
    }

private:
    OutputFile file_;
    bool json_;
    const char* unit_;
    nlohmann::json header_;
    nlohmann::json readings_ = nlohmann::json::array();
};

void runMeter(const GlobalOptions& global, const MeterOptions& o) {
    const auto function = static_cast<std::size_t>(*vocabularyCode("meter-function", o.function));
    const MeterFunction& f = meterFunctions.at(function);
    const int coupling = *vocabularyCode("meter-coupling", o.coupling);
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
        const RowChoice choice = meterRangeFor(f.ranges, value, unitOf(f.kind));
        if (!choice.row)
            throw ToolError(exitUsage, asTyped(o.rangeOption, o.range) + ": " + choice.error);
        rangeRows[function == 0 ? 0 : function == 1 ? 1 : 2] = *choice.row;
    }
    const double interval = quantityOption(o.intervalOption, o.interval, QuantityKind::Time);
    if (interval < 0)
        throw ToolError(exitUsage, asTyped(o.intervalOption, o.interval) + ": below 0");
    if (o.count < 1) {
        throw ToolError(exitUsage, asTyped(o.countOption, std::to_string(o.count)) +
                                       ": give 1 or more readings");
    }
    if (!o.output.empty() && o.output != "-" && !isStream(o.output)) {
        if (!endsWithIgnoringCase(o.output, ".csv") && !endsWithIgnoringCase(o.output, ".json")) {
            throw ToolError(exitUsage, "-o " + o.output +
                                           ": give a file ending in .csv or .json, or - for CSV "
                                           "on standard output");
        }
        refuseExisting(o.output, o.force);
    }
    Session session(global);
    session.check(dvQV4200_Meterconfig(
                      session.vi(), static_cast<ViInt16>(o.input), static_cast<ViInt16>(function),
                      static_cast<ViInt16>(coupling), autoRange ? VI_TRUE : VI_FALSE,
                      static_cast<ViInt16>(rangeRows[0]), static_cast<ViInt16>(rangeRows[1]),
                      static_cast<ViInt16>(rangeRows[2])),
                  "configuring the multimeter");
    if (session.simulated()) session.say("(simulated: the bundled simulator, --sim)");
    std::optional<MeterLog> log;
    if (!o.output.empty()) log.emplace(o, session, f.unit);
    // Readings are taken on a fixed grid from the first, so that a long log keeps its
    // pace however long each reading takes.
    const auto start = std::chrono::steady_clock::now();
    const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(interval));
    for (int i = 0; i < o.count; ++i) {
        if (i > 0) std::this_thread::sleep_until(start + i * step);
        ViReal64 reading = 0.0;
        session.check(dvQV4200_readMeterMeas(session.vi(), static_cast<ViInt16>(o.input), &reading),
                      "reading the multimeter");
        const auto at = std::chrono::system_clock::now();
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (log) {
            log->add(at, elapsed, reading);
            continue;
        }
        if (isNoValue(reading)) {
            std::printf("n/a (overload or no reading)\n");
        } else {
            std::printf("%.9g %s\n", reading, f.unit);
        }
        checkStandardOutput();
    }
    if (log) {
        log->finish();
        if (o.output != "-")
            session.say(std::to_string(o.count) + " readings written to " + o.output);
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
    CLI::App* sub = app.add_subcommand("measure", "automatic measurements on a trace");
    sub->add_option("what", o->what,
                    "a measurement or all (the Python package's names, e.g. frequency, are "
                    "taken too)")
        ->transform(namesOf("measurement", {"all"}))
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
        ->transform(namesOf("meter-function"))
        ->capture_default_str();
    sub->add_option("--coupling", o->coupling, "input coupling")
        ->transform(namesOf("meter-coupling"))
        ->capture_default_str();
    o->rangeOption = sub->add_option("--range", o->range,
                                     "auto, or a fixed range: volt 400mV 4V 40V 400V 800V; res "
                                     "80Ohm ... 32MOhm; capa 5nF ... 5mF")
                         ->capture_default_str();
    o->countOption = sub->add_option("-n,--count", o->count, "number of readings, 1 or more")
                         ->capture_default_str();
    o->intervalOption =
        sub->add_option("--interval", o->interval, "time between readings")->capture_default_str();
    sub->add_option("-o,--output", o->output,
                    "log the readings with their times to FILE.csv or FILE.json; - for CSV on "
                    "standard output");
    sub->add_flag("--force", o->force, "replace an existing log file");
    sub->callback([&global, o] { runMeter(global, *o); });
}

}  // namespace qv4200
