#include "device.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "instrument_io.h"
#include "quantity.h"
#include "rows.h"

namespace qv4200::tango {
namespace {

constexpr std::array<int, 4> allChannels{1, 2, 3, 4};
constexpr double firstBackoff = 0.5;  // seconds before the first attempt to reopen
constexpr double longestBackoff = 8.0;

std::string channelList(const std::vector<int>& channels) {
    std::string text;
    for (int ch : channels) text += (text.empty() ? "CH" : " CH") + std::to_string(ch);
    return text;
}

struct timeval toTimeval(std::chrono::system_clock::time_point t) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch());
    struct timeval tv {};
    tv.tv_sec = static_cast<time_t>(us.count() / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us.count() % 1000000);
    return tv;
}

std::shared_ptr<Latest> makeLatest(qv4200::Acquisition acquisition, bool fresh) {
    auto l = std::make_shared<Latest>();
    const auto now = std::chrono::system_clock::now();
    l->time = toTimeval(now);
    // The attribute says to the microsecond what the events' time says.
    l->seconds = static_cast<double>(l->time.tv_sec) + 1e-6 * static_cast<double>(l->time.tv_usec);
    l->acquisition = std::move(acquisition);
    l->fresh = fresh;
    for (std::size_t i = 0; i < l->acquisition.traces.size(); ++i) {
        const auto& t = l->acquisition.traces[i];
        if (t.channel && *t.channel >= 1 && *t.channel <= 4)
            l->traceOf[std::size_t(*t.channel - 1)] = i;
    }
    if (!l->acquisition.traces.empty()) {
        const auto& t = l->acquisition.traces.front();
        l->timeAxis.resize(t.values.size());
        for (std::size_t i = 0; i < t.values.size(); ++i) l->timeAxis[i] = t.time(i);
    }
    return l;
}

}  // namespace

void fail(const char* origin, const qv4200::ToolError& error) {
    Tango::Except::throw_exception(
        error.exitCode() == qv4200::exitUsage ? "QV4200_Refused" : "QV4200_Instrument",
        error.what(), origin);
}

Device::Device(Tango::DeviceClass* cls, const std::string& name)
    : Tango::Device_5Impl(cls, name.c_str()) {
    init_device();
}

Device::~Device() {
    delete_device();
}

void Device::readProperties() {
    properties_ = Properties{};
    if (!Tango::Util::_UseDb) return;  // -nodb: the defaults
    Tango::DbData data;
    for (const char* name : {"Resource", "IdQuery", "IOTimeout", "AcquisitionPeriod"})
        data.push_back(Tango::DbDatum(name));
    get_db_device()->get_property(data);
    if (!data[0].is_empty()) data[0] >> properties_.resource;
    if (!data[1].is_empty()) data[1] >> properties_.idQuery;
    if (!data[2].is_empty()) data[2] >> properties_.ioTimeout;
    if (!data[3].is_empty()) data[3] >> properties_.acquisitionPeriod;
    if (!(properties_.ioTimeout > 0.0) || !(properties_.acquisitionPeriod > 0.0)) {
        Tango::Except::throw_exception("QV4200_Property",
                                       "IOTimeout and AcquisitionPeriod must be positive seconds",
                                       "QV4200::init_device");
    }
}

void Device::init_device() {
    readProperties();
    {
        std::lock_guard lock(wakeMutex_);
        stopping_ = false;
        singlePending_ = false;
    }
    setCondition(Tango::INIT, "opening " + properties_.resource);
    loop_ = new LoopThread(*this);
}

