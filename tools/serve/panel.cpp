#include "panel.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <regex>

#include <nlohmann/json.hpp>

#include "instrument_io.h"
#include "dvQV4200/instrument_tables.h"
#include "quantity.h"
#include "rows.h"
#include "text.h"

namespace qv4200::serve {
namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr double stateInterval = 0.25;   // seconds between two readings of every setting
constexpr double measureInterval = 1.0;  // and of the measurements and the meter
// On a slow link each of those extras waits longer, so that it takes at most a
// twentieth of the link's time: the traces keep the rest.
constexpr double extrasShare = 20.0;
constexpr double reopenInterval = 1.0;   // between two tries to open a lost instrument
constexpr double idleInterval = 0.2;     // between two frames while nobody watches
constexpr double failureInterval = 0.2;  // after a frame that could not be read
constexpr std::size_t measurementCount = instrument::phaseMeasurement;  // all but the phase

double seconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

json numberOrNull(double value) {
    return isNoValue(value) ? json() : json(value);
}

const char* couplingName(int coupling) {
    constexpr std::array<const char*, 3> names{"ac", "dc", "gnd"};
    return names.at(std::size_t(coupling));
}

json settingsJson(const acquire::InstrumentState& s) {
    json channels = json::array();
    for (std::size_t i = 0; i < s.channels.size(); ++i) {
        if (!s.channels[i]) continue;
        const acquire::ChannelState& c = *s.channels[i];
        const double range = sensitivityFullScale(c.rangeRow);
        channels.push_back({{"channel", i + 1},
                            {"displayed", c.displayed},
                            {"coupling", couplingName(c.coupling)},
                            {"probe", c.probe},
                            {"range", sensitivityName(c.rangeRow)},
                            {"rangeVolts", range},
                            {"voltsPerDivision", range / instrument::screenDivisionsVertical},
                            {"offset", c.offset},
                            {"offsetText", typed(c.offset, "V")}});
    }
    const acquire::TriggerState& t = s.trigger;
    return {{"timebase", timebaseName(s.timebaseRow)},
            {"secondsPerDivision", s.secondsPerDivision()},
            {"delay", s.horizontalOffset},
            {"delayText", typed(s.horizontalOffset, "s")},
            {"running", s.running},
            {"trigger",
             {{"source", t.source},
              {"slope", t.rising ? "rise" : "fall"},
              {"level", t.level},
              {"levelText", typed(t.level, "V")},
              {"holdoff", t.holdoff},
              {"holdoffText", typed(t.holdoff, "s")},
              {"mode", acquire::modeName(t.mode())}}},
            {"channels", channels}};
}

// A frame: "QVF1", the length of the header (32 bits, little-endian), the header (JSON),
// zero bytes up to a multiple of four, then each trace's samples as 32-bit floats
// (little-endian) in the header's order. The page reads the samples straight into
// Float32Arrays.
std::string encodeFrame(const json& header, const std::vector<Trace>& traces) {
    const std::string text = header.dump();
    std::string frame = "QVF1";
    const auto length = static_cast<std::uint32_t>(text.size());
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    frame += text;
    while (frame.size() % 4 != 0) frame.push_back('\0');
    for (const Trace& t : traces) {
        for (double v : t.values) {
            const float f = static_cast<float>(v);
            std::uint32_t bits = 0;
            std::memcpy(&bits, &f, sizeof bits);
            for (int i = 0; i < 4; ++i)
                frame.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
        }
    }
    return frame;
}

}  // namespace

Reply errorReply(int status, const std::string& message, const std::string& field) {
    json body{{"error", message}};
    if (!field.empty()) body["field"] = field;
    static const std::regex nearest("nearest: ([^ ;]+)$");
    std::smatch m;
    if (std::regex_search(message, m, nearest)) body["nearest"] = m[1].str();
    return {status, "application/json", body.dump(), ""};
}

// The panel says what it does on the page: no progress lines on the terminal.
static GlobalOptions quietly(GlobalOptions options) {
    options.quiet = true;
    return options;
}

Panel::Panel(const GlobalOptions& options, std::function<void(Frame)> publish)
    : options_(quietly(options)), publish_(std::move(publish)) {}

