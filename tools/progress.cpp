#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "quantity.h"

namespace qv4200 {
namespace {

std::atomic<std::size_t> bytesMoved{0};    // completed reads and writes
std::atomic<std::size_t> readSoFar{0};     // within the read in progress
std::atomic<std::size_t> readOf{0};        // its count
std::atomic<std::size_t> expectedFrom{0};  // bytesMoved when a transfer in pieces began
std::atomic<std::size_t> expected{0};      // its length; 0 when none was announced
// While false, the reporting functions return at once, so transfer code may call them with no
// Progress around.
std::atomic<bool> active{false};
std::atomic<std::int64_t> lastMove{0};  // steady clock, nanoseconds

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr auto showAfter = std::chrono::milliseconds(500);
constexpr std::int64_t idleNanoseconds = 300'000'000;

}  // namespace

void Progress::moved(std::size_t bytes) {
    if (!active) return;
    bytesMoved += bytes;
    // The finished read is now part of bytesMoved; leaving it here would count it twice.
    readSoFar = 0;
    readOf = 0;
    lastMove = now();
}

void Progress::reading(std::size_t soFar, std::size_t of) {
    if (!active) return;
    readSoFar = soFar;
    readOf = of;
    lastMove = now();
}

void Progress::expect(std::size_t bytes) {
    if (!active) return;
    // Remembers where the announced transfer starts. With 1000 bytes already moved and 4000
    // expected, a total of 3000 means 2000 of 4000, or 50%.
    expectedFrom = bytesMoved.load();
    expected = bytes;
}

Progress::Progress(std::string label, bool quiet)
    : label_(std::move(label)),
      start_(std::chrono::steady_clock::now()),
      terminal_(!quiet && isatty(STDERR_FILENO) != 0) {
    bytesMoved = 0;
    readSoFar = 0;
    readOf = 0;
    expected = 0;
    lastMove = now();
    // Set last, so that reports are accepted only once the counters are reset. It is set without a
    // terminal too; then nothing is painted.
    active = true;
    if (!terminal_) return;
    painter_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        // A timeout with stop_ still false makes wait_for return false and the loop draws; stop_
        // ends the loop without waiting out the 100 ms.
        while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; })) {
            if (std::chrono::steady_clock::now() - start_ >= showAfter) draw(false);
        }
    });
}

Progress::~Progress() {
    done();
}

void Progress::done() {
    // A second call ends here, so the destructor may follow an explicit done().
    if (!active) return;
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so that the painter cannot miss the wake-up between testing stop_
        // and going to sleep.
        stop_ = true;
    }
    wake_.notify_all();
    if (painter_.joinable()) painter_.join();
    // Read after the join, when the painter can no longer change it. An operation too short to
    // have been drawn leaves no line at all.
    if (shown_) draw(true);
    active = false;
}

void Progress::draw(bool final) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::size_t done = bytesMoved + readSoFar;
    const std::size_t whole = expected;
    const std::size_t of = whole > 0 ? whole : readOf.load();
    const std::size_t part =
        whole > 0 ? done - std::min<std::size_t>(done, expectedFrom) : readSoFar.load();
    char line[160];
    if (of > 0 && !final) {
        constexpr int width = 24;
        const double fraction = std::min(1.0, static_cast<double>(part) / static_cast<double>(of));
        const int filled = static_cast<int>(fraction * width);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(width - filled), '.');
        // A progress line cut at the buffer is still a progress line.
        (void)std::snprintf(line, sizeof line, "\r%s [%s] %3d%%  %s  %.1f s", label_.c_str(),
                            bar.c_str(), static_cast<int>(fraction * 100),
                            engineering(static_cast<double>(done), "B", 3).c_str(), seconds);
    } else {
        // Bytes went out and nothing has moved since: the instrument is busy with them.
        const bool waiting = !final && done > 0 && now() - lastMove > idleNanoseconds;
        (void)std::snprintf(line, sizeof line, "\r%s  %s  %.1f s%s", label_.c_str(),
                            engineering(static_cast<double>(done), "B", 3).c_str(), seconds,
                            final     ? ""
                            : waiting ? "  waiting for the instrument"
                                      : "   ");
    }
    // A failure to write to stderr has nowhere to be reported.
    (void)std::fprintf(stderr, "%s\033[K%s", line, final ? "\n" : "");
    (void)std::fflush(stderr);
    shown_ = true;
}

}  // namespace qv4200
