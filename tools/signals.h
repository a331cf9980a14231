// How a signal ends the tool: never half-way. A write to a closed pipe (SIGPIPE) or past
// the file size limit (SIGXFSZ) fails as an I/O error that the tool reports and ends on
// (exit 1); SIGINT, SIGTERM and SIGHUP are taken by a watcher thread, which removes the
// files the tool has not finished, stops the bundled simulator, says what ended the run
// and exits with 128 + the signal's number.
#ifndef QV4200_TOOL_SIGNALS_H
#define QV4200_TOOL_SIGNALS_H

#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace qv4200 {

// Called by main before any other thread starts (threads inherit the blocked signals).
void startSignalWatch();

// A file or directory that is removed (a directory with what is in it) when a signal
// ends the run before it is released.
void removeIfInterrupted(const std::filesystem::path& path);
void releaseRemoval(const std::filesystem::path& path);

// Runs `step` (the rename that puts a finished file in place) so that no signal's
// cleanup runs at the same time: a file is either still unfinished or in place.
void withoutCleanup(const std::function<void()>& step);

// A child process group (the bundled simulator) stopped when a signal ends the run.
void stopIfInterrupted(pid_t group);
void releaseChild(pid_t group);

// While `fd` is set (not -1), SIGINT does not end the run: one byte is written to `fd`
// instead (the interactive shell clears its line). SIGTERM and SIGHUP still end it.
void routeInterrupts(int fd);

// In a child between fork and exec: every signal back to its default and none blocked.
// Only async-signal-safe calls.
void resetSignalsForExec();

// Fails with an I/O error (exit 1) when standard output can no longer be written (a
// closed pipe, a full disk, a file size limit): a program that reads what the tool
// prints gets all of it or an exit code that says it did not.
void checkStandardOutput();

}  // namespace qv4200

#endif
