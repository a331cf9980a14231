#include "session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "wiretrace.h"

extern char** environ;

namespace qv4200 {

std::string statusText(ViSession vi, ViStatus status) {
    ViChar message[512] = "";
    dvQV4200_errorMessage(vi, status, message);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
    return std::string(message) + " (" + code + ")";
}

std::string simulatorProgram() {
    if (const char* env = std::getenv("QV4200_SIM"); env && *env) {
        return env;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const fs::path& candidate :
             {self.parent_path() / "qv4200-sim",
              self.parent_path().parent_path() / "sim" / "qv4200-sim"}) {
            if (fs::exists(candidate, ec)) {
                return candidate.string();
            }
        }
    }
    return "qv4200-sim";  // from PATH
}

SimulatorProcess::SimulatorProcess(const std::vector<std::string>& extraArguments) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        throw ToolError(exitInstrument,
                        "cannot start the simulator: " + std::string(std::strerror(errno)));
    }
    const std::string program = simulatorProgram();
    std::vector<std::string> args{program, "--serial"};
    args.insert(args.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        throw ToolError(exitInstrument,
                        "cannot start the simulator " + program + ": " + std::strerror(rc));
    }
    pid_ = pid;

    // The simulator prints the resource to open on its first line.
    std::string line;
    char c = 0;
    while (line.size() < 512 && read(out[0], &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    close(out[0]);
    if (line.rfind("ASRL", 0) != 0) {
        throw ToolError(exitInstrument, "the simulator did not report its serial resource");
    }
    resource_ = line;
}

SimulatorProcess::~SimulatorProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

Session::Session(const GlobalOptions& options) : quiet_(options.quiet) {
    resource_ = options.resource;
    if (resource_.empty() && !options.sim) {
        if (const char* env = std::getenv("QV4200_RESOURCE"); env && *env) {
            resource_ = env;
        }
    }
    if (resource_.empty() || options.sim) {
        simulator_ = std::make_unique<SimulatorProcess>();
        resource_ = simulator_->resource();
    }
    if (!options.traceFile.empty()) {
        trace_ = options.traceFile == "-" ? stderr : std::fopen(options.traceFile.c_str(), "w");
        if (trace_ == nullptr) {
            throw ToolError(exitUsage, "cannot write the trace file " + options.traceFile);
        }
    }
    startWireWatch(trace_);
    const ViStatus status =
        dvQV4200_init(resource_.data(), options.noIdQuery ? VI_FALSE : VI_TRUE, &vi_);
    if (status < VI_SUCCESS) {
        const std::string text = statusText(vi_, status);
        if (vi_ != VI_NULL) {
            dvQV4200_close(vi_);
            vi_ = VI_NULL;
        }
        throw ToolError(exitInstrument, "cannot open " + resource_ + ": " + text);
    }
}

Session::~Session() {
    if (vi_ != VI_NULL) {
        dvQV4200_close(vi_);
    }
    stopWireWatch();
    if (trace_ != nullptr && trace_ != stderr) std::fclose(trace_);
}

void Session::check(ViStatus status, const std::string& what) const {
    if (status < VI_SUCCESS) {
        throw ToolError(exitInstrument, what + ": " + statusText(vi_, status));
    }
}

}  // namespace qv4200

namespace qv4200 {

std::string readReply(const Session& session) {
    std::string reply;
    std::vector<ViChar> buffer(512);
    for (;;) {
        ViUInt32 count = 0;
        const ViStatus status = dvQV4200_readInstrData(
            session.vi(), static_cast<ViInt32>(buffer.size()), buffer.data(), &count);
        reply.append(buffer.data(), count);
        session.check(status, "reading the reply");
        if (status != VI_SUCCESS_MAX_CNT) break;
    }
    while (!reply.empty() && (reply.back() == '\r' || reply.back() == '\n')) reply.pop_back();
    return reply;
}

}  // namespace qv4200
