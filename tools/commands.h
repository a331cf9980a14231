// The tool's subcommands. Each adds itself to the application; its callback opens a
// session when it runs.
#ifndef QV4200_TOOL_COMMANDS_H
#define QV4200_TOOL_COMMANDS_H

#include <CLI/CLI.hpp>

#include "session.h"

namespace qv4200 {

void addInfoCommand(CLI::App& app, const GlobalOptions& global);
void addAcquireCommand(CLI::App& app, const GlobalOptions& global);
void addMeasureCommand(CLI::App& app, const GlobalOptions& global);
void addMeterCommand(CLI::App& app, const GlobalOptions& global);
void addFileCommands(CLI::App& app, const GlobalOptions& global);  // files, trace, setup
void addScreenshotCommand(CLI::App& app, const GlobalOptions& global);
void addScpiCommand(CLI::App& app, const GlobalOptions& global);
void addListCommand(CLI::App& app, const GlobalOptions& global);
void addSimCommand(CLI::App& app);
void addServeCommand(CLI::App& app, const GlobalOptions& global);

}  // namespace qv4200

#endif
