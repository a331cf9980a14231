// Against the simulator: a program killed in the middle of a trace (on the serial front
// paced like a real 115200-baud line) or of a transfer (over VXI-11) leaves the link to
// the next program, whose dvQV4200_init succeeds within its bound; and one session used
// from two threads gives every call its own answer. Where the kill lands is established,
// not hoped for: the killed program stops itself at a named point of the trace read
// (seen through qvisa's trace extension), says where, and is killed while stopped there.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim_fixture.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using qvinteg::Simulator;
using qvinteg::Transport;

// dvQV4200_init waits at most this long for a serial line to go quiet; the rest of init
// is quick, so the slack is generous.
constexpr auto initDrainBound = 2s;
constexpr auto initSlack = 4s;

constexpr const char* clientResource = "QV4200_RECOVERY_CLIENT_RESOURCE";
constexpr const char* clientStop = "QV4200_RECOVERY_CLIENT_STOP";

// Where in the trace read a client stops itself, waiting for its kill:
//   "trace asked"        the trace query has gone out, no byte of its answer is read
//   "trace arriving"     the first bytes of the answer are in, the rest is on its way
//   "trace first piece"  the first read of the answer is done (on the serial line its
//                        200 bytes, the rest still on the line; over VXI-11 the record)
//   "status asked"       the record is read, the status check's query has gone out
struct StopPoint {
    std::string_view name;
    int event;                // the trace record that reaches the point
    std::string_view prefix;  // for writes: what the bytes written begin with
};
constexpr StopPoint stopPoints[] = {
    {"trace asked", QVISA_TRACE_WRITE, "TRAC? INT1"},
    {"trace arriving", QVISA_TRACE_PROGRESS, ""},
    {"trace first piece", QVISA_TRACE_READ, ""},
    {"status asked", QVISA_TRACE_WRITE, "*ESR?"},
};

// The client's observer: after the trace query is written, the first record of the
// point's kind stops the process, once it has said where ("stopped <point> <count>").
struct Stopper {
    const StopPoint* point = nullptr;
    bool traceAsked = false;

    static void observe(void* context, const qvisaTraceRecord* record) {
        auto& self = *static_cast<Stopper*>(context);
        const std::string_view data =
            record->data != nullptr
                ? std::string_view(reinterpret_cast<const char*>(record->data), record->count)
                : std::string_view();
        const bool traceQuery = record->event == QVISA_TRACE_WRITE && data.starts_with("TRAC?");
        if (!self.traceAsked && !traceQuery) return;
        self.traceAsked = true;
        if (record->event != self.point->event || !data.starts_with(self.point->prefix)) return;
        std::printf("\nstopped %.*s %u\n", static_cast<int>(self.point->name.size()),
                    self.point->name.data(), static_cast<unsigned>(record->count));
        std::fflush(stdout);
        std::raise(SIGSTOP);
    }
};

const StopPoint* stopPointNamed(std::string_view name) {
    for (const StopPoint& point : stopPoints)
        if (point.name == name) return &point;
    return nullptr;
}

// The client program is this test program started again with the resource and the
// stop point in its environment: before any test runs, it opens the session, tells its
// parent so, and reads traces until it reaches its stop point.
[[noreturn]] void runClient(const char* resource, const char* stop) {
    static Stopper stopper;
    stopper.point = stopPointNamed(stop != nullptr ? stop : "");
    if (stopper.point == nullptr) std::_Exit(2);
    ViSession vi = VI_NULL;
    if (dvQV4200_init(const_cast<ViRsrc>(resource), VI_TRUE, &vi) < VI_SUCCESS) std::_Exit(1);
    std::printf("\nready\n");
    std::fflush(stdout);
    qvisaSetTrace(&Stopper::observe, &stopper);
    std::vector<ViReal64> waveform(DVQV4200_MAX_TRACE_POINTS);
    for (;;) {
        ViInt32 points = 0;
        ViReal64 interval = 0;
        dvQV4200_readChToArr(vi, 0, waveform.data(), &points, 0, &interval);
    }
}

