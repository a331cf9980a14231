#include "session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "config.h"
#include "instrument_tables.h"
#include "output_file.h"
#include "quantity.h"
#include "sim_process.h"
#include "text.h"
#include "wiretrace.h"

#if __has_include(<qvisa_ext.h>)
#include <qvisa_ext.h>
#endif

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

std::string statusCode(ViStatus status) {
    char code[16];
    // The buffer holds the longest text this format makes.
    (void)std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
    return code;
}

std::string statusText(ViSession vi, ViStatus status) {
    ViChar message[DVQV4200_ERROR_MESSAGE_SIZE] = "";
    dvQV4200_errorMessage(vi, status, message);
    return std::string(message) + " (" + statusCode(status) + ")";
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
    // A failure to write to stderr has nowhere to be reported.
    if (!quiet) (void)std::fprintf(stderr, "%s\n", line.c_str());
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

Link::Link(const GlobalOptions& options) : target_(resolveTarget(options)), quiet_(options.quiet) {
    if (!options.traceFile.empty()) trace_ = openTraceFile(options.traceFile);
    if (target_.simulated) {
        simulator_ = std::make_unique<SimulatorProcess>();
        target_.resource = simulator_->resource();
    }
    startWireWatch(trace_);
}

FILE* openTraceFile(const std::string& path) {
    if (path == "-") return stderr;
    // The log of a run is kept whatever ends the run, so it is written in place; an
    // existing file is never replaced (the overwrite policy of every file the tool
    // writes), a device or a pipe is written as it is.
    if (!isStream(path) && std::filesystem::exists(std::filesystem::symlink_status(path))) {
        throw ToolError(exitUsage, "--trace " + path + ": exists; give another name or remove it");
    }
    const int fd = isStream(path)
                       ? open(path.c_str(), O_WRONLY | O_CLOEXEC)
                       : open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    FILE* file = fd < 0 ? nullptr : fdopen(fd, "w");
    if (file == nullptr) {
        const int cause = errno;
        if (fd >= 0) close(fd);
        if (cause == EEXIST)
            throw ToolError(exitUsage,
                            "--trace " + path + ": exists; give another name or remove it");
        throw ToolError(exitInstrument,
                        "cannot write the trace file " + path + ": " + std::strerror(cause));
    }
    return file;
}

Link::~Link() {
    stopWireWatch();
    // Nothing is lost on closing: the stream was only read, or the file is given up.
    if (trace_ != nullptr && trace_ != stderr) (void)std::fclose(trace_);
}

std::string Link::openFailure(ViStatus status) const {
    // The operating system's or the link's cause says what happened ("connection
    // refused"); the status's own text would add a guess that contradicts it.
    std::string text = statusText(VI_NULL, status);
    if (const auto cause = qvisaCause(status)) text = *cause + " (" + statusCode(status) + ")";
    return "cannot open " + target_.resource + ": " + text;
}

void Link::applyTimeout() const {
    viSetAttribute(vi_, VI_ATTR_TMO_VALUE, target_.timeoutMs.value_or(defaultTimeoutMs));
}

void Link::check(ViStatus status, const std::string& what, const ParameterNames& names) const {
    if (target_.timeoutMs && vi_ != VI_NULL) applyTimeout();
    if (status >= VI_SUCCESS) return;
    for (const auto& [parameter, option] : names) {
        if (parameter == status) {
            throw ToolError(exitUsage,
                            option + ": refused by the driver: " + statusText(vi_, status));
        }
    }
    if (status == DVQV4200_ERROR_INSTRUMENT_SPECIFIC && vi_ != VI_NULL) {
        // The status check saw an error bit; what the error was is in the instrument's
        // queue, in its own words.
        std::string reported;
        for (int i = 0; i < 10; ++i) {
            ViInt32 code = 0;
            ViChar text[DVQV4200_ERROR_TEXT_SIZE] = "";
            if (dvQV4200_errorQuery(vi_, &code, text) < VI_SUCCESS || code == 0) break;
            reported += (reported.empty() ? "" : "; ") + std::to_string(code) + "," +
                        printable(withoutLineEnd(text));
        }
        if (!reported.empty()) {
            throw ToolError(exitInstrument, what + ": the instrument reports " + reported + " (" +
                                                statusCode(status) + ")");
        }
    }
    throw ToolError(exitInstrument, what + ": " + statusText(vi_, status));
}

void Link::say(const std::string& line) const {
    sayTo(quiet_, line);
}

Session::Session(const GlobalOptions& options) : Link(options) {
    // The driver opens with timeouts of its own; the user's is honoured by asking once
    // within it first, on a plain session.
    if (target_.timeoutMs) answersWithin(*target_.timeoutMs);
    const ViStatus status =
        dvQV4200_init(target_.resource.data(), options.noIdQuery ? VI_FALSE : VI_TRUE, &vi_);
    if (status < VI_SUCCESS) {
        const std::string message = openFailure(status);
        if (vi_ != VI_NULL) dvQV4200_close(vi_);
        vi_ = VI_NULL;
        throw ToolError(exitInstrument, message);
    }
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

namespace {

// Opens a plain VISA session on `resource`: the serial line set as the driver sets it,
// nothing sent. A failure is returned with the session pair closed.
ViStatus openPlain(const std::string& resource, ViSession& rm, ViSession& vi) {
    ViStatus status = viOpenDefaultRM(&rm);
    std::string name = resource;
    if (status >= VI_SUCCESS) status = viOpen(rm, name.data(), VI_NULL, VI_NULL, &vi);
    ViUInt16 type = 0;
    if (status >= VI_SUCCESS) status = viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type);
    if (status >= VI_SUCCESS && type == VI_INTF_ASRL) {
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
        for (const auto& [attribute, value] : line) {
            status = viSetAttribute(vi, attribute, value);
            if (status < VI_SUCCESS) break;
        }
    }
    if (status >= VI_SUCCESS) status = viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_FALSE);
    if (status < VI_SUCCESS) {
        // The cause of the failure is kept for the message: closing must not replace it.
        if (rm != VI_NULL) viClose(rm);
        rm = VI_NULL;
        vi = VI_NULL;
    }
    return status;
}

// How long a serial line must stay silent to count as clean: a line nothing arrives on
// at all is clean after a few character times; one that was sending (a trace an
// interrupted run stopped reading) only when it has been quiet for a while.
constexpr auto idleGap = std::chrono::milliseconds(1);
constexpr auto quietGap = std::chrono::milliseconds(50);
// The longest a line may keep sending what an earlier run asked for: a whole record
// of every channel at 115200 baud, with room to spare.
constexpr auto drainBound = std::chrono::seconds(10);

// Drops what arrives on a serial line until it has been quiet: for `gap` after the last
// byte, or for idleGap when nothing arrives at all and `expectSilence`.
void drainSerial(ViSession vi, const std::string& resource, std::chrono::steady_clock::duration gap,
                 bool expectSilence) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto quietSince = start;
    bool heard = !expectSilence;
    for (;;) {
        ViUInt32 available = 0;
        if (viGetAttribute(vi, VI_ATTR_ASRL_AVAIL_NUM, &available) < VI_SUCCESS) {
            viFlush(vi, VI_IO_IN_BUF_DISCARD);
            return;
        }
        const auto now = Clock::now();
        if (available > 0) {
            viFlush(vi, VI_IO_IN_BUF_DISCARD);
            heard = true;
            quietSince = now;
        } else if (now - quietSince >= (heard ? gap : Clock::duration(idleGap))) {
            return;
        }
        if (now - start > drainBound) {
            throw ToolError(exitInstrument, resource +
                                                ": the line never went quiet (another program "
                                                "talking to the instrument?)");
        }
        std::this_thread::sleep_for(heard ? std::chrono::milliseconds(5)
                                          : std::chrono::microseconds(200));
    }
}

