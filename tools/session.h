// The instrument a run talks to: the resource (named with -r, $QV4200_RESOURCE or the
// configuration, or the bundled simulator with --sim; never the simulator silently),
// the driver session on it, the wire trace, and the turning of driver statuses into
// messages and exit codes.
#ifndef QV4200_TOOL_SESSION_H
#define QV4200_TOOL_SESSION_H

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <dvQV4200.h>
#include <visa.h>

#include "errors.h"

namespace qv4200 {

struct GlobalOptions {
    std::string resource;  // -r
    bool sim = false;      // --sim: start the bundled simulator and use it
    bool noIdQuery = false;
    std::string traceFile;  // "-" for stderr
    bool quiet = false;
    std::string timeout;  // --timeout, a time
};

// Where a run goes, resolved from the options, the environment and the configuration.
struct Target {
    std::string resource;  // empty with --sim: the simulator names it when started
    bool simulated = false;
    std::optional<ViUInt32> timeoutMs;  // the session's timeout between driver calls
};
Target resolveTarget(const GlobalOptions& options);

class SimulatorProcess;

// What a failed driver parameter check was about, in the user's words: the status a
// call returns for it and the option with its value ("--offset 100 V").
using ParameterNames = std::vector<std::pair<ViStatus, std::string>>;

// The part of a session every kind shares: the resource, the simulator, the trace and
// the messages.
class Link {
public:
    explicit Link(const GlobalOptions& options);
    virtual ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    ViSession vi() const { return vi_; }
    const std::string& resource() const { return target_.resource; }
    bool quiet() const { return quiet_; }
    bool simulated() const { return target_.simulated; }

    // A failing status ends the run: ToolError(exitInstrument) "<what>: <message> (0x...)",
    // or, for a parameter the names say, ToolError(exitUsage) "<option>: <message>".
    // The session's timeout is put back to the user's after every driver call.
    void check(ViStatus status, const std::string& what, const ParameterNames& names = {}) const;

    // Prints one line of progress or outcome to standard error, unless -q.
    void say(const std::string& line) const;

protected:
    // Why opening failed: qvisa's cause when it has one, else the status's text.
    std::string openFailure(ViStatus status) const;
    void applyTimeout() const;

    std::unique_ptr<SimulatorProcess> simulator_;
    Target target_;
    ViSession vi_ = VI_NULL;
    FILE* trace_ = nullptr;
    bool quiet_ = false;
};

// A driver session, opened with dvQV4200_init.
class Session : public Link {
public:
    explicit Session(const GlobalOptions& options);
    ~Session() override;

    // The instrument's "*IDN?" answer, with control characters escaped; asked once.
    const std::string& identity();

private:
    // Fails as an open failure when the instrument does not answer "*IDN?" within
    // `timeoutMs` on a plain session.
    void answersWithin(ViUInt32 timeoutMs) const;
    std::optional<std::string> identity_;
};

// A plain VISA session for raw commands: the serial line set as the driver sets it, but
// nothing sent on opening (no "*CLS", so the instrument's error queue is as it was).
class RawSession : public Link {
public:
    explicit RawSession(const GlobalOptions& options);
    ~RawSession() override;

private:
    ViSession rm_ = VI_NULL;
};

// The driver's text for a status, with the status in hex.
std::string statusText(ViSession vi, ViStatus status);
// "0xBFFF0011".
std::string statusCode(ViStatus status);

// The --trace file, opened for a run's log ("-": standard error).
FILE* openTraceFile(const std::string& path);

// qvisa's cause of `status`, the failure of this thread's last call, when it kept one
// (never with another VISA).
std::optional<std::string> qvisaCause(ViStatus status);

// Prints `line` to standard error unless quiet.
void sayTo(bool quiet, const std::string& line);

}  // namespace qv4200

#endif