Panel::~Panel() {
    stop();
}

void Panel::start() {
    thread_ = std::thread([this] { loop(); });
}

void Panel::stop() {
    stopping_ = true;
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Panel::submit(std::function<Reply(Instrument&)> job, std::function<void(Reply)> done) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(job), std::move(done)});
    }
    wake_.notify_all();
}

std::shared_ptr<const Acquisition> Panel::acquisitionOnScreen() const {
    std::lock_guard lock(mutex_);
    return onScreen_;
}

void Panel::waitFor(double duration) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::duration<double>(duration),
                   [this] { return stopping_ || !jobs_.empty(); });
}

bool Panel::open() {
    try {
        session_ = std::make_unique<Session>(options_);
        acquirer_ = std::make_unique<acquire::Acquirer>(*session_);
        identity_ = session_->identity();
        linkState_ = "up";
        linkMessage_.clear();
        state_.reset();
        nextStateRead_ = -1.0;
        nextMeasurement_ = -1.0;
        return true;
    } catch (const std::exception& e) {
        acquirer_.reset();
        session_.reset();
        linkState_ = sequence_ == 0 && linkState_ == "connecting" ? "connecting" : "lost";
        linkMessage_ = e.what();
        return false;
    }
}

void Panel::runJobs(Instrument* instrument) {
    for (;;) {
        Job job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        Reply reply;
        if (instrument == nullptr) {
            reply = errorReply(503, "no instrument: " + linkMessage_);
        } else {
            try {
                reply = job.run(*instrument);
            } catch (const ToolError& e) {
                reply = errorReply(e.exitCode() == exitUsage ? 400 : 502, e.what());
                if (e.exitCode() != exitUsage) frameMessage_ = e.what();
            } catch (const std::exception& e) {
                reply = errorReply(500, e.what());
            }
            nextStateRead_ = -1.0;  // what a job changed shows in the next frame
        }
        job.done(std::move(reply));
    }
}

void Panel::linkFailed(const std::string& why) {
    // A failed exchange: when the instrument still answers its identity, only this frame
    // was lost; otherwise the link is, and it is opened again.
    bool answers = false;
    if (session_) {
        viClear(session_->vi());
        try {
            acquire::query(*session_, "*ESR?");
            ViChar driver[DVQV4200_DRIVER_REVISION_SIZE] = "";
            ViChar instrument[DVQV4200_INSTRUMENT_REVISION_SIZE] = "";
            answers = dvQV4200_revisionQuery(session_->vi(), driver, instrument) >= VI_SUCCESS;
        } catch (const ToolError&) {
            answers = false;
        }
    }
    if (answers) {
        frameMessage_ = why;
        return;
    }
    acquirer_.reset();
    session_.reset();
    linkState_ = "lost";
    linkMessage_ = why;
}

void Panel::publishStatusOnly() {
    json header{{"sequence", ++sequence_},
                {"link", {{"state", linkState_}, {"message", linkMessage_}}},
                {"simulated", options_.sim},
                {"identity", identity_},
                {"traces", json::array()}};
    publish_(std::make_shared<const std::string>(encodeFrame(header, {})));
}

