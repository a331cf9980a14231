#include "instrument.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "commands.h"
#include "errors.h"
#include "model.h"
#include "options.h"
#include "program_message.h"

namespace qvsim {

namespace {

// The longest program message the input buffer holds; a longer one is discarded with
// -363 "Input buffer overrun" when its end arrives.
constexpr std::size_t inputBufferSize = 8 * 1024 * 1024;

}  // namespace

struct Instrument::Impl {
    explicit Impl(const Options& options) : model(options) {}

    std::mutex mutex;
    std::condition_variable responded;
    Model model;
    MessageFramer framer;
    std::vector<std::uint8_t> message;
    bool overrun = false;
    std::deque<std::vector<std::uint8_t>> responses;

    void endOfMessage() {
        if (overrun) {
            model.status.error(errors::inputBufferOverrun);
        } else {
            execute();
        }
        message.clear();
        overrun = false;
        framer.reset();
    }

    // Runs every unit of the message; the answers of its queries form one response
    // message, separated by ";" and ended by a carriage return (a block ends with its
    // own trailer instead).
    void execute() {
        ParsedMessage parsed = parseProgramMessage(message);
        HeaderPath path;
        std::vector<std::uint8_t> response;
        bool trailer = false;
        bool answered = false;
        for (const ProgramUnit& unit : parsed.units) {
            std::vector<HeaderNode> header = path.resolve(unit);
            Answer answer;
            dispatch(model, unit, header, answer);
            if (!unit.query || (answer.bytes.empty() && !answer.carriesTrailer)) continue;
            if (answered) response.push_back(';');
            response.insert(response.end(), answer.bytes.begin(), answer.bytes.end());
            trailer = answer.carriesTrailer;
            answered = true;
        }
        if (parsed.error) model.status.error(parsed.error->code);
        if (!answered) return;
        if (!trailer) response.push_back('\r');
        responses.push_back(std::move(response));
        responded.notify_all();
    }
};

Instrument::Instrument(const Options& options) : impl_(std::make_unique<Impl>(options)) {}
Instrument::~Instrument() = default;

void Instrument::receive(std::span<const std::uint8_t> bytes, bool end) {
    std::lock_guard lock(impl_->mutex);
    Impl& d = *impl_;
    for (std::uint8_t b : bytes) {
        if (d.framer.terminates(b)) {
            d.endOfMessage();
            continue;
        }
        if (d.message.size() < inputBufferSize)
            d.message.push_back(b);
        else
            d.overrun = true;
    }
    if (end && (!d.message.empty() || d.overrun)) d.endOfMessage();
}

bool Instrument::takeResponse(std::vector<std::uint8_t>& response) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->responses.empty()) return false;
    response = std::move(impl_->responses.front());
    impl_->responses.pop_front();
    return true;
}

bool Instrument::waitResponse(std::vector<std::uint8_t>& response,
                              std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    if (!impl_->responded.wait_for(lock, timeout, [&] { return !impl_->responses.empty(); }))
        return false;
    response = std::move(impl_->responses.front());
    impl_->responses.pop_front();
    return true;
}

void Instrument::deviceClear() {
    std::lock_guard lock(impl_->mutex);
    impl_->message.clear();
    impl_->overrun = false;
    impl_->framer.reset();
    impl_->responses.clear();
}

std::uint8_t Instrument::statusByte() {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.status.statusByte(!impl_->responses.empty());
}

void Instrument::readWithoutQuery() {
    std::lock_guard lock(impl_->mutex);
    impl_->model.status.error(errors::queryUnterminated);
}

}  // namespace qvsim
