// One instrument session of the tool: the resource (given, from QV4200_RESOURCE, or the
// bundled simulator started for the run), the driver session, the wire trace, and the
// turning of driver statuses into messages and exit codes.
#ifndef QV4200_TOOL_SESSION_H
#define QV4200_TOOL_SESSION_H

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <dvQV4200.h>
#include <visa.h>

namespace qv4200 {

inline constexpr int exitOk = 0;
inline constexpr int exitInstrument = 1;  // an instrument or I/O error
inline constexpr int exitUsage = 2;

// A failure that ends the tool with its exit code and one line on stderr.
class ToolError : public std::runtime_error {
public:
    ToolError(int exitCode, const std::string& message)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

struct GlobalOptions {
    std::string resource;  // empty: QV4200_RESOURCE, else the simulator
    bool sim = false;      // start the bundled simulator and use it
    bool noIdQuery = false;
    std::string traceFile;  // "-" for stderr
    bool quiet = false;
};

// The bundled simulator, run as a child process on a pseudo-terminal for the length of
// one tool run.
class SimulatorProcess {
public:
    explicit SimulatorProcess(const std::vector<std::string>& extraArguments = {});
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;
    const std::string& resource() const { return resource_; }

private:
    int pid_ = -1;
    std::string resource_;
};

// The path of the qv4200-sim program: $QV4200_SIM, next to this program, in the build
// tree beside it, or on PATH.
std::string simulatorProgram();

class Session {
public:
    explicit Session(const GlobalOptions& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ViSession vi() const { return vi_; }
    const std::string& resource() const { return resource_; }
    bool quiet() const { return quiet_; }

    // Throws ToolError(exitInstrument) for a negative status: "<what>: <message> (0x...)".
    void check(ViStatus status, const std::string& what) const;

private:
    std::unique_ptr<SimulatorProcess> simulator_;
    std::string resource_;
    ViSession vi_ = VI_NULL;
    FILE* trace_ = nullptr;
    bool quiet_ = false;
};

// Reads one reply with the raw read: up to its end (termination character or END),
// however long, without its line end.
std::string readReply(const Session& session);

// The driver's text for a status.
std::string statusText(ViSession vi, ViStatus status);

}  // namespace qv4200

#endif