void Panel::takeFrame(Instrument& in) {
    const double now = seconds();
    if (!state_ || now >= nextStateRead_) {
        constexpr std::array<int, 4> all{1, 2, 3, 4};
        state_ = acquire::readState(in.session, all);
        nextStateRead_ = now + std::max(stateInterval, extrasShare * (seconds() - now));
    }
    std::vector<int> shown;
    for (int ch = 1; ch <= 4; ++ch)
        if (state_->channels[std::size_t(ch - 1)]->displayed) shown.push_back(ch);

    Acquisition a;
    std::string message;
    if (!shown.empty()) {
        try {
            a = in.acquirer.current(shown);
        } catch (const ToolError& e) {
            // An instrument that never acquired has no record to show yet.
            linkFailed(e.what());
            if (!session_) throw ToolError(exitInstrument, linkMessage_);
            message = frameMessage_;
            a = Acquisition{};
            a.stale = true;
        }
    }
    // When the instrument's last answer for this frame arrived (the monotonic clock, as
    // CLOCK_MONOTONIC counts it): what a viewer on this machine measures the panel's
    // delay from.
    const auto answeredNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    a.identity = identity_;
    a.resource = in.session.resource();
    a.simulated = in.session.simulated();

    if (now >= nextMeasurement_) {
        const double began = seconds();
        const int ch = measuredChannel_;
        json values = json::array();
        if (state_->channels[std::size_t(ch - 1)]->displayed) {
            for (std::size_t i = 0; i < measurementCount; ++i) {
                ViReal64 value = instrument::noValue;
                const ViStatus status = dvQV4200_readMeasurement(
                    in.session.vi(), static_cast<ViInt16>(i), static_cast<ViInt16>(ch - 1), &value,
                    static_cast<ViInt16>(ch - 1));
                values.push_back({{"name", lowered(instrument::measurementRows[i].keyword)},
                                  {"value", status >= VI_SUCCESS ? numberOrNull(value) : json()},
                                  {"unit", instrument::measurementRows[i].unit}});
            }
        }
        measurementsJson_ = json{{"channel", ch}, {"values", values}}.dump();
        int input = 1;
        std::string unit;
        {
            std::lock_guard lock(mutex_);
            input = meterInput_;
            unit = meterUnit_;
        }
        ViReal64 reading = instrument::noValue;
        const ViStatus status =
            dvQV4200_readMeterMeas(in.session.vi(), static_cast<ViInt16>(input), &reading);
        meterJson_ = json{
            {"input", input},
            {"value", status >= VI_SUCCESS ? numberOrNull(reading) : json()},
            {"unit",
             unit}}.dump();
        nextMeasurement_ = began + std::max(measureInterval, extrasShare * (seconds() - began));
    }

    json traces = json::array();
    for (const Trace& t : a.traces) {
        json settings = json::object();
        for (const auto& [k, v] : t.settings) settings[k] = v;
        traces.push_back({{"channel", t.channel.value_or(0)},
                          {"label", t.label},
                          {"points", t.values.size()},
                          {"sampleInterval", t.sampleInterval},
                          {"timeOrigin", t.timeOrigin},
                          {"voltsPerDivision", t.voltsPerDivision.value_or(0.0)},
                          {"offset", t.offset.value_or(0.0)},
                          {"clipped", t.clipped},
                          {"triggerLevel", t.triggerLevel ? json(*t.triggerLevel) : json()},
                          {"settings", settings}});
    }
    json labels = json::object();
    for (const auto& [k, v] : a.settings) labels[k] = v;
    json header{{"sequence", ++sequence_},
                {"link", {{"state", linkState_}, {"message", linkMessage_}}},
                {"simulated", a.simulated},
                {"identity", identity_},
                {"resource", a.resource},
                {"stale", a.stale},
                {"acquiredAt", a.acquiredAt},
                {"answeredNs", answeredNs},
                {"secondsPerDivision", a.secondsPerDivision ? json(*a.secondsPerDivision) : json()},
                {"labels", labels},
                {"message", message},
                {"settings", settingsJson(*state_)},
                {"measurements", json::parse(measurementsJson_)},
                {"meter", json::parse(meterJson_)},
                {"traces", traces}};
    Frame frame = std::make_shared<const std::string>(encodeFrame(header, a.traces));
    {
        // What the downloads give: what the viewers were just sent, or nothing.
        std::lock_guard lock(mutex_);
        onScreen_ = a.traces.empty() ? nullptr : std::make_shared<const Acquisition>(std::move(a));
    }
    publish_(std::move(frame));
}

void Panel::loop() {
    while (!stopping_) {
        if (!session_) {
            if (!open()) {
                runJobs(nullptr);
                publishStatusOnly();
                waitFor(reopenInterval);
                continue;
            }
        }
        Instrument in{*session_, *acquirer_};
        runJobs(&in);
        if (!session_) continue;
        try {
            takeFrame(in);
            frameMessage_.clear();
        } catch (const std::exception& e) {
            linkFailed(e.what());
            if (!session_) {
                publishStatusOnly();
            }
            waitFor(failureInterval);
            continue;
        }
        if (viewers_ == 0) waitFor(idleInterval);
    }
}

}  // namespace qv4200::serve
