#include "instrument.h"

#include <mutex>

#include "commands.h"
#include "device_lock.h"
#include "model.h"
#include "options.h"
#include "program_message.h"
#include "record_cache.h"

namespace qvsim {

struct Instrument::Impl {
    explicit Impl(const Options& options) : model(options), records(options.signals) {}

    std::mutex mutex;  // the model's: one message's units run together
    Model model;
    RecordCache records;  // its own lock: records are made outside the model's
    DeviceLock deviceLock;
};

Instrument::Instrument(const Options& options) : impl_(std::make_unique<Impl>(options)) {}
Instrument::~Instrument() = default;

// The answers of a message's queries form one response message, separated by ";" and
// ended by a carriage return (a block ends with its own trailer instead).
bool Instrument::execute(std::span<const std::uint8_t> message,
                         std::vector<std::uint8_t>& response) {
    // Lexing needs nothing of the model, so it runs outside the lock; so does the work of
    // trace records, which the units leave to be done from the acquisition they took.
    const ParsedMessage parsed = parseProgramMessage(message);
    std::vector<Answer> answers;
    {
        const std::lock_guard lock(impl_->mutex);
        Model& model = impl_->model;
        HeaderPath path;
        for (const ProgramUnit& unit : parsed.units) {
            std::vector<HeaderNode> header = path.resolve(unit);
            Answer answer;
            dispatch(model, unit, header, answer);
            if (!unit.query || (answer.bytes.empty() && !answer.carriesTrailer)) continue;
            answers.push_back(std::move(answer));
        }
        if (parsed.error) model.status.error(parsed.error->code);
    }
    response.clear();
    for (const Answer& answer : answers) {
        if (&answer != &answers.front()) response.push_back(';');
        if (answer.record) {
            const DeferredRecord& r = *answer.record;
            const auto bytes = impl_->records.answer(*r.acquisition, r.channel, r.layout);
            response.insert(response.end(), bytes->begin(), bytes->end());
        } else {
            response.insert(response.end(), answer.bytes.begin(), answer.bytes.end());
        }
    }
    if (!answers.empty() && !answers.back().carriesTrailer) response.push_back('\r');
    return !answers.empty();
}

void Instrument::error(int code) {
    const std::lock_guard lock(impl_->mutex);
    impl_->model.status.error(code);
}

std::uint8_t Instrument::statusByte(bool messageAvailable) {
    const std::lock_guard lock(impl_->mutex);
    return impl_->model.status.statusByte(messageAvailable);
}

DeviceLock& Instrument::deviceLock() {
    return impl_->deviceLock;
}

}  // namespace qvsim
