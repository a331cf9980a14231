#include "api.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "screen_copy.h"
#include "dvQV4200/instrument_tables.h"
#include "plugins.h"
#include "quantity.h"
#include "rows.h"
#include "text.h"
#include "writers.h"

namespace qv4200::serve {
namespace {

using json = nlohmann::json;

const std::map<std::string, int> couplings{{"ac", 0}, {"dc", 1}, {"gnd", 2}};
const std::map<std::string, acquire::TriggerMode> triggerModes{
    {"normal", acquire::TriggerMode::Normal},
    {"auto", acquire::TriggerMode::Auto},
    {"single", acquire::TriggerMode::Single}};
const std::map<std::string, bool> slopes{{"fall", false}, {"rise", true}};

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
const std::map<std::string, int> meterCouplings{{"ac", 0}, {"dc", 1}, {"acdc", 2}};

// A refusal of the request as the page sent it; nothing reaches the instrument.
class BadRequest : public std::runtime_error {
public:
    BadRequest(const std::string& field, const std::string& message)
        : std::runtime_error(message), field_(field) {}
    const std::string& field() const { return field_; }

private:
    std::string field_;
};

json parsed(const std::string& body) {
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw BadRequest("", "the body is not a JSON object");
    return j;
}

std::string text(const json& j, const std::string& key) {
    if (!j.contains(key)) throw BadRequest(key, key + ": missing");
    const json& v = j.at(key);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    throw BadRequest(key, key + ": give a text such as \"2V\"");
}

int integer(const json& j, const std::string& key, int low, int high) {
    if (!j.contains(key)) throw BadRequest(key, key + ": missing");
    const json& v = j.at(key);
    int n = 0;
    if (v.is_number_integer()) {
        n = v.get<int>();
    } else if (v.is_string()) {
        const std::string s = v.get<std::string>();
        char* end = nullptr;
        const long l = std::strtol(s.c_str(), &end, 10);
        if (s.empty() || *end != '\0')
            throw BadRequest(key, key + " " + s + ": not a whole number");
        n = static_cast<int>(l);
    } else {
        throw BadRequest(key, key + ": not a whole number");
    }
    if (n < low || n > high)
        throw BadRequest(key, key + " " + std::to_string(n) + ": give " + std::to_string(low) +
                                  " to " + std::to_string(high));
    return n;
}

template <typename T>
T choice(const json& j, const std::string& key, const std::map<std::string, T>& choices) {
    const std::string s = lowered(text(j, key));
    const auto it = choices.find(s);
    if (it == choices.end()) {
        std::string valid;
        for (const auto& [name, value] : choices) valid += (valid.empty() ? "" : ", ") + name;
        throw BadRequest(key, key + " " + s + ": give one of " + valid);
    }
    return it->second;
}

double quantity(const json& j, const std::string& key, QuantityKind kind) {
    const std::string s = text(j, key);
    const QuantityResult q = parseQuantity(s, kind);
    if (!q.value) throw BadRequest(key, key + " " + s + ": " + q.error);
    return *q.value;
}

template <typename T>
acquire::Named<T> named(const std::string& key, const json& j, T value) {
    return {value,
            key + " " + (j.at(key).is_string() ? j.at(key).get<std::string>() : j.at(key).dump())};
}

// The settings a request names, checked against the tool's rules: those that need the
// instrument's own settings are checked by the acquisition model before it sends.
Routed settings(const std::string& body) {
    const json j = parsed(body);
    static const std::array<const char*, 13> known{
        "channel", "display",       "range", "offset", "coupling", "probe", "timebase",
        "delay",   "triggerSource", "slope", "level",  "holdoff",  "mode"};
    for (const auto& [key, value] : j.items()) {
        if (std::find(known.begin(), known.end(), key) == known.end())
            throw BadRequest(key, "unknown setting " + printable(key));
    }
    acquire::Request r;
    r.channels.clear();
    const bool channelNamed = j.contains("range") || j.contains("offset") ||
                              j.contains("coupling") || j.contains("probe") ||
                              j.contains("display");
    std::optional<int> channel;
    if (j.contains("channel")) channel = integer(j, "channel", 1, 4);
    if (channelNamed && !channel)
        throw BadRequest("channel", "channel: name the channel to set up");
    std::optional<bool> display;
    if (j.contains("display")) {
        if (!j.at("display").is_boolean()) throw BadRequest("display", "display: true or false");
        display = j.at("display").get<bool>();
    }
    if (j.contains("range")) {
        const double volts = quantity(j, "range", QuantityKind::Range);
        r.channel.rangeRow = named("range", j, *sensitivityRowFor(volts).row);
    }
    if (j.contains("offset"))
        r.channel.offset = named("offset", j, quantity(j, "offset", QuantityKind::Voltage));
    if (j.contains("coupling"))
        r.channel.coupling = named("coupling", j, choice(j, "coupling", couplings));
    if (j.contains("probe")) {
        const int probe = integer(j, "probe", 1, 1000);
        if (!probeRowsFor(probe))
            throw BadRequest("probe",
                             "probe " + std::to_string(probe) + ": give 1, 10, 100 or 1000");
        r.channel.probe = named("probe", j, probe);
    }
    if (j.contains("timebase")) {
        const double s = quantity(j, "timebase", QuantityKind::Timebase);
        r.timebaseRow = named("timebase", j, *timebaseRowFor(s).row);
    }
    if (j.contains("delay")) r.delay = named("delay", j, quantity(j, "delay", QuantityKind::Time));
    if (j.contains("triggerSource"))
        r.triggerSource = named("triggerSource", j, integer(j, "triggerSource", 1, 4));
    if (j.contains("slope")) r.rising = named("slope", j, choice(j, "slope", slopes));
    if (j.contains("level"))
        r.triggerLevel = named("level", j, quantity(j, "level", QuantityKind::Voltage));
    if (j.contains("holdoff"))
        r.holdoff = named("holdoff", j, quantity(j, "holdoff", QuantityKind::Time));
    if (j.contains("mode")) r.triggerMode = named("mode", j, choice(j, "mode", triggerModes));

    const bool channelSettings =
        r.channel.rangeRow || r.channel.offset || r.channel.coupling || r.channel.probe;
    if (display == false && channelSettings)
        throw BadRequest("display", "display false: a channel switched off takes no other setting");
    Routed routed;
    routed.job = [r, channel, display, channelSettings](Instrument& in) mutable {
        if (display == false) {
            // Switched off: the channel's other settings as read back, unchanged.
            const std::array<int, 1> one{*channel};
            const acquire::InstrumentState s = acquire::readState(in.session, one);
            const acquire::ChannelState& c = *s.channels[std::size_t(*channel - 1)];
            in.session.check(dvQV4200_verticalSetup(in.session.vi(), static_cast<ViInt16>(*channel),
                                                    VI_FALSE, static_cast<ViInt16>(c.coupling),
                                                    static_cast<ViInt16>(c.probe),
                                                    static_cast<ViInt16>(c.rangeRow), c.offset,
                                                    c.bandwidthAuto ? VI_TRUE : VI_FALSE),
                             "switching channel " + std::to_string(*channel) + " off");
        } else if (channelSettings || display == true) {
            r.channels = {*channel};  // named, so shown
        }
        in.acquirer.apply(r);
        return Reply{200, "application/json", R"({"ok":true})", ""};
    };
    return routed;
}

Reply okReply() {
    return {200, "application/json", R"({"ok":true})", ""};
}

Routed control(const std::string& what) {
    Routed routed;
    if (what == "run" || what == "stop") {
        const bool run = what == "run";
        routed.job = [run](Instrument& in) {
            in.session.check(dvQV4200_runAcquisition(in.session.vi(), run ? VI_TRUE : VI_FALSE),
                             run ? "starting the acquisition" : "stopping the acquisition");
            return okReply();
        };
    } else if (what == "single") {
        routed.job = [](Instrument& in) {
            acquire::Request r;
            r.channels.clear();
            r.triggerMode =
                acquire::Named<acquire::TriggerMode>{acquire::TriggerMode::Single, "single"};
            in.acquirer.apply(r);
            return okReply();
        };
    } else if (what == "autoset") {
        routed.job = [](Instrument& in) {
            in.session.check(dvQV4200_runAutoset(in.session.vi()), "autoset");
            return okReply();
        };
    }
    return routed;
}

Routed errorQueue() {
    Routed routed;
    routed.job = [](Instrument& in) {
        json entries = json::array();
        // The queue up to its end ("0,...") or twenty entries.
        for (int i = 0; i < 20; ++i) {
            ViInt32 code = 0;
            ViChar message[DVQV4200_ERROR_TEXT_SIZE] = "";
            in.session.check(dvQV4200_errorQuery(in.session.vi(), &code, message), "error query");
            entries.push_back({{"code", code}, {"message", printable(withoutLineEnd(message))}});
            if (code == 0) break;
        }
        return Reply{200, "application/json", json{{"errors", entries}}.dump(), ""};
    };
    return routed;
}

Routed identity() {
    Routed routed;
    routed.job = [](Instrument& in) {
        const json j{{"identity", in.session.identity()},
                     {"resource", in.session.resource()},
                     {"driver", DVQV4200_REVISION},
                     {"simulated", in.session.simulated()},
                     {"version", QV4200_VERSION}};
        return Reply{200, "application/json", j.dump(), ""};
    };
    return routed;
}

// A file the plugins write by name, in a directory of its own that is removed after.
std::string writtenThrough(const std::string& name,
                           const std::function<void(const std::string&)>& write) {
    char pattern[] = "/tmp/qv4200-serve-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw ToolError(exitInstrument, "no temporary directory");
    const std::filesystem::path dir = pattern;
    const std::string path = (dir / name).string();
    std::string bytes;
    try {
        write(path);
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (...) {
        std::filesystem::remove_all(dir);
        throw;
    }
    std::filesystem::remove_all(dir);
    return bytes;
}

std::string writtenToMemory(const std::function<void(FILE*)>& write) {
    char* data = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&data, &size);
    if (out == nullptr) throw ToolError(exitInstrument, "no memory for the download");
    write(out);
    // Closing a memory stream sets data and size last; it fails only out of memory.
    if (std::fclose(out) != 0) {
        std::free(data);
        throw ToolError(exitInstrument, "no memory for the download");
    }
    std::string bytes(data, size);
    std::free(data);
    return bytes;
}

Routed download(const std::string& format, Panel& panel) {
    static const std::map<std::string, std::string> types{{"csv", "text/csv"},
                                                          {"npy", "application/octet-stream"},
                                                          {"h5", "application/x-hdf5"},
                                                          {"png", "image/png"}};
    const auto type = types.find(format);
    if (type == types.end())
        throw BadRequest("format", "format " + printable(format) + ": give csv, npy, h5 or png");
    const std::shared_ptr<const Acquisition> a = panel.acquisitionOnScreen();
    if (!a) return {errorReply(409, "no acquisition on screen yet"), {}};
    const std::string name = "qv4200." + format;
    std::string bytes;
    if (format == "csv") {
        bytes = writtenToMemory([&](FILE* out) { writeCsv(out, *a); });
    } else if (format == "npy") {
        bytes = writtenToMemory([&](FILE* out) { writeNpy(out, *a); });
    } else if (format == "h5") {
        bytes = writtenThrough(name, [&](const std::string& path) { writeHdf5(path, *a); });
    } else {
        bytes =
            writtenThrough(name, [&](const std::string& path) { plotAcquisition(path, name, *a); });
    }
    return {Reply{200, type->second, std::move(bytes), name}, {}};
}

Routed screenshot() {
    Routed routed;
    routed.job = [](Instrument& in) {
        const std::vector<unsigned char> png = bitmapToPng(copyScreen(in.session, false));
        return Reply{200, "image/png", std::string(png.begin(), png.end()), "qv4200-screen.png"};
    };
    return routed;
}

Routed measured(const std::string& body, Panel& panel) {
    const json j = parsed(body);
    const int channel = integer(j, "channel", 1, 4);
    panel.setMeasuredChannel(channel);
    return {okReply(), {}};
}

Routed meter(const std::string& body, Panel& panel) {
    const json j = parsed(body);
    const int input = j.contains("input") ? integer(j, "input", 1, 4) : 1;
    std::size_t function = 0;
    if (j.contains("function")) {
        const std::string f = lowered(text(j, "function"));
        while (function < meterFunctions.size() && meterFunctions[function].name != f) ++function;
        if (function == meterFunctions.size())
            throw BadRequest("function", "function " + printable(f) +
                                             ": give volt, res, cont, capa, diod or pt100");
    }
    const int coupling = j.contains("coupling") ? choice(j, "coupling", meterCouplings) : 1;
    Routed routed;
    routed.job = [input, function, coupling, &panel](Instrument& in) {
        in.session.check(dvQV4200_Meterconfig(in.session.vi(), static_cast<ViInt16>(input),
                                              static_cast<ViInt16>(function),
                                              static_cast<ViInt16>(coupling), VI_TRUE, 0, 0, 0),
                         "configuring the multimeter");
        panel.setMeterInput(input, meterFunctions[function].unit);
        return okReply();
    };
    return routed;
}

Routed scpi(const std::string& body) {
    const json j = parsed(body);
    const std::string command = text(j, "command");
    if (command.empty() || command.size() > 256 ||
        std::any_of(command.begin(), command.end(),
                    [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
        throw BadRequest("command", "command: one line of printable text, at most 256 characters");
    Routed routed;
    routed.job = [command](Instrument& in) {
        std::string line = command + "\r";
        in.session.check(dvQV4200_writeInstrData(in.session.vi(), line.data()),
                         "sending " + command);
        json reply{{"command", command}};
        if (command.find('?') != std::string::npos) {
            ViChar answer[DVQV4200_READ_BUFFER_SIZE + 1] = "";
            ViUInt32 count = 0;
            in.session.check(
                dvQV4200_readInstrData(in.session.vi(), DVQV4200_READ_BUFFER_SIZE, answer, &count),
                "reading the answer to " + command);
            reply["reply"] = printable(withoutLineEnd(std::string(answer, std::size_t(count))));
        }
        return Reply{200, "application/json", reply.dump(), ""};
    };
    return routed;
}

}  // namespace

std::optional<std::string> queryValue(const std::string& query, const std::string& key) {
    std::size_t at = 0;
    while (at <= query.size()) {
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, end - at);
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key) {
            std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
            std::string decoded;
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '%' && i + 2 < value.size()) {
                    const std::string hex = value.substr(i + 1, 2);
                    char* stop = nullptr;
                    const long c = std::strtol(hex.c_str(), &stop, 16);
                    if (hex.size() == 2 && *stop == '\0') {
                        decoded.push_back(static_cast<char>(c));
                        i += 2;
                        continue;
                    }
                }
                decoded.push_back(value[i] == '+' ? ' ' : value[i]);
            }
            return decoded;
        }
        at = end + 1;
    }
    return std::nullopt;
}

