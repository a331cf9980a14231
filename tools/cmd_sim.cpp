// sim: the bundled simulator in the foreground, with qv4200-sim's own options.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "signals.h"
#include "sim_process.h"

namespace qv4200 {

void addSimCommand(CLI::App& app) {
    CLI::App* sub =
        app.add_subcommand("sim",
                           "run the simulator in the foreground (qv4200-sim's options: --serial, "
                           "--vxi11 PORT, ...; sim --help lists them)");
    // Everything after "sim" is the simulator's, --help included (it prints the
    // simulator's options); none of it is the tool's.
    sub->prefix_command();
    sub->set_help_flag();
    sub->fallthrough(false);
    sub->allow_extras();
    sub->callback([sub] {
        std::vector<std::string> args = sub->remaining();
        if (args.empty()) args.emplace_back("--serial");
        const std::string program = simulatorProgram();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (std::find(args.begin(), args.end(), "--help") != args.end() ||
            std::find(args.begin(), args.end(), "-h") != args.end()) {
            std::printf("Usage: qv4200 sim [QV4200-SIM OPTIONS]\n"
                        "Runs the simulator in the foreground; its options:\n\n");
        }
        // Only shows what is on stdout so far; its errors are reported when the tool exits.
        (void)std::fflush(stdout);
        // The simulator handles its own signals: none blocked or ignored on its behalf.
        resetSignalsForExec();
        execvp(program.c_str(), argv.data());
        throw ToolError(exitInstrument, "cannot run " + program + ": " + std::strerror(errno));
    });
}

}  // namespace qv4200
