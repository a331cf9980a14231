// Against the simulator: a program killed in the middle of a trace (on the serial front
// paced like a real 115200-baud line) or of a transfer (over VXI-11) leaves the link to
// the next program, whose dvQV4200_init succeeds within its bound; and one session used
// from two threads gives every call its own answer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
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

// The client program is this test program started again with the resource in its
// environment: before any test runs, it opens the session, tells its parent so, and
// reads traces until it is killed.
[[noreturn]] void runClient(const char* resource) {
    ViSession vi = VI_NULL;
    if (dvQV4200_init(const_cast<ViRsrc>(resource), VI_TRUE, &vi) < VI_SUCCESS) std::_Exit(1);
    std::printf("\nready\n");
    std::fflush(stdout);
    std::vector<ViReal64> waveform(DVQV4200_MAX_TRACE_POINTS);
    for (;;) {
        ViInt32 points = 0;
        ViReal64 interval = 0;
        dvQV4200_readChToArr(vi, 0, waveform.data(), &points, 0, &interval);
    }
}

[[maybe_unused]] const bool startedAsClient = [] {
    if (const char* resource = std::getenv(clientResource)) runClient(resource);
    return false;
}();

// A client process on `resource`, killed when the test says so.
class Client {
public:
    explicit Client(const std::string& resource) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
        environment.push_back(std::string(clientResource) + "=" + resource);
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
    bool ready(std::chrono::milliseconds timeout) {
        std::string seen;
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (seen.find("\nready\n") == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{output_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[512];
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n <= 0) return false;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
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

TEST(Recovery, AProgramKilledMidTraceOnAPacedSerialLine) {
    qvsim::SerialOptions paced;
    paced.paceBaud = qvsim::defaultPaceBaud;
    const Simulator sim(Transport::Serial, qvinteg::knownSignals(), paced);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        {
            Client client(sim.resource());
            ASSERT_TRUE(client.ready(20s));
            // A trace takes about 0.9 s at 115200 baud: this is in the middle of one.
            std::this_thread::sleep_for(400ms);
            client.kill();
        }
        waitUntilTheLineIsFree(sim.resource());
        expectTheNextProgramWorks(sim.resource());
    }
}

TEST(Recovery, AProgramKilledMidTransferOverVxi11) {
    const Simulator sim(Transport::Vxi11);
    for (const auto delay : {0ms, 5ms, 30ms}) {
        SCOPED_TRACE(delay.count());
        {
            Client client(sim.resource());
            ASSERT_TRUE(client.ready(20s));
            std::this_thread::sleep_for(delay);
            client.kill();
        }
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
