/*
 * Finds the instrument a run talks to, opens a session on it and turns failing statuses into
 * ToolError. resolveTarget settles the resource and timeout; Link then starts the simulator if
 * asked, opens the trace and installs the wire watch, so that the opening done afterwards by
 * Session or RawSession is already watched. Teardown runs the other way: the derived destructor
 * closes the VISA session, ~Link stops the watch before closing its file, and the simulator member
 * goes last, so it outlives the session that uses it.
 */
#include "session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "config.h"
#include "instrument_tables.h"
#include "quantity.h"
#include "text.h"
#include "wiretrace.h"

#if __has_include(<qvisa_ext.h>)
#include <qvisa_ext.h>
#endif

extern char** environ;

namespace qv4200 {

namespace {

// The session's timeout when the user gives none: the driver's between its calls.
constexpr ViUInt32 defaultTimeoutMs = 4000;

// `where` names the source of the text in the error, the option or the configuration entry. The
// result is whole milliseconds and at least 1: 2.5 s gives 2500, while 0.0004 s rounds to 0 and is
// lifted to 1, because a VISA timeout of 0 means not waiting at all. The upper limit of 3600 s
// gives 3600000, which fits in 32 bits.
ViUInt32 timeoutFrom(const std::string& text, const std::string& where) {
    const QuantityResult q = parseQuantity(text, QuantityKind::Time);
    if (!q.value) throw ToolError(exitUsage, where + " " + text + ": " + q.error);
    if (*q.value <= 0.0 || *q.value > 3600.0)
        throw ToolError(exitUsage, where + " " + text + ": give a time above 0 and up to 1 hour");
    return static_cast<ViUInt32>(std::max(1.0, std::round(*q.value * 1000.0)));
}

}  // namespace

// Failing statuses are negative; the cast to unsigned shows them in the usual VISA form, such as
// 0xBFFF0015 for a timeout.
std::string statusText(ViSession vi, ViStatus status) {
    ViChar message[DVQV4200_ERROR_MESSAGE_SIZE] = "";
    dvQV4200_errorMessage(vi, status, message);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
    return std::string(message) + " (" + code + ")";
}

// The cause is used only if it was kept for this same status, so one left by a different failure
// is not attached to the message. Without the qvisa extensions the answer is always nothing.
std::optional<std::string> qvisaCause([[maybe_unused]] ViStatus status) {
#ifdef QVISA_HAVE_EXTENSIONS
    ViChar cause[QVISA_CAUSE_BUFLEN] = "";
    if (qvisaLastCause(cause, sizeof cause) == status && cause[0] != '\0') return cause;
#endif
    return std::nullopt;
}

void sayTo(bool quiet, const std::string& line) {
    if (!quiet) std::fprintf(stderr, "%s\n", line.c_str());
}

// The resource comes from -r, then QV4200_RESOURCE, then the configuration; the timeout from
// --timeout, then the configuration. timeoutMs stays empty when neither gives one, which later
// code reads as leaving the driver's own timeout alone.
Target resolveTarget(const GlobalOptions& options) {
    const Config config = loadConfig();
    Target target;
    if (options.sim && !options.resource.empty()) {
        throw ToolError(exitUsage, "--sim and -r " + options.resource +
                                       " name two instruments; give one of them");
    }
    if (!options.timeout.empty()) {
        target.timeoutMs = timeoutFrom(options.timeout, "--timeout");
    } else if (config.timeout) {
        target.timeoutMs = timeoutFrom(*config.timeout, config.path + ": timeout");
    }
    // The timeout is settled before this return, so it holds for the simulator too. The
    // environment and the configured resource are not consulted with --sim, and so cannot conflict
    // with it.
    if (options.sim) {
        target.simulated = true;
        return target;
    }
    target.resource = options.resource;
    if (target.resource.empty()) {
        // A variable that is set but empty counts as unset, and the configuration gets its turn.
        if (const char* env = std::getenv("QV4200_RESOURCE"); env && *env) target.resource = env;
    }
    if (target.resource.empty() && config.resource) target.resource = *config.resource;
    if (target.resource.empty()) {
        throw ToolError(exitUsage,
                        "no instrument named. Give one with -r RESOURCE (e.g. -r "
                        "ASRL/dev/ttyUSB0::INSTR or -r TCPIP::192.0.2.7::INSTR; qv4200 list "
                        "finds them), set QV4200_RESOURCE, or set resource in " +
                            config.path + "; or use --sim for the bundled simulator");
    }
    return target;
}

// For a tool at /build/tools/qv4200 the candidates are /build/tools/qv4200-sim and then
// /build/sim/qv4200-sim. The bare name at the end has no slash, which makes posix_spawnp search
// PATH.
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

SimulatorProcess::SimulatorProcess() {
    int out[2];
    // Close-on-exec keeps both pipe ends from leaking into the simulator. The copy that dup2 puts
    // on its standard output does not carry the flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0) {
        throw ToolError(exitInstrument,
                        "cannot start the simulator: " + std::string(std::strerror(errno)));
    }
    // posix_spawnp wants writable char pointers, so the strings are locals that live until the
    // call is done.
    std::string program = simulatorProgram();
    std::string serial = "--serial";
    std::vector<char*> argv{program.data(), serial.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // With /dev/null as its input the simulator cannot take keystrokes meant for the tool.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading: while it is open, a simulator that
    // exits without printing would never produce end of file, and the read below would hang.
    close(out[1]);
    // posix_spawnp returns the error number itself, so rc and not errno goes into the message.
    if (rc != 0) {
        close(out[0]);
        throw ToolError(exitInstrument,
                        "cannot start the simulator " + program + ": " + std::strerror(rc));
    }
    pid_ = pid;
    // The simulator prints the resource to open on its first line.
    std::string line;
    // Reading stops at the line feed, at end of file, on an error or after 512 characters.
    // Whatever was collected must then start with "ASRL" to be accepted as a resource.
    char c = 0;
    while (line.size() < 512 && read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    if (line.rfind("ASRL", 0) != 0) {
        throw ToolError(exitInstrument, "the simulator did not report its serial resource");
    }
    resource_ = line;
}

SimulatorProcess::~SimulatorProcess() {
    // The guard matters because kill with -1 would signal every process the user may signal.
    // Waiting afterwards reaps the child, so no zombie is left.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

// If the trace file cannot be opened, ~Link does not run, but the simulator_ member is already
// complete and its destructor still ends the child.
Link::Link(const GlobalOptions& options) : target_(resolveTarget(options)), quiet_(options.quiet) {
    if (target_.simulated) {
        simulator_ = std::make_unique<SimulatorProcess>();
        target_.resource = simulator_->resource();
    }
    if (!options.traceFile.empty()) {
        trace_ = options.traceFile == "-" ? stderr : std::fopen(options.traceFile.c_str(), "w");
        if (trace_ == nullptr) {
            throw ToolError(exitInstrument, "cannot write the trace file " + options.traceFile +
                                                ": " + std::strerror(errno));
        }
    }
    // Called even when trace_ is null, since the watch also feeds the progress display.
    startWireWatch(trace_);
}

Link::~Link() {
    stopWireWatch();
    if (trace_ != nullptr && trace_ != stderr) std::fclose(trace_);
}

// Uses VI_NULL because there may be no usable session after a failed open. When qvisa has a cause
// it comes first, with the status text in parentheses after it.
std::string Link::openFailure(ViStatus status) const {
    std::string text = statusText(VI_NULL, status);
    if (const auto cause = qvisaCause(status)) text = *cause + " (" + text + ")";
    return "cannot open " + target_.resource + ": " + text;
}

void Link::applyTimeout() const {
    viSetAttribute(vi_, VI_ATTR_TMO_VALUE, target_.timeoutMs.value_or(defaultTimeoutMs));
}

// The timeout is restored before the status is looked at, so a failed call leaves the session with
// the user's value as well. Warnings are positive and pass as success. The first entry in `names`
// with this status decides: a pair with the option "--offset 100 V" turns the failure into a usage
// error that starts with that text.
void Link::check(ViStatus status, const std::string& what, const ParameterNames& names) const {
    if (target_.timeoutMs && vi_ != VI_NULL) applyTimeout();
    if (status >= VI_SUCCESS) return;
    for (const auto& [parameter, option] : names) {
        if (parameter == status) {
            throw ToolError(exitUsage,
                            option + ": refused by the driver: " + statusText(vi_, status));
        }
    }
    throw ToolError(exitInstrument, what + ": " + statusText(vi_, status));
}

void Link::say(const std::string& line) const {
    sayTo(quiet_, line);
}

Session::Session(const GlobalOptions& options) : Link(options) {
    const ViStatus status =
        dvQV4200_init(target_.resource.data(), options.noIdQuery ? VI_FALSE : VI_TRUE, &vi_);
    if (status < VI_SUCCESS) {
        // The message is built before the close, because qvisa's cause belongs to this thread's
        // last call. The close has to happen here: a constructor that throws does not get its
        // destructor run.
        const std::string message = openFailure(status);
        if (vi_ != VI_NULL) dvQV4200_close(vi_);
        vi_ = VI_NULL;
        throw ToolError(exitInstrument, message);
    }
    // Only now does the user's timeout take effect; dvQV4200_init has run with the driver's own.
    if (target_.timeoutMs) applyTimeout();
}

Session::~Session() {
    if (vi_ != VI_NULL) dvQV4200_close(vi_);
}

// The answer is cached only after check has passed, so a failed query is asked again next time.
// Line ends are removed before escaping; otherwise they would show as \r\n in the text.
const std::string& Session::identity() {
    if (!identity_) {
        ViChar driverRevision[DVQV4200_DRIVER_REVISION_SIZE] = "";
        ViChar instrumentRevision[DVQV4200_INSTRUMENT_REVISION_SIZE] = "";
        check(dvQV4200_revisionQuery(vi(), driverRevision, instrumentRevision), "identification");
        identity_ = printable(withoutLineEnd(instrumentRevision));
    }
    return *identity_;
}

RawSession::RawSession(const GlobalOptions& options) : Link(options) {
    ViStatus status = viOpenDefaultRM(&rm_);
    if (status >= VI_SUCCESS) status = viOpen(rm_, target_.resource.data(), VI_NULL, VI_NULL, &vi_);
    if (status < VI_SUCCESS) {
        const std::string message = openFailure(status);
        // Closing the resource manager session also closes what was opened through it, so vi_
        // needs no close of its own here, below or in the destructor.
        if (rm_ != VI_NULL) viClose(rm_);
        rm_ = VI_NULL;
        vi_ = VI_NULL;
        throw ToolError(exitInstrument, message);
    }
    ViUInt16 type = 0;
    viGetAttribute(vi_, VI_ATTR_INTF_TYPE, &type);
    // These attributes belong to serial lines; other interfaces skip the block.
    if (type == VI_INTF_ASRL) {
        const std::pair<ViAttr, ViAttrState> line[] = {
            {VI_ATTR_ASRL_BAUD, instrument::serialBaud},
            {VI_ATTR_ASRL_DATA_BITS, instrument::serialDataBits},
            {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE},
            {VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_NONE},
            {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_RTS_CTS},
            {VI_ATTR_TERMCHAR, instrument::replyTerminator},
            {VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR},
            {VI_ATTR_ASRL_END_OUT, VI_ASRL_END_NONE},
        };
        // A setting that is refused ends the opening, as talking with the wrong line settings
        // would only give garbled or missing replies.
        for (const auto& [attribute, value] : line) {
            status = viSetAttribute(vi_, attribute, value);
            if (status < VI_SUCCESS) {
                const std::string message = openFailure(status);
                viClose(rm_);
                throw ToolError(exitInstrument, message);
            }
        }
    }
    // Keeps a read on other interfaces from ending at a data byte that equals the terminator.
    // Serial reads still end there, through VI_ATTR_ASRL_END_IN.
    viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_FALSE);
    // Unlike Session, this always sets a timeout, defaultTimeoutMs if the user gave none, because
    // no driver has set one.
    applyTimeout();
}

RawSession::~RawSession() {
    if (rm_ != VI_NULL) viClose(rm_);
}

}  // namespace qv4200
