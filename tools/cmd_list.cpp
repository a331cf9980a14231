// list: the instruments VISA finds, serial ports and LAN (VXI-11) instruments; with
// --probe each of them is asked for its identity (ports are only opened then).
#include <future>
#include <memory>
#include <vector>

#include "commands.h"
#include "text.h"

namespace qv4200 {
namespace {

// viFindRsrc gives the total and the first name, viFindNext each further one, so the second call
// is made only from i = 1 on. A failed search, which is also how VISA reports that nothing
// matched, gives an empty list.
std::vector<std::string> find(ViSession rm, const char* expression) {
    std::vector<std::string> found;
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    ViChar name[VI_FIND_BUFLEN] = "";
    if (viFindRsrc(rm, expression, &list, &count, name) < VI_SUCCESS) return found;
    for (ViUInt32 i = 0; i < count; ++i) {
        if (i > 0 && viFindNext(list, name) < VI_SUCCESS) break;
        found.emplace_back(name);
    }
    viClose(list);
    return found;
}

// The identity of the instrument on `resource`, or why there is none.
std::string probe(const std::string& resource) {
    std::string name = resource;
    ViSession vi = VI_NULL;
    const ViStatus status = dvQV4200_init(name.data(), VI_FALSE, &vi);
    if (status < VI_SUCCESS) {
        std::string text = statusText(VI_NULL, status);
        if (const auto cause = qvisaCause(status)) text = *cause;
        // A failed init may still have set a session handle; it is closed here so that the port is
        // not held.
        if (vi != VI_NULL) dvQV4200_close(vi);
        return "no instrument: " + text;
    }
    ViChar driverRevision[DVQV4200_DRIVER_REVISION_SIZE] = "";
    ViChar identity[DVQV4200_INSTRUMENT_REVISION_SIZE] = "";
    const ViStatus asked = dvQV4200_revisionQuery(vi, driverRevision, identity);
    // Closed before the query's status is looked at, so both outcomes release the port; the error
    // text below is therefore made without a session.
    dvQV4200_close(vi);
    if (asked < VI_SUCCESS) return "no identity: " + statusText(VI_NULL, asked);
    return printable(withoutLineEnd(identity));
}

void run(bool withProbe) {
    ViSession rm = VI_NULL;
    if (viOpenDefaultRM(&rm) < VI_SUCCESS)
        throw ToolError(exitInstrument, "cannot open the VISA resource manager");
    const std::vector<std::string> serial = find(rm, "ASRL?*::INSTR");
    const std::vector<std::string> lan = find(rm, "TCPIP?*::INSTR");
    viClose(rm);
    // Probing waits for an answer from each: all at once.
    std::vector<std::future<std::string>> serialAnswers;
    std::vector<std::future<std::string>> lanAnswers;
    if (withProbe) {
        for (const std::string& r : serial)
            serialAnswers.push_back(std::async(std::launch::async, probe, r));
        for (const std::string& r : lan)
            lanAnswers.push_back(std::async(std::launch::async, probe, r));
    }
    auto show = [&](const std::string& resource, const char* kind,
                    std::vector<std::future<std::string>>& answers, std::size_t i) {
        std::printf("%-32s %s%s%s\n", printable(resource).c_str(), kind, withProbe ? "  " : "",
                    withProbe ? answers[i].get().c_str() : "");
    };
    for (std::size_t i = 0; i < serial.size(); ++i) show(serial[i], "serial", serialAnswers, i);
    for (std::size_t i = 0; i < lan.size(); ++i) show(lan[i], "LAN", lanAnswers, i);
    if (serial.empty() && lan.empty()) sayTo(false, "no instrument found");
}

}  // namespace

void addListCommand(CLI::App& app, const GlobalOptions&) {
    auto withProbe = std::make_shared<bool>(false);
    CLI::App* sub = app.add_subcommand(
        "list", "serial ports and LAN instruments VISA finds (VXI-11 portmapper broadcast)");
    sub->add_flag("--probe", *withProbe,
                  "ask each serial port and LAN instrument for its identity");
    sub->callback([withProbe] { run(*withProbe); });
}

}  // namespace qv4200
