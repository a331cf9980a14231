// screenshot: a hardcopy of the screen into a bitmap in the instrument's memory, fetched
// to the PC (.bmp as it is, .png converted) and then removed from the instrument.
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bitmap.h"
#include "commands.h"
#include "instrument_files.h"
#include "output_file.h"
#include "progress.h"
#include "raw_reply.h"
#include "text.h"

namespace qv4200 {
namespace {

struct ScreenshotOptions {
    std::string target;
    bool mono = false;
    bool force = false;
};

// A hardcopy file name of exactly 8 characters that no file in the instrument has, so
// that no file of the user's is printed over or removed.
std::string freeHardcopyName(const Catalog& catalog) {
    for (int i = 0; i < 100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "QV%02d.BMP", i);
        if (!inCatalog(catalog, name)) return name;
    }
    throw ToolError(exitInstrument, "no free name QV00.BMP ... QV99.BMP in the instrument");
}

// The instrument prints in the background: the file is there when the catalog lists it.
void waitForFile(const Link& link, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!inCatalog(readCatalog(link), name)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw ToolError(exitInstrument, "the hardcopy " + name + " did not appear in 10 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// The hardcopy as the block "MMEM:DATA?" answers, read by its announced length: a
// colour bitmap of the whole screen (38518 bytes) is more than the driver's file
// transfer takes (DVQV4200_TRANSFER_BUFFER_SIZE).
std::vector<unsigned char> fetchHardcopy(const Session& session, const std::string& name) {
    Progress progress("fetching " + name, session.quiet());
    sendCommand(session, "MMEM:DATA? \"" + name + "\"");
    Reply reply = readReply(session);
    if (!reply.block) {
        throw ToolError(exitInstrument, "fetching " + name + ": the instrument answered \"" +
                                            printable(reply.text) + "\", not the file");
    }
    return std::move(reply.data);
}

void run(const GlobalOptions& global, const ScreenshotOptions& o) {
    // Standard output ("-") and a device or a pipe take PNG.
    const bool png = isStream(o.target) || endsWithIgnoringCase(o.target, ".png");
    if (!png && !endsWithIgnoringCase(o.target, ".bmp"))
        throw ToolError(exitUsage, o.target +
                                       ": give a file ending in .png or .bmp, or - for PNG on "
                                       "standard output");
    refuseExisting(o.target, o.force);
    Session session(global);
    std::string name = freeHardcopyName(readCatalog(session));
    constexpr ViInt16 languageBmp = 6, destinationFile = 3;
    session.check(dvQV4200_setHardcopy(session.vi(), languageBmp, destinationFile, name.data(),
                                       o.mono ? VI_FALSE : VI_TRUE),
                  "setting up the hardcopy");
    session.check(dvQV4200_runHardcopy(session.vi(), VI_TRUE), "printing the screen");
    waitForFile(session, name);
    std::vector<unsigned char> bitmap;
    try {
        bitmap = fetchHardcopy(session, name);
    } catch (...) {
        removeInstrumentFile(session, name);
        throw;
    }
    removeInstrumentFile(session, name);
    OutputFile file(o.target, o.force);
    if (!png) {
        if (std::fwrite(bitmap.data(), 1, bitmap.size(), file.stream()) != bitmap.size())
            throw ToolError(exitInstrument, "cannot write " + o.target);
    } else {
        std::string error;
        const auto image = decodeBmp(bitmap, error);
        if (!image) throw ToolError(exitInstrument, "the instrument's screen copy: " + error);
        if (!writePng(file.stream(), *image))
            throw ToolError(exitInstrument, "cannot write " + o.target + " as PNG");
    }
    file.commit();
    if (o.target != "-") {
        session.say("screenshot written to " + o.target +
                    (session.simulated() ? " (simulated)" : ""));
    }
}

}  // namespace

void addScreenshotCommand(CLI::App& app, const GlobalOptions& global) {
    auto o = std::make_shared<ScreenshotOptions>();
    CLI::App* sub =
        app.add_subcommand("screenshot", "copy the instrument's screen to FILE.png or FILE.bmp");
    sub->add_option("file", o->target, "the PC file, e.g. screen.png; - for PNG on standard output")
        ->required();
    sub->add_flag("--mono", o->mono, "monochrome");
    sub->add_flag("-f,--force", o->force, "replace an existing PC file");
    sub->callback([&global, o] { run(global, *o); });
}

}  // namespace qv4200
