// The QV4200 as a TANGO device: one device per instrument, its settings as attributes
// read back from the instrument at every read, its traces taken by an acquisition loop
// that pushes them as events, and its state as a control room reads it.
//
// Locks: a client request holds the device's monitor (TANGO's own serialization) and
// then may take `io_`, the instrument's lock. The acquisition loop takes `io_` for its
// instrument traffic, lets it go, and only then takes the monitor to push events: the
// two are never taken the other way round.
#ifndef QV4200_TANGO_DEVICE_H
#define QV4200_TANGO_DEVICE_H

#include <tango.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "acquirer.h"
#include "session.h"

namespace qv4200::tango {

// The device's properties; each default serves the simulator started as
// "qv4200-sim --serial --link /tmp/qv4200-sim".
struct Properties {
    std::string resource = "ASRL/tmp/qv4200-sim::INSTR";
    bool idQuery = true;
    double ioTimeout = 2.0;          // seconds
    double acquisitionPeriod = 0.5;  // seconds
};

// The latest acquisition the loop took, as the waveform attributes answer it.
struct Latest {
    qv4200::Acquisition acquisition;
    struct timeval time {};  // when the instrument answered the acquisition
    double seconds = 0.0;    // the same, in seconds since 1970
    std::array<std::optional<std::size_t>, 4> traceOf;  // index in traces, per channel
    std::vector<double> timeAxis;
    bool fresh = false;
};

class Device final : public Tango::Device_5Impl {
public:
    Device(Tango::DeviceClass* cls, const std::string& name);
    ~Device() override;

    void init_device() override;
    void delete_device() override;
    Tango::DevState dev_state() override;
    Tango::ConstDevString dev_status() override;
    void read_attr_hardware(std::vector<long>& attributes) override;

    // The settings read back from the instrument, once per client read of attributes.
    const acquire::InstrumentState& readBack();
    // Applies what `request` names, with the acquisition model's checks and messages.
    void apply(const acquire::Request& request);
    // Runs `what(session, acquirer)` on the open session under the instrument's lock; a
    // failure becomes a DevFailed with the message.
    template <typename F>
    decltype(auto) withSession(const char* origin, F&& what);

    // The latest acquisition (taking the current traces when the loop has none yet).
    std::shared_ptr<const Latest> latest();

    // Storage that a read attribute's value points into until TANGO has sent it.
    struct Slot {
        Tango::DevDouble d = 0.0;
        Tango::DevShort s = 0;
        Tango::DevBoolean b = false;
        Tango::DevString str = nullptr;
        std::string text;
        std::vector<Tango::DevDouble> values;
    };
    Slot& slot(const std::string& attribute) { return slots_[attribute]; }

    void requestSingle();
    const Properties& properties() const { return properties_; }

private:
    void readProperties();
    void loop();
    void openSession();
    void closeSession();
    bool linkAnswers();  // whether the instrument still answers a query
    void publish(std::shared_ptr<const Latest> latest, bool running);
    void pushEvents(const Latest& latest);
    void setCondition(Tango::DevState state, const std::string& status);
    bool sleepFor(double seconds);  // false when the loop is to stop

    Properties properties_;

    std::mutex io_;  // the session and the acquirer
    // Client requests waiting for `io_`: the loop lets them go first (a mutex is not
    // fair, and a loop that waits for a trigger takes it again at once).
    std::atomic<int> clientsWaiting_ = 0;
    std::unique_lock<std::mutex> lockForLoop();
    std::unique_ptr<qv4200::Session> session_;
    std::unique_ptr<acquire::Acquirer> acquirer_;
    std::string identity_;

    std::mutex data_;  // what follows, shared with the loop
    std::shared_ptr<const Latest> latest_;
    Tango::DevState state_ = Tango::INIT;
    std::string status_ = "starting";
    std::string statusCopy_;
    long dataReadyCounter_ = 0;

    std::optional<acquire::InstrumentState> readBack_;  // within one client read
    std::shared_ptr<const Latest> shownNow_;  // the same, before the loop's first acquisition

    std::map<std::string, Slot> slots_;
    std::shared_ptr<const Latest> pushed_;  // what the last events point into

    // The loop runs on an omniORB thread, as TANGO's own do: events pushed from it need
    // nothing of TANGO's for a thread it does not know.
    class LoopThread : public omni_thread {
    public:
        explicit LoopThread(Device& device) : device_(device) { start_undetached(); }

    private:
        void* run_undetached(void*) override {
            device_.loop();
            return nullptr;
        }
        Device& device_;
    };
    LoopThread* loop_ = nullptr;  // omniORB deletes it when joined
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool singlePending_ = false;
};

class DeviceClass : public Tango::DeviceClass {
public:
    static DeviceClass* init(const char* name);
    static DeviceClass* instance() { return instance_; }

protected:
    explicit DeviceClass(std::string& name);
    void attribute_factory(std::vector<Tango::Attr*>& attributes) override;
    void command_factory() override;
    void device_factory(const Tango::DevVarStringArray* names) override;

private:
    static DeviceClass* instance_;
};

[[noreturn]] void fail(const char* origin, const qv4200::ToolError& error);

template <typename F>
decltype(auto) Device::withSession(const char* origin, F&& what) {
    ++clientsWaiting_;
    std::unique_lock lock(io_);
    --clientsWaiting_;
    if (!session_) {
        std::lock_guard d(data_);
        Tango::Except::throw_exception("QV4200_NoLink", "no link to the instrument: " + status_,
                                       origin);
    }
    try {
        return what(*session_, *acquirer_);
    } catch (const qv4200::ToolError& e) {
        // A failed exchange leaves the link suspect: no late reply is to be taken for
        // the next request's.
        if (e.exitCode() != qv4200::exitUsage) viClear(session_->vi());
        fail(origin, e);
    }
}

}  // namespace qv4200::tango

#endif
