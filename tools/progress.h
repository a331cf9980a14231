// A progress bar on the terminal (stderr) for transfers that take longer than half a
// second, as files and traces do on a serial line; when nothing moves on the wire for a
// while it says that the instrument is at work (storing a file, recalling a setup).
// Silent when stderr is not a terminal, and with -q.
#ifndef QV4200_TOOL_PROGRESS_H
#define QV4200_TOOL_PROGRESS_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qv4200 {

class Progress {
public:
    Progress(std::string label, bool quiet);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // Ends the display (also done by the destructor).
    void done();

    // Fed by the wire trace: bytes that moved, and within one long read the bytes so far
    // of the count asked for.
    static void moved(std::size_t bytes);
    static void reading(std::size_t soFar, std::size_t of);
    // Announces `bytes` to come in several reads (a long block read in pieces): the bar
    // then shows how much of them has come, not how much of the read in progress.
    static void expect(std::size_t bytes);

private:
    void draw(bool final);
    std::string label_;
    std::chrono::steady_clock::time_point start_;
    std::thread painter_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool shown_ = false;
    bool terminal_ = false;
};

}  // namespace qv4200

#endif