// Whether `reply` is an identification: four comma-separated printable fields.
bool isIdentity(std::string_view reply) {
    reply = withoutLineEnd(reply);
    if (reply.empty()) return false;
    for (unsigned char c : reply)
        if (c < 0x20 || c > 0x7E) return false;
    return std::count(reply.begin(), reply.end(), ',') == 3;
}

// What an earlier run left on the link goes before the first command. On a serial line
// that is the rest of a reply it stopped reading (the instrument goes on sending it), a
// reply to a query it sent just before it ended (which may not have started yet: a
// silent line proves nothing), and a command it cut short. So the line is drained, a
// lone carriage return ends any partial command, and "*IDN?" is asked: the replies up to
// its answer are dropped, and the line is drained once more in case that answer was
// itself an old one. Any other link gets a device clear. The instrument's error queue
// and status registers stay as they were. Returns the status of the failed exchange when
// the instrument did not answer, else VI_SUCCESS.
ViStatus cleanLink(ViSession vi, const std::string& resource) {
    ViUInt16 type = 0;
    viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type);
    if (type != VI_INTF_ASRL) {
        viClear(vi);  // a link without a device clear has nothing to empty
        return VI_SUCCESS;
    }
    drainSerial(vi, resource, quietGap, true);
    static constexpr char sync[] = "\r*IDN?\r";
    ViUInt32 count = 0;
    ViStatus status = viWrite(vi, reinterpret_cast<ViConstBuf>(sync), sizeof sync - 1, &count);
    const auto deadline = std::chrono::steady_clock::now() + drainBound;
    std::string reply;
    std::array<unsigned char, 4096> buffer{};
    while (status >= VI_SUCCESS) {
        status = viRead(vi, buffer.data(), static_cast<ViUInt32>(buffer.size()), &count);
        if (status < VI_SUCCESS) break;
        reply.append(reinterpret_cast<const char*>(buffer.data()), count);
        if (status == VI_SUCCESS_MAX_CNT && reply.size() < 512) continue;
        if (status != VI_SUCCESS_MAX_CNT && isIdentity(reply)) {
            drainSerial(vi, resource, quietGap, false);
            return VI_SUCCESS;
        }
        reply.clear();
        if (std::chrono::steady_clock::now() > deadline) break;
    }
    return status < VI_SUCCESS ? status : ViStatus{VI_ERROR_TMO};
}

