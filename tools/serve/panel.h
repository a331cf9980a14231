// The instrument side of the browser panel: one thread owns the driver session, takes the
// current traces through the acquisition model as fast as the link delivers them, reads
// the settings, measurements and meter between them, and runs what the viewers ask for
// in between. Every frame it makes goes to one callback, which hands it to the viewers.
#ifndef QV4200_TOOL_SERVE_PANEL_H
#define QV4200_TOOL_SERVE_PANEL_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "acquirer.h"
#include "acquisition.h"
#include "session.h"

namespace qv4200::serve {

// What a request to the instrument side answers: an HTTP status and a body.
struct Reply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::string filename;  // set for a download
};

// An error reply: {"error": message}, with the nearest valid value when the message
// offers one.
Reply errorReply(int status, const std::string& message, const std::string& field = "");

// The session and the acquisition model, as a job sees them.
struct Instrument {
    Session& session;
    acquire::Acquirer& acquirer;
};

// A frame as it goes to every viewer.
using Frame = std::shared_ptr<const std::string>;

class Panel {
public:
    // `publish` is called on the panel's thread with every frame.
    Panel(const GlobalOptions& options, std::function<void(Frame)> publish);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    void start();
    void stop();

    // Runs `job` on the panel's thread between two frames, then `done` with its reply
    // (on that thread). Without an instrument, `done` gets 503 and the reason.
    void submit(std::function<Reply(Instrument&)> job, std::function<void(Reply)> done);

    // The acquisition on screen: the latest traces the viewers were sent.
    std::shared_ptr<const Acquisition> acquisitionOnScreen() const;

    // How many viewers watch: without any, the panel only keeps the settings fresh.
    void setViewers(int count) { viewers_ = count; }

    // The channel whose automatic measurements are read, and the meter's input.
    void setMeasuredChannel(int channel) { measuredChannel_ = channel; }
    void setMeterInput(int input, const std::string& unit) {
        std::lock_guard lock(mutex_);
        meterInput_ = input;
        meterUnit_ = unit;
    }

private:
    struct Job {
        std::function<Reply(Instrument&)> run;
        std::function<void(Reply)> done;
    };
    void loop();
    bool open();
    void runJobs(Instrument* instrument);
    void takeFrame(Instrument& instrument);
    void linkFailed(const std::string& why);
    void publishStatusOnly();
    void waitFor(double seconds);

    const GlobalOptions options_;
    std::function<void(Frame)> publish_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> viewers_{0};
    std::atomic<int> measuredChannel_{1};

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::shared_ptr<const Acquisition> onScreen_;
    int meterInput_ = 1;
    std::string meterUnit_ = "V";

    // Owned by the panel's thread.
    std::unique_ptr<Session> session_;
    std::unique_ptr<acquire::Acquirer> acquirer_;
    std::string linkState_ = "connecting";  // "up", "connecting", "lost"
    std::string linkMessage_;
    std::string identity_;
    std::optional<acquire::InstrumentState> state_;
    double nextStateRead_ = -1.0;  // when the settings are read next (seconds)
    std::string frameMessage_;
    std::string measurementsJson_ = "null";
    std::string meterJson_ = "null";
    double nextMeasurement_ = -1.0;
    unsigned long long sequence_ = 0;
};

}  // namespace qv4200::serve

#endif