void Device::delete_device() {
    {
        std::lock_guard lock(wakeMutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (loop_ != nullptr) {
        loop_->join(nullptr);
        loop_ = nullptr;
    }
    closeSession();
    std::lock_guard lock(data_);
    latest_.reset();
}

void Device::setCondition(Tango::DevState state, const std::string& status) {
    std::lock_guard lock(data_);
    state_ = state;
    status_ = status;
}

Tango::DevState Device::dev_state() {
    std::lock_guard lock(data_);
    set_state(state_);
    return state_;
}

Tango::ConstDevString Device::dev_status() {
    std::lock_guard lock(data_);
    statusCopy_ = status_;
    set_status(statusCopy_);
    return statusCopy_.c_str();
}

void Device::read_attr_hardware(std::vector<long>&) {
    readBack_.reset();
    shownNow_.reset();
}

const acquire::InstrumentState& Device::readBack() {
    if (!readBack_) {
        readBack_ = withSession("QV4200::read", [](qv4200::Session& s, acquire::Acquirer&) {
            return acquire::readState(s, allChannels);
        });
    }
    return *readBack_;
}

void Device::apply(const acquire::Request& request) {
    withSession("QV4200::write", [&](qv4200::Session&, acquire::Acquirer& a) { a.apply(request); });
    readBack_.reset();
}

std::shared_ptr<const Latest> Device::latest() {
    {
        std::lock_guard lock(data_);
        if (latest_) return latest_;
    }
    if (shownNow_) return shownNow_;
    // Nothing acquired by the loop yet: what the instrument shows now, labelled as stale
    // or not by the acquisition model.
    auto taken = withSession("QV4200::read", [](qv4200::Session& s, acquire::Acquirer& a) {
        const acquire::InstrumentState st = acquire::readState(s, allChannels);
        std::vector<int> shown;
        for (int ch : allChannels)
            if (st.channels[std::size_t(ch - 1)]->displayed) shown.push_back(ch);
        qv4200::Acquisition acq = a.current(shown);
        acq.identity = s.identity();
        acq.resource = s.resource();
        return acq;
    });
    // Kept for this client read only: the next one looks again.
    shownNow_ = makeLatest(std::move(taken), false);
    return shownNow_;
}

void Device::requestSingle() {
    {
        std::lock_guard lock(wakeMutex_);
        singlePending_ = true;
    }
    wake_.notify_all();
}

bool Device::sleepFor(double seconds) {
    std::unique_lock lock(wakeMutex_);
    wake_.wait_for(lock, std::chrono::duration<double>(seconds),
                   [this] { return stopping_ || singlePending_; });
    return !stopping_;
}

void Device::openSession() {
    qv4200::GlobalOptions options;
    options.resource = properties_.resource;
    options.quiet = true;
    options.noIdQuery = !properties_.idQuery;
    options.timeout = qv4200::typed(properties_.ioTimeout, "s");
    auto session = std::make_unique<qv4200::Session>(options);
    std::string identity = session->identity();
    std::lock_guard lock(io_);
    acquirer_ = std::make_unique<acquire::Acquirer>(*session);
    session_ = std::move(session);
    identity_ = std::move(identity);
}

std::unique_lock<std::mutex> Device::lockForLoop() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (clientsWaiting_ > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::unique_lock(io_);
}

bool Device::linkAnswers() {
    std::lock_guard lock(io_);
    try {
        return session_ && acquire::query(*session_, "*OPC?") == "1";
    } catch (const qv4200::ToolError&) {
        return false;
    }
}

void Device::closeSession() {
    std::lock_guard lock(io_);
    acquirer_.reset();
    session_.reset();
}

void Device::loop() {
    double backoff = firstBackoff;
    int attempt = 0;
    const auto period = std::chrono::duration<double>(properties_.acquisitionPeriod);
    while (true) {
        {
            std::lock_guard lock(wakeMutex_);
            if (stopping_) return;
        }
        bool open = false;
        {
            std::lock_guard lock(io_);
            open = session_ != nullptr;
        }
        if (!open) {
            try {
                ++attempt;
                openSession();
                backoff = firstBackoff;
                attempt = 0;
                setCondition(Tango::ON, "connected to " + properties_.resource + ": " + identity_);
            } catch (const std::exception& e) {  // the driver's failure, or qvisa's
                setCondition(Tango::FAULT, std::string("link lost: ") + e.what() +
                                               "; reopening in " +
                                               qv4200::engineering(backoff, "s") + " (attempt " +
                                               std::to_string(attempt) + ")");
                if (!sleepFor(backoff)) return;
                backoff = std::min(2 * backoff, longestBackoff);
                continue;
            }
        }
        const auto started = std::chrono::steady_clock::now();
        bool single = false;
        {
            std::lock_guard lock(wakeMutex_);
            single = std::exchange(singlePending_, false);
        }
        try {
            std::shared_ptr<Latest> taken;
            bool running = false;
            std::vector<int> shown;
            {
                const auto lock = lockForLoop();
                const acquire::InstrumentState st = acquire::readState(*session_, allChannels);
                for (int ch : allChannels)
                    if (st.channels[std::size_t(ch - 1)]->displayed) shown.push_back(ch);
                running = st.running;
                if (!shown.empty() && (running || single)) {
                    acquire::Request request;
                    request.channels = shown;
                    if (single)
                        request.triggerMode = acquire::Named<acquire::TriggerMode>{
                            acquire::TriggerMode::Single, "Single"};
                    qv4200::Acquisition acq = acquirer_->acquire(request);
                    acq.identity = identity_;
                    acq.resource = session_->resource();
                    taken = makeLatest(std::move(acq), true);
                    if (single) running = acquire::readState(*session_, {}).running;
                }
            }
            if (taken) {
                publish(taken, running);
            } else if (shown.empty()) {
                setCondition(Tango::ON, "connected to " + properties_.resource +
                                            ": no channel shown, nothing to acquire");
            } else {
                setCondition(Tango::ON, "connected to " + properties_.resource +
                                            ": acquisition stopped (Run or Single starts it)");
            }
        } catch (const acquire::NoTriggerError& e) {
            setCondition(Tango::ALARM, e.what());
        } catch (const Tango::DevFailed& e) {
            setCondition(Tango::ALARM, std::string(e.errors[0].desc.in()));
        } catch (const std::bad_alloc&) {
            setCondition(Tango::ALARM, "out of memory");
        } catch (const qv4200::ToolError& e) {
            // Two causes kept apart, each with its reason, though they report alike.
            // NOLINTNEXTLINE(bugprone-branch-clone)
            if (e.exitCode() == qv4200::exitUsage) {
                // The instrument's own settings do not make an acquisition (a horizontal
                // offset off the screen, say): nothing the link can mend.
                setCondition(Tango::ALARM, e.what());
            } else if (linkAnswers()) {
                // The link is there and the instrument refused or failed something (an
                // error its status reports, a reply out of the ordinary).
                setCondition(Tango::ALARM, e.what());
            } else {
                closeSession();
                attempt = 1;
                setCondition(Tango::FAULT, std::string("link lost: ") + e.what() +
                                               "; reopening in " +
                                               qv4200::engineering(backoff, "s") + " (attempt 1)");
                if (!sleepFor(backoff)) return;
                backoff = std::min(2 * backoff, longestBackoff);
                continue;
            }
        } catch (const std::exception& e) {
            setCondition(Tango::ALARM, e.what());
        }
        const auto elapsed = std::chrono::steady_clock::now() - started;
        const double rest = std::chrono::duration<double>(period - elapsed).count();
        if (rest > 0 && !sleepFor(rest)) return;
    }
}

void Device::publish(std::shared_ptr<const Latest> latest, bool running) {
    std::vector<int> channels;
    std::string clipped;
    for (const auto& t : latest->acquisition.traces) {
        channels.push_back(t.channel.value_or(0));
        if (t.clipped) clipped += (clipped.empty() ? "" : ", ") + t.label;
    }
    {
        std::lock_guard lock(data_);
        latest_ = latest;
        if (!clipped.empty()) {
            state_ = Tango::ALARM;
            status_ = clipped + " clipped: samples at the full scale of the record";
        } else if (running) {
            state_ = Tango::RUNNING;
            status_ = "acquiring " + channelList(channels) + " from " + properties_.resource;
        } else {
            state_ = Tango::ON;
            status_ = "connected to " + properties_.resource + ": acquisition stopped after " +
                      channelList(channels);
        }
    }
    pushEvents(*latest);
    pushed_ = std::move(latest);
}

void Device::pushEvents(const Latest& l) {
    try {
        // The device's monitor, as a client request holds it (TANGO's serialization by
        // device): the attributes' values are not set by a read at the same time.
        struct Held {
            explicit Held(Tango::TangoMonitor& m) : monitor(m) { monitor.get_monitor(); }
            ~Held() { monitor.rel_monitor(); }
            Tango::TangoMonitor& monitor;
        } held(get_dev_monitor());
        struct timeval tv = l.time;
        auto& stale = slot("Stale@event");
        stale.b = l.acquisition.stale;
        auto& time = slot("AcquisitionTime@event");
        time.d = l.seconds;
        auto& interval = slot("SampleInterval@event");
        interval.d =
            l.acquisition.traces.empty() ? 0.0 : l.acquisition.traces.front().sampleInterval;
        for (int ch : allChannels) {
            const auto& index = l.traceOf[std::size_t(ch - 1)];
            if (!index) continue;
            const auto& trace = l.acquisition.traces[*index];
            const std::string n = std::to_string(ch);
            auto* values = const_cast<Tango::DevDouble*>(trace.values.data());
            const long size = static_cast<long>(trace.values.size());
            const Tango::AttrQuality quality =
                trace.clipped ? Tango::ATTR_ALARM : Tango::ATTR_VALID;
            push_change_event("Waveform" + n, values, tv, quality, size, 0, false);
            push_archive_event("Waveform" + n, values, tv, quality, size, 0, false);
            auto& clip = slot("Clipped" + n + "@event");
            clip.b = trace.clipped;
            push_change_event("Clipped" + n, &clip.b, tv, Tango::ATTR_VALID, 1, 0, false);
        }
        auto* axis = const_cast<Tango::DevDouble*>(l.timeAxis.data());
        push_change_event("TimeAxis", axis, tv, Tango::ATTR_VALID,
                          static_cast<long>(l.timeAxis.size()), 0, false);
        push_change_event("SampleInterval", &interval.d, tv, Tango::ATTR_VALID, 1, 0, false);
        push_change_event("AcquisitionTime", &time.d, tv, Tango::ATTR_VALID, 1, 0, false);
        push_archive_event("AcquisitionTime", &time.d, tv, Tango::ATTR_VALID, 1, 0, false);
        push_change_event("Stale", &stale.b, tv, Tango::ATTR_VALID, 1, 0, false);
        ++dataReadyCounter_;
        for (int ch : allChannels) {
            if (l.traceOf[std::size_t(ch - 1)])
                push_data_ready_event("Waveform" + std::to_string(ch),
                                      static_cast<Tango::DevLong>(dataReadyCounter_));
        }
    } catch (const Tango::DevFailed& e) {
        // The monitor was not free in time (a long client request): the next acquisition
        // is pushed; the attributes answer this one meanwhile.
        Tango::Except::print_exception(e);
    }
}

}  // namespace qv4200::tango