ToolError noAnswer(const std::string& resource, ViStatus status, ViUInt32 timeoutMs) {
    if (status == VI_ERROR_TMO) {
        return ToolError(exitInstrument, "cannot open " + resource +
                                             ": no answer to *IDN? within " +
                                             engineering(timeoutMs / 1000.0, "s"));
    }
    return ToolError(exitInstrument,
                     "cannot open " + resource + ": asking *IDN?: " + statusText(VI_NULL, status));
}

}  // namespace

RawSession::RawSession(const GlobalOptions& options) : Link(options) {
    const ViStatus status = openPlain(target_.resource, rm_, vi_);
    if (status < VI_SUCCESS) throw ToolError(exitInstrument, openFailure(status));
    applyTimeout();
    const ViStatus answered = cleanLink(vi_, target_.resource);
    if (answered < VI_SUCCESS)
        throw noAnswer(target_.resource, answered, target_.timeoutMs.value_or(defaultTimeoutMs));
}

void Session::answersWithin(ViUInt32 timeoutMs) const {
    ViSession rm = VI_NULL;
    ViSession vi = VI_NULL;
    const ViStatus opened = openPlain(target_.resource, rm, vi);
    if (opened < VI_SUCCESS) throw ToolError(exitInstrument, openFailure(opened));
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, timeoutMs);
    ViStatus status = VI_SUCCESS;
    try {
        // A serial line is cleaned by asking "*IDN?"; any other link is asked here.
        status = cleanLink(vi, target_.resource);
        ViUInt16 type = 0;
        viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type);
        if (status >= VI_SUCCESS && type != VI_INTF_ASRL) {
            static constexpr char query[] = "*IDN?\r";
            ViUInt32 count = 0;
            status = viWrite(vi, reinterpret_cast<ViConstBuf>(query), sizeof query - 1, &count);
            std::array<unsigned char, 512> reply{};
            while (status >= VI_SUCCESS) {
                status = viRead(vi, reply.data(), static_cast<ViUInt32>(reply.size()), &count);
                if (status != VI_SUCCESS_MAX_CNT) break;
            }
        }
    } catch (...) {
        viClose(rm);
        throw;
    }
    viClose(rm);
    if (status < VI_SUCCESS) throw noAnswer(target_.resource, status, timeoutMs);
}

RawSession::~RawSession() {
    if (rm_ != VI_NULL) viClose(rm_);
}

}  // namespace qv4200
