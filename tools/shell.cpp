/*
 * Reads command lines and passes them to the caller's function, with "help", "quit" and "exit"
 * handled here. Piped input goes through a plain getline loop without prompt or history. A
 * terminal gets libedit, which calls back into completeHeader and through it nextHeader on Tab;
 * history is loaded before the first prompt and written once after the loop.
 */
#include "shell.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

// libedit's readline interface.
#include <editline/readline.h>

#include "config.h"
#include "scpi_headers.h"

namespace qv4200 {
namespace {

constexpr const char* helpText =
    "Type a command or a query (ending in ?) as the instrument takes it, e.g. *IDN? or\n"
    "DISP:TRAC:X:PDIV 200E-6. A query's reply is printed; a binary block as a summary.\n"
    "After a command without reply the instrument's error queue is read (unless\n"
    "--no-check). Tab completes a command header, the arrow keys recall earlier lines.\n"
    "help: this text; quit or exit (or Ctrl-D): leave.\n";

// The casts are needed because toupper is undefined for negative char values.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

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
        std::fputs(helpText, stdout);
    } else {
        run(line);
    }
    // When stdout is a pipe it is block buffered; flushing after each line lets the reader see a
    // reply before the next command.
    std::fflush(stdout);
}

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
    std::printf("qv4200 shell: type help for help, quit to leave\n");
    for (;;) {
        // The line is malloc'ed by readline and freed right after copying; null means end of
        // input.
        char* input = readline("qv4200> ");
        if (input == nullptr) break;
        const std::string line(input);
        std::free(input);
        if (line.empty()) continue;
        // Added before the test for leaving, so "quit" is in the history too. Empty lines never
        // get this far.
        add_history(line.c_str());
        if (leave(line)) break;
        handle(line, run);
    }
    write_history(history.c_str());
}

}  // namespace qv4200
