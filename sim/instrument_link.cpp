/*
 * Bytes from the wire gather in one buffer until the framer sees a terminator; the whole message
 * then runs in the instrument, and its response joins this link's queue, where readers poll or
 * wait for it. Input and output have separate locks, so a client can read while a message is still
 * running. Where both are held, the input lock is taken first, and new code must keep that order.
 */
#include "instrument_link.h"

#include "errors.h"
#include "instrument.h"

namespace qvsim {

InstrumentLink::InstrumentLink(Instrument& instrument) : instrument_(instrument) {}

void InstrumentLink::receive(std::span<const std::uint8_t> bytes, bool end) {
    const std::lock_guard lock(inputMutex_);
    for (const std::uint8_t b : bytes) {
        if (framer_.terminates(b)) {
            endOfMessage();
            continue;
        }
        if (framer_.refused()) continue;
        if (message_.size() < inputBufferSize) {
            message_.push_back(b);
        } else {
            // Bytes past the limit are dropped but framing goes on, so the error is entered once,
            // at the message's real end.
            overrun_ = true;
        }
    }
    // After "*IDN?\n" with END, the terminator has already run the message, so END must not run an
    // empty one.
    if (end && (!message_.empty() || overrun_ || framer_.refused())) endOfMessage();
}

void InstrumentLink::quiet() {
    const std::lock_guard lock(inputMutex_);
    framer_.quiet();
}

void InstrumentLink::endOfMessage() {
    if (overrun_ || framer_.refused()) {
        instrument_.error(errors::inputBufferOverrun);
    } else {
        std::vector<std::uint8_t> response;
        if (instrument_.execute(message_, response)) enqueue(std::move(response));
    }
    message_.clear();
    overrun_ = false;
    framer_.reset();
}

void InstrumentLink::enqueue(std::vector<std::uint8_t> response) {
    {
        const std::lock_guard lock(outputMutex_);
        // With 1,048,000 bytes unread, a response of 576 bytes still fits and one of 577 does not.
        const bool full =
            !responses_.empty() && (responses_.size() >= outputQueueResponses ||
                                    queuedBytes_ + response.size() > outputQueueBytes);
        if (!full) {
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
    // The size comes from the moved-out response, since its place in the queue is gone.
    queuedBytes_ -= response.size();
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

void InstrumentLink::deviceClear() {
    {
        // Input goes first: taking its lock waits for a running message to finish, so its response
        // is already queued when the queue is cleared.
        const std::lock_guard lock(inputMutex_);
        message_.clear();
        overrun_ = false;
        framer_.reset();
    }
    const std::lock_guard lock(outputMutex_);
    responses_.clear();
    queuedBytes_ = 0;
}

std::uint8_t InstrumentLink::statusByte() {
    return instrument_.statusByte(responseWaiting());
}

void InstrumentLink::readWithoutQuery() {
    instrument_.error(errors::queryUnterminated);
}

}  // namespace qvsim
