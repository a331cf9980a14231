// qv4200: everyday jobs on a QV4200 oscilloscope (or, with --sim, the bundled
// simulator), one command each.
#include <cstdio>
#include <exception>

#include "commands.h"
#include "options.h"
#include "signals.h"

// Only the option table is built outside the try below; it throws only for a
// fault in this file, and that should abort.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
    using namespace qv4200;
    startSignalWatch();
    rememberCommandLine(argc, argv);
    CLI::App app{"qv4200 - control a QV4200 oscilloscope through the dvQV4200 driver"};
    app.require_subcommand(1);
    app.fallthrough();  // global options may also follow the subcommand
    app.set_version_flag("--version", std::string("qv4200 ") + QV4200_VERSION + " (driver " +
                                          DVQV4200_REVISION + ")");
    GlobalOptions global;
    app.add_option("-r,--resource", global.resource,
                   "VISA resource, e.g. ASRL/dev/ttyUSB0::INSTR or TCPIP::192.0.2.7::INSTR "
                   "(default: $QV4200_RESOURCE, else resource in "
                   "~/.config/qv4200/config.toml)");
    app.add_flag("--sim", global.sim,
                 "start the bundled simulator on a pseudo-terminal and use it (not with -r)");
    app.add_flag("--no-id-query", global.noIdQuery, "do not check the instrument's identity");
    app.add_option("--timeout", global.timeout,
                   "how long to wait for the instrument between transfers, e.g. 10s "
                   "(default 4s, or timeout in the config file)");
    app.add_option("--trace", global.traceFile,
                   "log every write and read to FILE, or - for stderr");
    app.add_flag("-q,--quiet", global.quiet, "print only the requested data");
    app.footer(
        "Exit codes: 0 success; 1 an instrument or I/O error (PC files and standard output "
        "too); 2 a usage error; 128+N ended by signal N (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP), "
        "with no unfinished file left behind.");

    addInfoCommand(app, global);
    addAcquireCommand(app, global);
    addMeasureCommand(app, global);
    addMeterCommand(app, global);
    addFileCommands(app, global);
    addScreenshotCommand(app, global);
    addScpiCommand(app, global);
    addListCommand(app, global);
    addSimCommand(app);
    addServeCommand(app, global);

    try {
        app.parse(argc, argv);
        checkStandardOutput();
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? exitOk : exitUsage;
    } catch (const ToolError& e) {
        // A failure to write to stderr has nowhere to be reported.
        (void)std::fprintf(stderr, "qv4200: %s\n", e.what());
        return e.exitCode();
    } catch (const std::exception& e) {
        // A failure to write to stderr has nowhere to be reported.
        (void)std::fprintf(stderr, "qv4200: %s\n", e.what());
        return exitInstrument;
    }
    return exitOk;
}