[[maybe_unused]] const bool startedAsClient = [] {
    if (const char* resource = std::getenv(clientResource))
        runClient(resource, std::getenv(clientStop));
    return false;
}();

// A client process on `resource`, killed when the test says so.
class Client {
public:
    Client(const std::string& resource, std::string_view stop) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
        environment.push_back(std::string(clientResource) + "=" + resource);
        environment.push_back(std::string(clientStop) + "=" + std::string(stop));
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        char* argv[] = {self.data(), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int spawned = posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        output_ = out[0];
        if (spawned != 0) pid_ = -1;
    }
    ~Client() {
        kill();
        ::close(output_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Waits until the client's session is open.
    bool ready(std::chrono::milliseconds timeout) { return !lineAfter("ready", timeout).empty(); }

    // Waits until the client has stopped itself at its stop point; "" when it did not
    // (in time), else what it said: "stopped <point> <count>".
    std::string stopped(std::chrono::milliseconds timeout) {
        std::string said = lineAfter("stopped ", timeout);
        if (said.empty()) return "";
        int status = 0;
        if (::waitpid(pid_, &status, WUNTRACED) != pid_ || !WIFSTOPPED(status)) return "";
        return said;
    }

    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    // The first whole line of the client's output that begins with `start`, after what
    // earlier calls consumed; "" when none came within `timeout`.
    std::string lineAfter(std::string_view start, std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (std::size_t at = 0; (at = seen_.find('\n', at)) != std::string::npos;) {
                const std::size_t end = seen_.find('\n', at + 1);
                if (end == std::string::npos) break;
                const std::string line = seen_.substr(at + 1, end - at - 1);
                if (line.starts_with(start)) {
                    seen_.erase(0, end);
                    return line;
                }
                at = end;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "";
            pollfd p{output_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[512];
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n <= 0) return "";
            seen_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string seen_ = "\n";  // the client's output not yet consumed, after a line's end
};

// The next program opens the instrument within init's bound and reads the signal.
void expectTheNextProgramWorks(const std::string& resource) {
    ViSession vi = VI_NULL;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(dvQV4200_init(const_cast<ViRsrc>(resource.c_str()), VI_TRUE, &vi), VI_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - start, initDrainBound + initSlack);
    ViReal64 frequency = 0;
    EXPECT_EQ(dvQV4200_readMeasurement(vi, DVQV4200_MEAS_FREQUENCY, DVQV4200_TRACE_1, &frequency,
                                       DVQV4200_TRACE_1),
              VI_SUCCESS);
    EXPECT_NEAR(frequency, qvinteg::kSineFrequency, 1.0);
    std::vector<ViReal64> waveform(DVQV4200_MAX_TRACE_POINTS);
    ViInt32 points = 0;
    ViReal64 interval = 0;
    EXPECT_EQ(dvQV4200_readChToArr(vi, 0, waveform.data(), &points, 0, &interval), VI_SUCCESS);
    EXPECT_EQ(points, DVQV4200_TRACE_POINTS);
    EXPECT_EQ(dvQV4200_close(vi), VI_SUCCESS);
}

// A killed program's exclusive claim on a real port goes with its last close, at the
// moment it dies; the simulator's terminal, which its front holds open, loses it when
// the front sees the program end, a moment later. The next program starts after that.
void waitUntilTheLineIsFree(const std::string& resource) {
    const std::string device = resource.substr(4, resource.size() - 4 - 7);  // ASRL...::INSTR
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        if (errno != EBUSY) break;
        std::this_thread::sleep_for(5ms);
    }
}

// Where a client is killed, and the count its stop point must report: the bytes
// written, read so far, or read.
struct KillPoint {
    std::string_view point;
    unsigned fewest;
    unsigned most;
};

// Starts a client that stops itself at `kill.point`, checks that it stopped there, and
// kills it while it is stopped.
void killAt(const std::string& resource, const KillPoint& kill) {
    Client client(resource, kill.point);
    ASSERT_TRUE(client.ready(20s));
    const std::string said = client.stopped(20s);
    const std::string prefix = "stopped " + std::string(kill.point) + " ";
    ASSERT_TRUE(said.starts_with(prefix)) << "the client said '" << said << "'";
    const unsigned long count = std::stoul(said.substr(prefix.size()));
    EXPECT_GE(count, kill.fewest);
    EXPECT_LE(count, kill.most);
    client.kill();
}

// "TRAC? INT1\r"; "*ESR?\r".
constexpr unsigned traceQuery = 11;
constexpr unsigned statusQuery = 6;
// A whole answer read at once: at least the 10034 bytes of a record, at most the
// record buffer.
constexpr unsigned wholeRecord = 10034;
constexpr unsigned recordBuffer = 10300;
// The serial block read's first piece.
constexpr unsigned firstPiece = 200;

TEST(Recovery, AProgramKilledMidTraceOnAPacedSerialLine) {
    qvsim::SerialOptions paced;
    paced.paceBaud = qvsim::defaultPaceBaud;
    const Simulator sim(Transport::Serial, qvinteg::knownSignals(), paced);
    // The answer takes about 0.9 s at 115200 baud: at each point most of it is still to
    // come over the line when the program dies.
    for (const KillPoint& kill : {KillPoint{"trace asked", traceQuery, traceQuery},
                                  KillPoint{"trace arriving", 1, firstPiece},
                                  KillPoint{"trace first piece", firstPiece, firstPiece}}) {
        SCOPED_TRACE(std::string(kill.point));
        killAt(sim.resource(), kill);
        waitUntilTheLineIsFree(sim.resource());
        expectTheNextProgramWorks(sim.resource());
    }
}

TEST(Recovery, AProgramKilledMidTransferOverVxi11) {
    const Simulator sim(Transport::Vxi11);
    // A link left with an answer waiting, with the record taken and the call unfinished,
    // with the status check's answer waiting.
    for (const KillPoint& kill : {KillPoint{"trace asked", traceQuery, traceQuery},
                                  KillPoint{"trace first piece", wholeRecord, recordBuffer},
                                  KillPoint{"status asked", statusQuery, statusQuery}}) {
        SCOPED_TRACE(std::string(kill.point));
        killAt(sim.resource(), kill);
        expectTheNextProgramWorks(sim.resource());
    }
}

// One session, two threads: each call's commands and reply stay together.
class SharedSession : public qvinteg::DriverSession {};

TEST_P(SharedSession, TwoThreadsGetTheirOwnAnswers) {
    constexpr int calls = 150;
    const auto measure = [this](ViInt16 measurement, ViInt16 trace, double expected,
                                double tolerance, int* wrong) {
        for (int i = 0; i < calls; ++i) {
            ViReal64 value = 0;
            const ViStatus status =
                dvQV4200_readMeasurement(vi_, measurement, trace, &value, trace);
            if (status != VI_SUCCESS || std::abs(value - expected) > tolerance) ++*wrong;
        }
    };
    int wrongFrequency = 0, wrongLevel = 0;
    std::thread frequency(measure, DVQV4200_MEAS_FREQUENCY, DVQV4200_TRACE_1,
                          qvinteg::kSineFrequency, 1.0, &wrongFrequency);
    std::thread level(measure, DVQV4200_MEAS_VOLT, DVQV4200_TRACE_4, qvinteg::kDcLevel, 1e-3,
                      &wrongLevel);
    frequency.join();
    level.join();
    EXPECT_EQ(wrongFrequency, 0);
    EXPECT_EQ(wrongLevel, 0);
}

INSTANTIATE_TEST_SUITE_P(Integration, SharedSession, qvinteg::everyTransport(),
                         qvinteg::transportName);

}  // namespace
