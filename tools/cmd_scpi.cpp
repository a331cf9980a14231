// scpi: raw commands on a plain session (nothing sent before the user's command), a
// reply printed with its control characters escaped, a binary block written to -o or
// summarized, and the instrument's error queue read after a command without reply.
#include <cstdio>
#include <memory>

#include "commands.h"
#include "output_file.h"
#include "raw_reply.h"
#include "shell.h"
#include "text.h"

namespace qv4200 {
namespace {

struct ScpiOptions {
    std::string command;
    bool interactive = false;
    bool check = true;
    // Empty when no file is asked for; runScpi derives runOne's toFile from it.
    std::string output;
    bool force = false;
};

// Runs one command; a failure is thrown.
void runOne(const RawSession& link, const ScpiOptions& o, const std::string& command, bool toFile) {
    sendCommand(link, command);
    if (isQuery(command)) {
        Reply reply;
        try {
            reply = readReply(link);
        } catch (const ToolError& e) {
            // A query the instrument refused has no reply: say why, from its error queue.
            if (o.check) {
                const auto errors = instrumentErrors(link);
                if (!errors.empty()) {
                    throw ToolError(
                        exitInstrument,
                        std::string(e.what()) + "; the instrument reports " + errors.front());
                }
            }
            throw;
        }
        if (!reply.block) {
            std::printf("%s\n", printable(reply.text).c_str());
        } else if (toFile) {
            OutputFile file(o.output, o.force);
            // A failed write stays on the stream's error flag; committing the file reports it.
            (void)std::fwrite(reply.data.data(), 1, reply.data.size(), file.stream());
            file.commit();
            link.say("block of " + std::to_string(reply.data.size()) + " bytes written to " +
                     o.output);
        } else {
            std::printf("block %s: %zu bytes: %s\n", reply.header.c_str(), reply.data.size(),
                        hexSummary(reply.data.data(), reply.data.size(), 16).c_str());
        }
        return;
    }
    if (o.check) {
        const auto errors = instrumentErrors(link);
        if (!errors.empty()) {
            std::string all;
            for (const std::string& e : errors) all += (all.empty() ? "" : "; ") + e;
            throw ToolError(exitInstrument, printable(command) + ": the instrument reports " + all);
        }
    }
}

void runScpi(const GlobalOptions& global, const ScpiOptions& o) {
    // The checks on the options and on the output file come before the session is opened, so a
    // usage error causes no instrument traffic.
    if (!o.interactive && o.command.empty())
        throw ToolError(exitUsage, "give a command, or -i for a session");
    if (o.interactive && !o.command.empty())
        throw ToolError(exitUsage, "give a command or -i, not both");
    if (o.interactive && !o.output.empty())
        throw ToolError(exitUsage, "-o is for one command; the shell summarizes blocks");
    if (!o.output.empty()) refuseExisting(o.output, o.force);
    // This one session lasts for the whole shell; the commands entered there follow each other on
    // the same link.
    RawSession link(global);
    if (!o.interactive) {
        runOne(link, o, o.command, !o.output.empty());
        return;
    }
    // A ToolError is printed and the line counts as done, so one refused command does not end the
    // shell. Other exceptions are not caught here.
    runShell([&](const std::string& line) {
        try {
            runOne(link, o, line, false);
        } catch (const ToolError& e) {
            std::printf("error: %s\n", e.what());
        }
    });
}

}  // namespace

void addScpiCommand(CLI::App& app, const GlobalOptions& global) {
    auto o = std::make_shared<ScpiOptions>();
    CLI::App* sub = app.add_subcommand("scpi", "send a raw command; a query's reply is printed");
    sub->add_option("command", o->command,
                    "the command, e.g. \"*IDN?\" (a carriage return is added)");
    sub->add_flag("-i,--interactive", o->interactive,
                  "a shell: one command per line, with editing, history and completion");
    // The ! makes --no-check store false in the same variable; with neither flag the initializer's
    // true stays.
    sub->add_flag("--check,!--no-check", o->check,
                  "after a command without reply, read the instrument's error queue and fail "
                  "on an error (default: on)");
    sub->add_option("-o,--output", o->output, "write a binary block reply to FILE");
    sub->add_flag("-f,--force", o->force, "replace an existing FILE");
    // global is held by reference and has to outlive the parse; the options are shared, since this
    // function has returned by then.
    sub->callback([&global, o] { runScpi(global, *o); });
}

}  // namespace qv4200
