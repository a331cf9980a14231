#include "signals.h"

#include <signal.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"

namespace qv4200 {
namespace {

namespace fs = std::filesystem;

// The signals that end a run from outside.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct Registry {
    std::recursive_mutex mutex;  // withoutCleanup's step may release what it finished
    std::vector<fs::path> unfinished;
    std::vector<pid_t> children;
    int interruptFd = -1;
};

Registry& registry() {
    static Registry r;
    return r;
}

const char* what(int signal) {
    switch (signal) {
        case SIGINT:
            return "interrupted (SIGINT)";
        case SIGTERM:
            return "terminated (SIGTERM)";
        case SIGHUP:
            return "hung up (SIGHUP)";
        default:
            return "ended by a signal";
    }
}

// A child asked to stop is waited for a moment, so that it is gone when the tool's exit
// status reaches whoever ran it; one that does not stop is killed.
void stopChild(pid_t group) {
    kill(-group, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        const pid_t done = waitpid(group, nullptr, WNOHANG);
        if (done == group || (done < 0 && errno != EINTR)) return;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-group, SIGKILL);
            waitpid(group, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

[[noreturn]] void endBy(int signal) {
    Registry& r = registry();
    // Held to the end: no finished file is moved into place after this.
    r.mutex.lock();
    for (const fs::path& path : r.unfinished) {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    for (pid_t child : r.children) stopChild(child);
    const std::string line =
        std::string(isatty(STDERR_FILENO) ? "\n" : "") + "qv4200: " + what(signal) + "\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, line.data(), line.size());
    _exit(128 + signal);
}

void watch(sigset_t set) {
    for (;;) {
        int number = 0;
        if (sigwait(&set, &number) != 0) continue;
        {
            std::lock_guard lock(registry().mutex);
            if (number == SIGINT && registry().interruptFd >= 0) {
                const char byte = 'i';
                [[maybe_unused]] const ssize_t n = write(registry().interruptFd, &byte, 1);
                continue;
            }
        }
        endBy(number);
    }
}

}  // namespace

void startSignalWatch() {
    // Cannot fail for a valid signal number and SIG_IGN.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    for (int s : endingSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(watch, set).detach();
}

void removeIfInterrupted(const fs::path& path) {
    std::lock_guard lock(registry().mutex);
    registry().unfinished.push_back(path);
}

void releaseRemoval(const fs::path& path) {
    std::lock_guard lock(registry().mutex);
    auto& u = registry().unfinished;
    if (const auto it = std::find(u.begin(), u.end(), path); it != u.end()) u.erase(it);
}

void withoutCleanup(const std::function<void()>& step) {
    std::lock_guard lock(registry().mutex);
    step();
}

void stopIfInterrupted(pid_t group) {
    std::lock_guard lock(registry().mutex);
    registry().children.push_back(group);
}

void releaseChild(pid_t group) {
    std::lock_guard lock(registry().mutex);
    auto& c = registry().children;
    if (const auto it = std::find(c.begin(), c.end(), group); it != c.end()) c.erase(it);
}

void routeInterrupts(int fd) {
    std::lock_guard lock(registry().mutex);
    registry().interruptFd = fd;
}

void resetSignalsForExec() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) sigaction(s, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void checkStandardOutput() {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
    const int cause = errno;
    std::clearerr(stdout);
    throw ToolError(exitInstrument,
                    std::string("cannot write standard output") +
                        (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string()));
}

}  // namespace qv4200
