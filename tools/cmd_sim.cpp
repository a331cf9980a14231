// sim: the bundled simulator in the foreground.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "commands.h"

namespace qv4200 {

void addSimCommand(CLI::App& app) {
    CLI::App* sub = app.add_subcommand("sim",
                                       "run the simulator in the foreground (options as "
                                       "qv4200-sim's: --serial, --vxi11 PORT, ...)");
    sub->allow_extras();
    sub->prefix_command();
    sub->callback([sub] {
        std::vector<std::string> args = sub->remaining();
        if (args.empty()) args.emplace_back("--serial");
        const std::string program = simulatorProgram();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(program.c_str(), argv.data());
        throw ToolError(exitInstrument, "cannot run " + program + ": " + std::strerror(errno));
    });
}

}  // namespace qv4200
