#include "instrument_link.h"

#include <algorithm>

#include "errors.h"
#include "instrument.h"

namespace qvsim {

namespace {
// Input is charged to the client's memory in steps that double from the first (a short
// message takes little of a small room; a long one is neither charged byte by byte nor
// copied over and over as its buffer grows). A buffer up to kKeptInput stays with the
// link between messages; a larger one goes when its message has ended.
constexpr std::size_t kFirstInputStep = 4 * 1024;
constexpr std::size_t kKeptInput = 64 * 1024;
}  // namespace

InstrumentLink::InstrumentLink(Instrument& instrument, std::shared_ptr<ClientMemory> memory)
    : instrument_(instrument), memory_(std::move(memory)) {}

InstrumentLink::~InstrumentLink() {
    instrument_.deviceLock().release(owner_);
    if (memory_) memory_->give(inputCharged_ + queuedBytes_);
}

bool InstrumentLink::inputRoom() {
    if (message_.size() < inputCharged_ || !memory_) return true;
    const std::size_t step =
        std::min(std::max(inputCharged_, kFirstInputStep), inputBufferSize - inputCharged_);
    if (!memory_->take(step)) return false;
    inputCharged_ += step;
    message_.reserve(inputCharged_);
    return true;
}

// A long message's buffer goes when it has ended, with its charge.
void InstrumentLink::releaseInput() {
    message_.clear();
    if (message_.capacity() <= kKeptInput) return;
    message_ = {};
    if (memory_) memory_->give(inputCharged_);
    inputCharged_ = 0;
}

void InstrumentLink::receive(std::span<const std::uint8_t> bytes, bool end) {
    const std::lock_guard lock(inputMutex_);
    for (const std::uint8_t b : bytes) {
        if (framer_.terminates(b)) {
            endOfMessage();
            continue;
        }
        if (framer_.refused()) continue;
        if (message_.size() < inputBufferSize && inputRoom()) {
            message_.push_back(b);
        } else {
            overrun_ = true;
        }
    }
    if (end && (!message_.empty() || overrun_ || framer_.refused())) endOfMessage();
}

void InstrumentLink::quiet() {
    const std::lock_guard lock(inputMutex_);
    framer_.quiet();
}

void InstrumentLink::endOfMessage() {
    ++messagesEnded_;
    if (overrun_ || framer_.refused()) {
        instrument_.error(errors::inputBufferOverrun);
    } else if (!instrument_.deviceLock().admits(owner_)) {
        lockedOut_ = true;
    } else {
        if (lockedOut_) instrument_.error(errors::commandProtected);
        lockedOut_ = false;
        std::vector<std::uint8_t> response;
        if (instrument_.execute(message_, response)) enqueue(std::move(response));
    }
    releaseInput();
    overrun_ = false;
    framer_.reset();
}

void InstrumentLink::enqueue(std::vector<std::uint8_t> response) {
    {
        const std::lock_guard lock(outputMutex_);
        const bool full =
            !responses_.empty() && (responses_.size() >= outputQueueResponses ||
                                    queuedBytes_ + response.size() > outputQueueBytes);
        if (!full && (!memory_ || memory_->take(response.size()))) {
            queuedBytes_ += response.size();
            responses_.push_back(std::move(response));
            responded_.notify_all();
            return;
        }
    }
    instrument_.error(errors::queryDeadlocked);
}

void InstrumentLink::popResponse(std::vector<std::uint8_t>& response) {
    response = std::move(responses_.front());
    responses_.pop_front();
    queuedBytes_ -= response.size();
    if (memory_) memory_->give(response.size());
}

bool InstrumentLink::takeResponse(std::vector<std::uint8_t>& response) {
    const std::lock_guard lock(outputMutex_);
    if (responses_.empty()) return false;
    popResponse(response);
    return true;
}

bool InstrumentLink::waitResponse(std::vector<std::uint8_t>& response,
                                  std::chrono::milliseconds timeout) {
    std::unique_lock lock(outputMutex_);
    if (!responded_.wait_for(lock, timeout, [&] { return !responses_.empty(); })) return false;
    popResponse(response);
    return true;
}

bool InstrumentLink::responseWaiting() {
    const std::lock_guard lock(outputMutex_);
    return !responses_.empty();
}

bool InstrumentLink::messageInProgress() {
    const std::lock_guard lock(inputMutex_);
    return !message_.empty() || overrun_ || framer_.refused();
}

std::uint64_t InstrumentLink::messagesEnded() {
    const std::lock_guard lock(inputMutex_);
    return messagesEnded_;
}

void InstrumentLink::deviceClear() {
    {
        const std::lock_guard lock(inputMutex_);
        releaseInput();
        overrun_ = false;
        framer_.reset();
    }
    const std::lock_guard lock(outputMutex_);
    responses_.clear();
    if (memory_) memory_->give(queuedBytes_);
    queuedBytes_ = 0;
}

std::uint8_t InstrumentLink::statusByte() {
    return instrument_.statusByte(responseWaiting());
}

void InstrumentLink::readWithoutQuery() {
    instrument_.error(errors::queryUnterminated);
}

}  // namespace qvsim
