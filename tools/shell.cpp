#include "shell.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

// libedit's readline interface.
#include <editline/readline.h>

#include "config.h"
#include "scpi_headers.h"
#include "signals.h"
#include "text.h"

namespace qv4200 {
namespace {

constexpr const char* helpText =
    "Type a command or a query (ending in ?) as the instrument takes it, e.g. *IDN? or\n"
    "DISP:TRAC:X:PDIV 200E-6. A query's reply is printed; a binary block as a summary.\n"
    "After a command without reply the instrument's error queue is read (unless\n"
    "--no-check). Tab completes a command header, the arrow keys recall earlier lines.\n"
    "help: this text; quit or exit (or Ctrl-D): leave.\n";

// One match per call of the generator, as readline asks for them.
char* nextHeader(const char* text, int state) {
    // The position has to survive between calls; state 0 marks a new word and restarts the search.
    // It moves on before the test, so a header already returned is not offered twice.
    static std::size_t next = 0;
    if (state == 0) next = 0;
    const auto headers = scpiHeaders();
    while (next < headers.size()) {
        const std::string_view h = headers[next++];
        // The completion code releases each match with free, so it must be a malloc'ed, terminated
        // copy; a string_view promises no terminator.
        if (startsWithIgnoringCase(h, text)) return strndup(h.data(), h.size());
    }
    return nullptr;
}

char** completeHeader(const char* text, int start, int) {
    // Set before the early return, so that an argument after the header does not fall back to file
    // names either.
    rl_attempted_completion_over = 1;  // no file names
    if (start != 0) return nullptr;    // only the header, at the start of the line
    return rl_completion_matches(text, nextHeader);
}

// A directory that cannot be created is no error here, and the results of reading and writing the
// history are not checked: the shell works without it.
std::string historyFile() {
    const std::string dir = userDirectory("XDG_STATE_HOME", ".local/state");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir + "/history";
}

// The match is exact: "QUIT" or "quit " goes to `run` as a command.
bool leave(const std::string& line) {
    return line == "quit" || line == "exit";
}

void handle(const std::string& line, const std::function<void(const std::string&)>& run) {
    if (line == "help") {
        // Only shows what is on stdout so far; its errors are reported when the tool exits.
        (void)std::fputs(helpText, stdout);
    } else {
        run(line);
    }
    (void)std::fflush(stdout);
}

}  // namespace

namespace {

// The shell's state for libedit's line callback, which takes no context.
struct ShellState {
    const std::function<void(const std::string&)>* run = nullptr;
    bool done = false;
};
ShellState shell;

constexpr const char* prompt = "qv4200> ";

void onLine(char* input) {
    if (input == nullptr) {  // Ctrl-D on an empty line: leave
        std::printf("\n");
        shell.done = true;
        return;
    }
    const std::string line(input);
    std::free(input);
    if (line.empty()) return;
    add_history(line.c_str());
    if (leave(line)) {
        shell.done = true;
        return;
    }
    // The prompt goes while the command runs, and comes back after it.
    rl_callback_handler_remove();
    handle(line, *shell.run);
    if (!shell.done) rl_callback_handler_install(prompt, onLine);
}

// A file descriptor that turns readable when Ctrl-C is pressed: while the shell runs,
// SIGINT does not end the tool, it clears the line being typed.
class Interrupts {
public:
    Interrupts() {
        if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
        routeInterrupts(fds_[1]);
    }
    ~Interrupts() {
        routeInterrupts(-1);
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    Interrupts(const Interrupts&) = delete;
    Interrupts& operator=(const Interrupts&) = delete;
    int fd() const { return fds_[0]; }
    bool take() const {
        char bytes[16];
        bool any = false;
        while (fds_[0] >= 0 && read(fds_[0], bytes, sizeof bytes) > 0) any = true;
        return any;
    }

private:
    int fds_[2] = {-1, -1};
};

}  // namespace

void runShell(const std::function<void(const std::string&)>& run) {
    if (!isatty(STDIN_FILENO)) {
        std::string line;
        while (std::getline(std::cin, line) && !leave(line)) {
            if (!line.empty()) handle(line, run);
        }
        return;
    }
    const std::string history = historyFile();
    using_history();
    read_history(history.c_str());
    rl_attempted_completion_function = completeHeader;
    rl_completion_append_character = '\0';  // a header is often followed by a suffix or ?
    std::printf(
        "qv4200 shell: type help for help, quit (or Ctrl-D) to leave; Ctrl-C clears "
        "the line\n");
    // Only shows what is on stdout so far; its errors are reported when the tool exits.
    (void)std::fflush(stdout);
    shell = {&run, false};
    const Interrupts interrupts;
    rl_callback_handler_install(prompt, onLine);
    while (!shell.done) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {interrupts.fd(), POLLIN, 0}};
        if (poll(fds, interrupts.fd() >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (interrupts.take()) {
            // What was typed goes; a fresh prompt on a new line.
            std::printf("^C\n");
            // Only shows what is on stdout so far; its errors are reported when the tool exits.
            (void)std::fflush(stdout);
            rl_callback_handler_remove();
            rl_callback_handler_install(prompt, onLine);
            continue;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) rl_callback_read_char();
    }
    rl_callback_handler_remove();
    write_history(history.c_str());
}

}  // namespace qv4200