Routed route(const std::string& method, const std::string& path, const std::string& query,
             const std::string& body, Panel& panel, bool allowScpi) {
    try {
        const bool post = method == "POST";
        const bool get = method == "GET";
        if (path == "/api/settings" && post) return settings(body);
        if ((path == "/api/run" || path == "/api/stop" || path == "/api/single" ||
             path == "/api/autoset") &&
            post)
            return control(path.substr(5));
        if (path == "/api/errors" && post) return errorQueue();  // reading empties the queue
        if (path == "/api/identity" && get) return identity();
        if (path == "/api/measure" && post) return measured(body, panel);
        if (path == "/api/meter" && post) return meter(body, panel);
        if (path == "/api/download" && get)
            return download(queryValue(query, "format").value_or(""), panel);
        if (path == "/api/screenshot" && get) return screenshot();
        if (path == "/api/scpi" && post) {
            if (!allowScpi)
                return {
                    errorReply(403, "raw commands are off: start qv4200 serve with --allow-scpi"),
                    {}};
            return scpi(body);
        }
        static const std::array<const char*, 12> known{
            "/api/settings", "/api/run",      "/api/stop",       "/api/single",
            "/api/autoset",  "/api/errors",   "/api/identity",   "/api/measure",
            "/api/meter",    "/api/download", "/api/screenshot", "/api/scpi"};
        if (std::find(known.begin(), known.end(), path) != known.end())
            return {errorReply(405, method + " " + path + ": not allowed"), {}};
        return {errorReply(404, printable(path) + ": no such page"), {}};
    } catch (const BadRequest& e) {
        return {errorReply(400, e.what(), e.field()), {}};
    } catch (const ToolError& e) {
        return {errorReply(e.exitCode() == exitUsage ? 400 : 500, e.what()), {}};
    } catch (const json::exception& e) {
        return {errorReply(400, std::string("a malformed request: ") + e.what()), {}};
    }
}

}  // namespace qv4200::serve
