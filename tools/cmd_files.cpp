// files, trace and setup: moving files, traces and setups between the PC and the
// instrument's memory. Every PC file the tool writes goes through the overwrite policy
// of output_file.h; driver calls that write PC files under names of their own run in a
// fresh directory beside the destination.
#include <cstdio>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "catalog.h"
#include "commands.h"
#include "deliver.h"
#include "instrument_files.h"
#include "output_file.h"
#include "progress.h"
#include "raw_reply.h"
#include "record.h"
#include "record_file.h"
#include "text.h"

namespace qv4200 {
namespace {

namespace fs = std::filesystem;

// These give the driver's constants the ViInt16 type its calls take and one short name each, so a
// call can choose between the PC and the instrument's memory in a single conditional expression.
constexpr ViInt16 locationPc = DVQV4200_LOCATION_PC;
constexpr ViInt16 locationInstrument = DVQV4200_LOCATION_INSTRUMENT;
constexpr ViInt16 upload = DVQV4200_TRANSFER_UPLOAD;

// One object of this type is shared by the sibling subcommands of a group, and each subcommand
// binds only the fields it needs. Two force flags exist: force guards the single file a command
// writes, while outputs.force goes with the data and plot files of trace read. Setting one doesn't
// set the other.
struct FileOptions {
    std::string name;
    std::string target;
    bool pc = false;
    bool force = false;
    int channel = 1;
    int memory = 1;
    std::string format = "table";
    Outputs outputs;
};

// A PC file the tool is to read: an I/O error (exit 1) when it cannot be, as in every
// command.
void mustBeReadable(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        throw ToolError(exitInstrument,
                        "cannot read " + path + ": " +
                            (fs::exists(path, ec) ? "not a regular file" : "no such file"));
    }
}

// Reads the whole catalogue once, then prints it either as a single JSON line or as a table with a
// totals line. The format isn't checked here: anything other than json gives the table, and the
// option's IsMember check lets only table and json through.
void listFiles(const GlobalOptions& global, const std::string& format) {
    Session session(global);
    const Catalog catalog = readCatalog(session);
    if (format == "json") {
        nlohmann::json files = nlohmann::json::array();
        for (const CatalogEntry& e : catalog.entries) {
            // An entry without a size is kept in the list. It shows as null in the JSON, so a
            // reader can tell an unknown size from a file of 0 bytes, and as ? in the table.
            files.push_back({{"name", e.name},
                             {"type", e.type},
                             {"size", e.size ? nlohmann::json(*e.size) : nlohmann::json()}});
        }
        // The nested pairs make a JSON object, and the library keeps object keys sorted, so the
        // output starts with free and files whatever order is written here. Readers of the output
        // should go by key.
        const nlohmann::json document{{"used", *catalog.used},
                                      {"free", *catalog.free},
                                      {"files", files},
                                      {"simulated", session.simulated()}};
        std::printf("%s\n", document.dump().c_str());
        return;
    }
    // The column starts at 4, the length of the heading "name", and grows to the longest name.
    // Lengths are taken after printable(), the same text that gets printed, so the columns line
    // up: with WAVE1.TRC as the longest name the width is 9.
    std::size_t width = 4;
    for (const CatalogEntry& e : catalog.entries) width = std::max(width, printable(e.name).size());
    std::printf("%-*s  %-6s %10s\n", static_cast<int>(width), "name", "type", "bytes");
    for (const CatalogEntry& e : catalog.entries) {
        // The star in the format takes its width as an int, hence the cast from size_t. The string
        // made by std::to_string is a temporary that lives until the printf call has ended, so its
        // c_str() is valid here.
        std::printf("%-*s  %-6s %10s\n", static_cast<int>(width), printable(e.name).c_str(),
                    printable(e.type).c_str(), e.size ? std::to_string(*e.size).c_str() : "?");
    }
    std::printf("%zu files, %llu bytes used, %llu bytes free\n", catalog.entries.size(),
                static_cast<unsigned long long>(*catalog.used),
                static_cast<unsigned long long>(*catalog.free));
}

void addFiles(CLI::App& app, const GlobalOptions& global) {
    CLI::App* files = app.add_subcommand("files", "files in the instrument's memory");
    files->require_subcommand(1);
    auto o = std::make_shared<FileOptions>();

    CLI::App* ls = files->add_subcommand("ls", "list the instrument's files, used and free bytes");
    ls->add_option("--format", o->format, "table or json")
        ->check(CLI::IsMember({"table", "json"}))
        ->capture_default_str();
    ls->callback([&global, o] { listFiles(global, o->format); });

    CLI::App* get = files->add_subcommand("get", "copy a file from the instrument to the PC");
    get->add_option("name", o->name, "the instrument's file name")->required();
    get->add_option("-o,--output", o->target, "the PC file (default: the same name here)");
    get->add_flag("-f,--force", o->force, "replace an existing PC file");
    get->callback([&global, o] {
        checkInstrumentName(o->name);
        const fs::path destination = o->target.empty() ? fs::path(o->name) : fs::path(o->target);
        refuseExisting(destination, o->force);
        Session session(global);
        fetch(session, o->name, destination, o->force);
        session.say("fetched " + printable(o->name) + " to " + destination.string());
    });

    CLI::App* put = files->add_subcommand("put", "copy a PC file into the instrument's memory");
    put->add_option("file", o->name, "the PC file; its name becomes the instrument's")->required();
    put->add_flag("-f,--force", o->force, "replace a file of that name in the instrument");
    put->callback([&global, o] {
        // The driver takes the path's last component as the instrument's name and reads
        // the file by the path it is given.
        const fs::path source = fs::absolute(o->name);
        mustBeReadable(o->name);
        const std::string name = source.filename().string();
        checkInstrumentName(name);
        Session session(global);
        ViStatus status;
        {
            std::string path = source.string();
            Progress progress("sending " + name, session.quiet());
            status = dvQV4200_fileTransfer(session.vi(), path.data(), upload,
                                           o->force ? VI_TRUE : VI_FALSE);
        }
        session.check(status, "sending " + name);
        session.say("sent " + name);
    });

    CLI::App* rm = files->add_subcommand("rm", "delete a file in the instrument's memory");
    rm->add_option("name", o->name, "the instrument's file name")->required();
    rm->callback([&global, o] {
        checkInstrumentName(o->name);
        Session session(global);
        if (!inCatalog(readCatalog(session), o->name)) {
            throw ToolError(exitInstrument, "no file " + printable(o->name) + " in the instrument");
        }
        removeInstrumentFile(session, o->name);
        session.say("deleted " + printable(o->name));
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
        const auto channel = static_cast<ViInt16>(o->channel - 1);
        checkDriverFileName(o->name, o->pc, ".TRC");
        if (o->pc) refuseExisting(o->name, o->force);
        Session session(global);
        Progress progress("storing " + o->name, session.quiet());
        if (o->pc) {
            // The driver names a PC trace file by at most 12 characters: it writes into
            // a fresh directory, and the file is moved into place under the user's name.
            writeBeside(o->name, "TRACE.TRC", o->force, [&](std::string path) {
                session.check(
                    dvQV4200_readChToFile(session.vi(), channel, locationPc, path.data(), VI_TRUE),
                    "storing " + o->name);
            });
        } else {
            std::string name = o->name;
            session.check(dvQV4200_readChToFile(session.vi(), channel, locationInstrument,
                                                name.data(), o->force ? VI_TRUE : VI_FALSE),
                          "storing " + o->name);
        }
        progress.done();
        session.say("stored channel " + std::to_string(o->channel) + " as " + o->name);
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
        session.say("loaded " + name + " into memory " + std::to_string(o->memory));
    });

    CLI::App* read = trace->add_subcommand("read", "read a trace file into volts");
    read->add_option("name", o->name, "the trace file")->required();
    read->add_flag("--pc", o->pc, "the file is on the PC (default: in the instrument)");
    read->add_option("-o,--output", o->outputs.data,
                     "write it to FILE.csv, .json, .npy or .h5; - for CSV on stdout");
    read->add_option("--plot", o->outputs.plot, "draw it into FILE.png or FILE.svg");
    read->add_flag("-f,--force", o->outputs.force, "replace existing output files");
    read->callback([&global, o] {
        checkOutputs(o->outputs);
        Acquisition a;
        a.acquiredAt = utcNow();
        a.settings = {{"trace file", o->name}};
        if (o->pc) {
            // A PC file needs no instrument: its record is decoded here.
            a.resource = o->name;
            a.traces.push_back(readPcTraceFile(o->name));
            a.secondsPerDivision = a.traces.front().sampleInterval * acquire::samplesPerDivision;
            deliver(global.quiet, a, o->outputs);
            return;
        }
        Session session(global);
        std::string name = o->name;
        Trace t;
        {
            Progress progress("reading " + name, session.quiet());
            t = takeTrace(session, "reading " + name,
                          [&](ViReal64* volts, ViInt32* points, ViReal64* interval) {
                              return dvQV4200_readFileToArr(session.vi(), locationInstrument,
                                                            name.data(), volts, points, 0,
                                                            interval);
                          });
        }
        describeInstrumentFile(t, name);
        a.identity = session.identity();
        a.resource = session.resource();
        a.simulated = session.simulated();
        a.traces.push_back(std::move(t));
        deliver(session.quiet(), a, o->outputs);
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
            const std::string what = (save ? "saving " : "recalling ") + o->name;
            checkDriverFileName(o->name, o->pc, ".CFG");
            if (!save && o->pc) mustBeReadable(o->name);
            if (save && o->pc) refuseExisting(o->name, o->force);
            Session session(global);
            Progress progress(what, session.quiet());
            const ViBoolean direction = save ? DVQV4200_SETUP_SAVE : DVQV4200_SETUP_RECALL;
            if (save && o->pc) {
                writeBeside(o->name, "SETUP.CFG", o->force, [&](std::string path) {
                    session.check(dvQV4200_saveSetup(session.vi(), direction, locationPc,
                                                     path.data(), VI_TRUE),
                                  what);
                });
            } else {
                std::string name = o->name;
                session.check(dvQV4200_saveSetup(session.vi(), direction,
                                                 o->pc ? locationPc : locationInstrument,
                                                 name.data(), o->force ? VI_TRUE : VI_FALSE),
                              what);
            }
            progress.done();
            session.say((save ? "saved setup as " : "recalled setup ") + o->name);
        });
    }
}

}  // namespace

// Entry point for the three groups. Nothing is sent to the instrument here; global is only
// referenced by the callbacks and must still exist when the command line is parsed.
void addFileCommands(CLI::App& app, const GlobalOptions& global) {
    addFiles(app, global);
    addTrace(app, global);
    addSetup(app, global);
}

}  // namespace qv4200
