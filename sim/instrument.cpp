#include "instrument.h"

#include <mutex>

#include "commands.h"
#include "model.h"
#include "options.h"
#include "program_message.h"

namespace qvsim {

struct Instrument::Impl {
    explicit Impl(const Options& options) : model(options) {}

    std::mutex mutex;  // the model's: one message's units run together
    Model model;
};

Instrument::Instrument(const Options& options) : impl_(std::make_unique<Impl>(options)) {}
Instrument::~Instrument() = default;

// The answers of a message's queries form one response message, separated by ";" and
// ended by a carriage return (a block ends with its own trailer instead).
bool Instrument::execute(std::span<const std::uint8_t> message,
                         std::vector<std::uint8_t>& response) {
    // Lexing needs nothing of the model, so it runs outside the lock.
    const ParsedMessage parsed = parseProgramMessage(message);
    response.clear();
    bool trailer = false;
    bool answered = false;
    {
        const std::lock_guard lock(impl_->mutex);
        Model& model = impl_->model;
        HeaderPath path;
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
    }
    if (answered && !trailer) response.push_back('\r');
    return answered;
}

void Instrument::error(int code) {
    const std::lock_guard lock(impl_->mutex);
    impl_->model.status.error(code);
}

std::uint8_t Instrument::statusByte(bool messageAvailable) {
    const std::lock_guard lock(impl_->mutex);
    return impl_->model.status.statusByte(messageAvailable);
}

}  // namespace qvsim
