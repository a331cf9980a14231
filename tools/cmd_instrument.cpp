// info, measure, meter and scpi: the instrument's identity and state, its automatic
// measurements, its multimeter, and raw commands.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include "commands.h"
#include "scales.h"

namespace qv4200 {
namespace {

// ---- info ---------------------------------------------------------------------
void runInfo(const GlobalOptions& global, bool selfTest) {
    Session session(global);
    ViChar driverRevision[256] = "";
    ViChar instrumentRevision[513] = "";
    session.check(dvQV4200_revisionQuery(session.vi(), driverRevision, instrumentRevision),
                  "identification");
    std::printf("resource:    %s\n", session.resource().c_str());
    std::printf("instrument:  %s\n", instrumentRevision);
    std::printf("driver:      %s\n", driverRevision);
    if (selfTest) {
        ViInt16 result = 0;
        ViChar message[64] = "";
        session.check(dvQV4200_selfTest(session.vi(), &result, message), "self-test");
        std::printf("self-test:   %d (%s)\n", result, message);
    }
    // The error queue, up to its end ("0,...") or twenty entries.
    for (int i = 0; i < 20; ++i) {
        ViInt32 code = 0;
        ViChar text[513] = "";
        session.check(dvQV4200_errorQuery(session.vi(), &code, text), "error query");
        std::string t(text);
        while (!t.empty() && (t.back() == '\r' || t.back() == '\n')) t.pop_back();
        std::printf("error queue: %d,%s\n", static_cast<int>(code), t.c_str());
        if (code == 0) break;
    }
}

// ---- measure ------------------------------------------------------------------
struct Measurement {
    const char* name;
    const char* unit;
};
// Indexed like the instrument's measurement table.
constexpr std::array<Measurement, 19> measurements{{{"min", "V"},
                                                    {"max", "V"},
                                                    {"ptp", "V"},
                                                    {"low", "V"},
                                                    {"high", "V"},
                                                    {"ampl", "V"},
                                                    {"ac", "V"},
                                                    {"volt", "V"},
                                                    {"rise-overshoot", "%"},
                                                    {"fall-overshoot", "%"},
                                                    {"rise-time", "s"},
                                                    {"fall-time", "s"},
                                                    {"pos-width", "s"},
                                                    {"neg-width", "s"},
                                                    {"period", "s"},
                                                    {"freq", "Hz"},
                                                    {"duty", "%"},
                                                    {"pulse-count", ""},
                                                    {"phase", "deg"}}};

struct MeasureOptions {
    int channel = 1;
    std::string what = "all";
    int second = 2;
    std::string format = "table";
};

void runMeasure(const GlobalOptions& global, const MeasureOptions& o) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        if (o.what == "all" || o.what == measurements[i].name) rows.push_back(i);
    }
    if (rows.empty()) throw ToolError(exitUsage, "unknown measurement " + o.what);
    Session session(global);
    if (o.format == "csv") std::printf("measurement,value,unit\n");
    if (o.format == "json") std::printf("{");
    bool first = true;
    for (std::size_t i : rows) {
        ViReal64 value = 0.0;
        session.check(dvQV4200_readMeasurement(session.vi(), static_cast<ViInt16>(i),
                                               static_cast<ViInt16>(o.channel - 1), &value,
                                               static_cast<ViInt16>(o.second - 1)),
                      std::string("measuring ") + measurements[i].name);
        const Measurement& m = measurements[i];
        if (o.format == "csv") {
            std::printf("%s,%.9g,%s\n", m.name, value, m.unit);
        } else if (o.format == "json") {
            std::printf("%s\"%s\": %.9g", first ? "" : ", ", m.name, value);
        } else {
            const bool plain =
                m.unit[0] == '\0' || m.unit[0] == '%' || std::string(m.unit) == "deg";
            std::printf("%-15s %s\n", m.name,
                        plain ? (std::to_string(value) + " " + m.unit).c_str()
                              : engineering(value, m.unit).c_str());
        }
        first = false;
    }
    if (o.format == "json") std::printf("}\n");
}

// ---- meter --------------------------------------------------------------------
struct MeterFunction {
    const char* name;
    const char* unit;
};
constexpr std::array<MeterFunction, 6> meterFunctions{{{"volt", "V"},
                                                       {"res", "Ohm"},
                                                       {"cont", "Ohm"},
                                                       {"capa", "F"},
                                                       {"diod", "V"},
                                                       {"pt100", "degC"}}};
// Fixed ranges, indexed like the instrument's range tables.
constexpr std::array<double, 5> voltRanges{0.4, 4, 40, 400, 800};
constexpr std::array<double, 7> ohmRanges{80, 800, 8e3, 80e3, 800e3, 8e6, 32e6};
constexpr std::array<double, 7> capaRanges{5e-9, 50e-9, 500e-9, 5e-6, 50e-6, 500e-6, 5e-3};

struct MeterOptions {
    int input = 1;
    std::string function = "volt";
    std::string coupling = "dc";
    std::string range = "auto";
    int count = 1;
    double interval = 0.5;
};

