// screenshot: a hardcopy of the screen into a bitmap in the instrument's memory, fetched
// to the PC (.bmp as it is, .png converted) and then removed from the instrument.
#include <memory>
#include <vector>

#include "commands.h"
#include "hardcopy.h"
#include "output_file.h"
#include "text.h"

namespace qv4200 {
namespace {

struct ScreenshotOptions {
    std::string target;
    bool mono = false;
    bool force = false;
};

void run(const GlobalOptions& global, const ScreenshotOptions& o) {
    // Standard output ("-") and a device or a pipe take PNG.
    const bool png = isStream(o.target) || endsWithIgnoringCase(o.target, ".png");
    if (!png && !endsWithIgnoringCase(o.target, ".bmp"))
        throw ToolError(exitUsage, o.target +
                                       ": give a file ending in .png or .bmp, or - for PNG on "
                                       "standard output");
    refuseExisting(o.target, o.force);
    Session session(global);
    const std::vector<unsigned char> bitmap = takeHardcopy(session, o.mono);
    OutputFile file(o.target, o.force);
    if (!png) {
        if (std::fwrite(bitmap.data(), 1, bitmap.size(), file.stream()) != bitmap.size())
            throw ToolError(exitInstrument, "cannot write " + o.target);
    } else {
        const std::vector<unsigned char> image = hardcopyPng(bitmap);
        if (std::fwrite(image.data(), 1, image.size(), file.stream()) != image.size())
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
