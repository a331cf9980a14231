#include "sim_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "errors.h"
#include "signals.h"

namespace qv4200 {

std::string simulatorProgram() {
    if (const char* env = std::getenv("QV4200_SIM"); env && *env) return env;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const fs::path& candidate :
             {self.parent_path() / "qv4200-sim",
              self.parent_path().parent_path() / "sim" / "qv4200-sim"}) {
            if (fs::exists(candidate, ec)) return candidate.string();
        }
    }
    return "qv4200-sim";  // from PATH
}

namespace {

// `program` as execv takes it: a name without a slash is looked up on PATH here, before
// the fork, since the child may only make async-signal-safe calls.
std::string onPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= dirs.size()) {
        const std::size_t colon = std::min(dirs.find(':', at), dirs.size());
        const std::string dir = dirs.substr(at, colon - at);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        at = colon + 1;
    }
    return program;
}

}  // namespace

SimulatorProcess::SimulatorProcess() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        throw ToolError(exitInstrument,
                        "cannot start the simulator: " + std::string(std::strerror(errno)));
    }
    const std::string program = onPath(simulatorProgram());
    std::string serial = "--serial";
    std::vector<char*> argv{const_cast<char*>(program.c_str()), serial.data(), nullptr};
    const pid_t parent = getpid();
    // The simulator lives exactly as long as the tool: the kernel ends it when the tool
    // goes, however the tool goes (PR_SET_PDEATHSIG), a signal's cleanup stops its
    // process group, and its standard output is a pipe the tool reads one line from,
    // never the tool's own (a caller's $(...) or pipe ends when the tool does).
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        resetSignalsForExec();
        dup2(out[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, STDIN_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    if (pid < 0) {
        const int cause = errno;
        close(out[0]);
        throw ToolError(exitInstrument,
                        "cannot start the simulator " + program + ": " + std::strerror(cause));
    }
    setpgid(pid, pid);
    pid_ = pid;
    stopIfInterrupted(pid_);
    // The simulator prints the resource to open on its first line.
    std::string line;
    char c = 0;
    while (line.size() < 512 && read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    if (line.rfind("ASRL", 0) != 0) {
        stop();
        throw ToolError(exitInstrument, "the simulator " + program +
                                            " did not start (no serial resource reported)");
    }
    resource_ = line;
}

void SimulatorProcess::stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    releaseChild(pid_);
    pid_ = -1;
}

SimulatorProcess::~SimulatorProcess() {
    stop();
}

}  // namespace qv4200
