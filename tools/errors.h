// How the tool ends: its exit codes, and the failure that carries one to main with a
// one-line message.
#ifndef QV4200_TOOL_ERRORS_H
#define QV4200_TOOL_ERRORS_H

#include <stdexcept>
#include <string>

namespace qv4200 {

inline constexpr int exitOk = 0;
inline constexpr int exitInstrument = 1;  // an instrument or I/O error, PC files included
inline constexpr int exitUsage = 2;       // the command line asks for something invalid

class ToolError : public std::runtime_error {
public:
    ToolError(int exitCode, const std::string& message)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

}  // namespace qv4200

#endif