template <std::size_t N>
int rangeIndex(const std::array<double, N>& table, const std::string& text) {
    const auto value = parseQuantity(text);
    for (std::size_t i = 0; value && i < N; ++i) {
        if (std::abs(*value - table[i]) <= 1e-9 * table[i]) return static_cast<int>(i);
    }
    throw ToolError(exitUsage, "no such range: " + text);
}

void runMeter(const GlobalOptions& global, const MeterOptions& o) {
    int function = 0;
    while (meterFunctions[static_cast<std::size_t>(function)].name != o.function) ++function;
    const std::map<std::string, int> couplings{{"ac", 0}, {"dc", 1}, {"acdc", 2}};
    const bool autoRange = o.range == "auto";
    int volt = 0, ohm = 0, capa = 0;
    if (!autoRange) {
        if (o.function == "volt")
            volt = rangeIndex(voltRanges, o.range);
        else if (o.function == "res")
            ohm = rangeIndex(ohmRanges, o.range);
        else if (o.function == "capa")
            capa = rangeIndex(capaRanges, o.range);
        else
            throw ToolError(exitUsage, "the " + o.function + " function has no fixed range");
    }
    Session session(global);
    session.check(dvQV4200_Meterconfig(session.vi(), static_cast<ViInt16>(o.input),
                                       static_cast<ViInt16>(function),
                                       static_cast<ViInt16>(couplings.at(o.coupling)),
                                       autoRange ? VI_TRUE : VI_FALSE, static_cast<ViInt16>(volt),
                                       static_cast<ViInt16>(ohm), static_cast<ViInt16>(capa)),
                  "configuring the multimeter");
    const char* unit = meterFunctions[static_cast<std::size_t>(function)].unit;
    for (int i = 0; i < o.count; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::duration<double>(o.interval));
        ViReal64 reading = 0.0;
        session.check(dvQV4200_readMeterMeas(session.vi(), static_cast<ViInt16>(o.input), &reading),
                      "reading the multimeter");
        std::printf("%.9g %s\n", reading, unit);
        std::fflush(stdout);
    }
}

// ---- scpi ---------------------------------------------------------------------
bool isQuery(const std::string& command) {
    return command.find('?') != std::string::npos;
}

void sendCommand(Session& session, std::string command) {
    if (command.empty() || command.back() != '\r') command += '\r';
    session.check(dvQV4200_writeInstrData(session.vi(), command.data()), "writing the command");
}

void runScpi(const GlobalOptions& global, const std::string& command, bool interactive) {
    if (!interactive && command.empty())
        throw ToolError(exitUsage, "give a command, or -i for a session");
    Session session(global);
    if (!interactive) {
        sendCommand(session, command);
        if (isQuery(command)) std::printf("%s\n", readReply(session).c_str());
        return;
    }
    const bool terminal = isatty(STDIN_FILENO);
    std::string line;
    for (;;) {
        if (terminal) {
            std::printf("qv4200> ");
            std::fflush(stdout);
        }
        if (!std::getline(std::cin, line)) break;
        if (line == "quit" || line == "exit") break;
        if (line.empty()) continue;
        try {
            sendCommand(session, line);
            if (isQuery(line)) std::printf("%s\n", readReply(session).c_str());
        } catch (const ToolError& e) {
            std::printf("error: %s\n", e.what());
        }
        std::fflush(stdout);
    }
}

}  // namespace

void addInfoCommand(CLI::App& app, const GlobalOptions& global) {
    auto selfTest = std::make_shared<bool>(false);
    CLI::App* sub =
        app.add_subcommand("info", "identification, driver revision, self-test, error queue");
    sub->add_flag("--self-test", *selfTest, "also run the instrument's self-test (takes a while)");
    sub->callback([&global, selfTest] { runInfo(global, *selfTest); });
}

void addMeasureCommand(CLI::App& app, const GlobalOptions& global) {
    auto o = std::make_shared<MeasureOptions>();
    std::vector<std::string> names{"all"};
    for (const auto& m : measurements) names.emplace_back(m.name);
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
    sub->add_option("--format", o->format, "output format")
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
    sub->add_option("--coupling", o->coupling, "input coupling")
        ->check(CLI::IsMember({"ac", "dc", "acdc"}))
        ->capture_default_str();
    sub->add_option("--range", o->range,
                    "auto, or a fixed range (400mV, 4V ... 800V; 80 ... 32M; 5n ... 5m)")
        ->capture_default_str();
    sub->add_option("-n,--count", o->count, "number of readings")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    sub->add_option("--interval", o->interval, "seconds between readings")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    sub->callback([&global, o] { runMeter(global, *o); });
}

void addScpiCommand(CLI::App& app, const GlobalOptions& global) {
    auto command = std::make_shared<std::string>();
    auto interactive = std::make_shared<bool>(false);
    CLI::App* sub = app.add_subcommand("scpi", "send a raw command; a query's answer is printed");
    sub->add_option("command", *command,
                    "the command, e.g. \"*IDN?\" (a carriage return is added)");
    sub->add_flag("-i,--interactive", *interactive, "an interactive session: one command per line");
    sub->callback([&global, command, interactive] { runScpi(global, *command, *interactive); });
}

}  // namespace qv4200
