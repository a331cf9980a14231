// The interactive SCPI shell (scpi -i): line editing and history through libedit,
// "help", completion of command headers, and the same reply handling as one command.
#ifndef QV4200_TOOL_SHELL_H
#define QV4200_TOOL_SHELL_H

#include <functional>
#include <string>

namespace qv4200 {

// Reads lines until end of input or "quit"/"exit" and hands each to `run`. On a terminal
// with a prompt, editing and history kept in $XDG_STATE_HOME/qv4200/history; otherwise
// plain lines.
void runShell(const std::function<void(const std::string&)>& run);

}  // namespace qv4200

#endif
