// The bundled simulator as a child process of one tool run (--sim): started on a
// pseudo-terminal, and ended with the run however the run ends.
#ifndef QV4200_TOOL_SIM_PROCESS_H
#define QV4200_TOOL_SIM_PROCESS_H

#include <string>

namespace qv4200 {

// The simulator's process for one tool run; it serves its serial front and names the
// resource to open on it.
class SimulatorProcess {
public:
    // Starts qv4200-sim --serial and reads the resource it names; ToolError(exitInstrument)
    // when it cannot be started or names none.
    SimulatorProcess();
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;
    const std::string& resource() const { return resource_; }

private:
    void stop();
    int pid_ = -1;
    std::string resource_;
};

// The path of the qv4200-sim program: $QV4200_SIM, next to this program, in the build
// tree beside it, or on PATH.
std::string simulatorProgram();

}  // namespace qv4200

#endif
