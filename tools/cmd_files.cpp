// files, trace, setup and screenshot: moving files, traces and setups between the PC
// and the instrument's memory.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "commands.h"
#include "output.h"
#include "plot.h"
#include "progress.h"
#include "trace.h"

namespace qv4200 {
namespace {

namespace fs = std::filesystem;

constexpr ViInt16 locationPc = 0, locationInstrument = 1;
constexpr ViInt16 upload = 0, download = 1;

// Names go inside quoted commands: a quote or a control character would end them.
void checkInstrumentName(const std::string& name) {
    for (unsigned char c : name) {
        if (c == '"' || c < 0x20 || c == 0x7F)
            throw ToolError(exitUsage, "invalid file name: " + name);
    }
    if (name.empty()) throw ToolError(exitUsage, "empty file name");
}

// Runs a download, which writes the instrument's file under its own name in the current
// directory, and moves the result to `target`.
void downloadTo(Session& session, const std::string& name, const std::string& target,
                bool overwrite) {
    const fs::path destination = fs::absolute(target.empty() ? name : target);
    if (fs::exists(destination) && !overwrite) {
        throw ToolError(exitUsage, destination.string() + " exists (use --force)");
    }
    const fs::path work = destination.parent_path() / (".qv4200-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path home = fs::current_path();
    fs::current_path(work);
    std::string copy = name;
    ViStatus status;
    {
        Progress progress("fetching " + name);
        status = dvQV4200_fileTransfer(session.vi(), copy.data(), download, VI_TRUE);
    }
    fs::current_path(home);
    std::error_code ec;
    if (status >= VI_SUCCESS) fs::rename(work / name, destination, ec);
    fs::remove_all(work);
    session.check(status, "fetching " + name);
    if (ec)
        throw ToolError(exitInstrument,
                        "cannot write " + destination.string() + ": " + ec.message());
}

void checkInstrumentErrors(Session& session, const std::string& what) {
    ViInt32 code = 0;
    ViChar text[513] = "";
    session.check(dvQV4200_errorQuery(session.vi(), &code, text), "error query");
    if (code != 0) {
        std::string t(text);
        while (!t.empty() && (t.back() == '\r' || t.back() == '\n')) t.pop_back();
        throw ToolError(exitInstrument,
                        what + ": the instrument reports " + std::to_string(code) + "," + t);
    }
}

std::string catalog(Session& session) {
    std::string command = "MMEM:CAT?\r";
    session.check(dvQV4200_writeInstrData(session.vi(), command.data()), "reading the catalog");
    return readReply(session);
}

struct FileOptions {
    std::string name;
    std::string target;
    bool pc = false;
    bool force = false;
    int channel = 1;
    int memory = 1;
    bool mono = false;
    std::string csv, plot;
};

void addFiles(CLI::App& app, const GlobalOptions& global) {
    CLI::App* files = app.add_subcommand("files", "files in the instrument's memory");
    files->require_subcommand(1);
    auto o = std::make_shared<FileOptions>();

    files->add_subcommand("ls", "list the instrument's files")->callback([&global] {
        Session session(global);
        const std::string text = catalog(session);
        std::string item;
        for (char c : text) {
            if (c == ',' || c == '\r' || c == '\n') {
                if (!item.empty()) std::printf("%s\n", item.c_str());
                item.clear();
            } else {
                item += c;
            }
        }
        if (!item.empty()) std::printf("%s\n", item.c_str());
    });

    CLI::App* get = files->add_subcommand("get", "copy a file from the instrument to the PC");
    get->add_option("name", o->name, "the instrument's file name")->required();
    get->add_option("-o,--output", o->target, "the PC file (default: the same name here)");
    get->add_flag("-f,--force", o->force, "replace an existing PC file");
    get->callback([&global, o] {
        checkInstrumentName(o->name);
        Session session(global);
        downloadTo(session, o->name, o->target, o->force);
        say(session, "fetched " + o->name);
    });

    CLI::App* put = files->add_subcommand("put", "copy a PC file into the instrument's memory");
    put->add_option("file", o->name, "the PC file; its name part becomes the instrument's")
        ->required();
    put->add_flag("-f,--force", o->force, "replace a file of that name in the instrument");
    put->callback([&global, o] {
        // The transfer takes the file's name part as the instrument's name, and limits the
        // length of the path it is given: hand it the bare name, from the file's directory.
        const fs::path source = fs::absolute(o->name);
        if (!fs::is_regular_file(source)) throw ToolError(exitUsage, "no such file: " + o->name);
        Session session(global);
        std::string name = source.filename().string();
        const fs::path home = fs::current_path();
        fs::current_path(source.parent_path());
        ViStatus status;
        {
            Progress progress("sending " + name);
            status = dvQV4200_fileTransfer(session.vi(), name.data(), upload,
                                           o->force ? VI_TRUE : VI_FALSE);
        }
        fs::current_path(home);
        session.check(status, "sending " + name);
        say(session, "sent " + name);
    });

    CLI::App* rm = files->add_subcommand("rm", "delete a file in the instrument's memory");
    rm->add_option("name", o->name, "the instrument's file name")->required();
    rm->callback([&global, o] {
        checkInstrumentName(o->name);
        Session session(global);
        std::string command = "MMEM:DEL \"" + o->name + "\"\r";
        session.check(dvQV4200_writeInstrData(session.vi(), command.data()), "deleting " + o->name);
        checkInstrumentErrors(session, "deleting " + o->name);
        say(session, "deleted " + o->name);
    });
}

void addTrace(CLI::App& app, const GlobalOptions& global) {
    CLI::App* trace =
        app.add_subcommand("trace", "trace files (.TRC) on the PC or in the instrument");
    trace->require_subcommand(1);
    auto o = std::make_shared<FileOptions>();

    CLI::App* store = trace->add_subcommand("store", "store a channel's trace as a trace file");
    store->add_option("name", o->name, "the trace file, e.g. WAVE1.TRC")->required();
    store->add_option("-c,--channel", o->channel, "channel 1-4")
        ->check(CLI::Range(1, 4))
        ->capture_default_str();
    store->add_flag("--pc", o->pc, "store it on the PC (default: in the instrument)");
    store->add_flag("-f,--force", o->force, "replace an existing file");
    store->callback([&global, o] {
        Session session(global);
        std::string name = o->name;
        Progress progress("storing " + name);
        session.check(dvQV4200_readChToFile(session.vi(), static_cast<ViInt16>(o->channel - 1),
                                            o->pc ? locationPc : locationInstrument, name.data(),
                                            o->force ? VI_TRUE : VI_FALSE),
                      "storing " + name);
        progress.done();
        say(session, "stored channel " + std::to_string(o->channel) + " as " + name);
    });

    CLI::App* load =
        trace->add_subcommand("load", "load an instrument trace file into a reference memory");
    load->add_option("name", o->name, "the instrument's trace file")->required();
    load->add_option("-m,--memory", o->memory, "reference memory 1-4")
        ->check(CLI::Range(1, 4))
        ->capture_default_str();
    load->callback([&global, o] {
        Session session(global);
        std::string name = o->name;
        session.check(
            dvQV4200_writeFileToMem(session.vi(), name.data(), static_cast<ViInt16>(o->memory)),
            "loading " + name);
        say(session, "loaded " + name + " into memory " + std::to_string(o->memory));
    });

    CLI::App* read = trace->add_subcommand("read", "read a trace file into volts");
    read->add_option("name", o->name, "the trace file")->required();
    read->add_flag("--pc", o->pc, "the file is on the PC (default: in the instrument)");
    read->add_option("-o,--output", o->csv, "write it as CSV");
    read->add_option("--plot", o->plot, "draw it into FILE.png or FILE.svg");
    read->callback([&global, o] {
        Session session(global);
        std::string name = o->name;
        Trace t;
        {
            Progress progress("reading " + name);
            t = takeTrace(session, "reading " + name, 1,
                          [&](ViReal64* volts, ViInt32* points, ViReal64* interval) {
                              return dvQV4200_readFileToArr(
                                  session.vi(), o->pc ? locationPc : locationInstrument,
                                  name.data(), volts, points, 0, interval);
                          });
        }
        std::vector<Trace> traces{t};
        if (!o->csv.empty()) writeCsvFile(o->csv, traces);
        if (!o->plot.empty()) {
            PlotOptions p;
            p.title = name;
            if (const std::string e = plotTraces(o->plot, traces, p); !e.empty())
                throw ToolError(exitUsage, e);
        }
        printSummaries(session, traces);
    });
}

void addSetup(CLI::App& app, const GlobalOptions& global) {
    CLI::App* setup =
        app.add_subcommand("setup", "instrument setups (.CFG) on the PC or in the instrument");
    setup->require_subcommand(1);
    auto o = std::make_shared<FileOptions>();
    for (const bool save : {true, false}) {
        CLI::App* sub =
            setup->add_subcommand(save ? "save" : "recall",
                                  save ? "save the instrument's setup" : "recall a saved setup");
        sub->add_option("name", o->name, "the setup file, e.g. BENCH.CFG")->required();
        sub->add_flag("--pc", o->pc, "the file is on the PC (default: in the instrument)");
        if (save) sub->add_flag("-f,--force", o->force, "replace an existing file");
        sub->callback([&global, o, save] {
            Session session(global);
            std::string name = o->name;
            Progress progress((save ? "saving " : "recalling ") + name);
            session.check(dvQV4200_saveSetup(session.vi(), save ? VI_TRUE : VI_FALSE,
                                             o->pc ? locationPc : locationInstrument, name.data(),
                                             o->force ? VI_TRUE : VI_FALSE),
                          (save ? "saving " : "recalling ") + name);
            progress.done();
            say(session, (save ? "saved setup as " : "recalled setup ") + name);
        });
    }
}

void addScreenshot(CLI::App& app, const GlobalOptions& global) {
    auto o = std::make_shared<FileOptions>();
    CLI::App* sub = app.add_subcommand("screenshot",
                                       "print the screen to a BMP in the instrument and fetch it");
    sub->add_option("file", o->target, "the PC file, e.g. screen.bmp")->required();
    sub->add_flag("--mono", o->mono, "monochrome");
    sub->add_flag("-f,--force", o->force, "replace an existing PC file");
    sub->callback([&global, o] {
        Session session(global);
        // The hardcopy file's name has exactly 8 characters.
        std::string name = "SCRN.BMP";
        constexpr ViInt16 languageBmp = 6, destinationFile = 3;
        session.check(dvQV4200_setHardcopy(session.vi(), languageBmp, destinationFile, name.data(),
                                           o->mono ? VI_FALSE : VI_TRUE),
                      "setting up the hardcopy");
        session.check(dvQV4200_runHardcopy(session.vi(), VI_TRUE), "printing the screen");
        checkInstrumentErrors(session, "printing the screen");
        downloadTo(session, name, o->target, o->force);
        say(session, "screenshot written to " + o->target);
    });
}

}  // namespace

void addFileCommands(CLI::App& app, const GlobalOptions& global) {
    addFiles(app, global);
    addTrace(app, global);
    addSetup(app, global);
    addScreenshot(app, global);
}

}  // namespace qv4200
