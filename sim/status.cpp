/*
 * Keeps the error queue and the event register and derives the status byte from them. error()
 * feeds both, while readEventRegister(), nextError() and clear() take from them or empty them.
 * statusByte() computes its summary afresh on each call and changes nothing.
 */
#include "status.h"

#include "errors.h"

namespace qvsim {

namespace {

// Zero, -1 to -99 and codes from -500 down set no bit.
std::uint8_t eventBitOf(int code) {
    if (code <= -100 && code > -200) return esr::commandError;
    if (code <= -200 && code > -300) return esr::executionError;
    if (code <= -300 && code > -400) return esr::deviceError;
    if (code <= -400 && code > -500) return esr::queryError;
    return code > 0 ? esr::deviceError : 0;  // instrument-specific positive numbers
}

}  // namespace

StatusModel::StatusModel() : esr_(esr::powerOn) {}

void StatusModel::error(int code) {
    // Happens even when the queue is full and the code itself is dropped.
    esr_ |= eventBitOf(code);
    if (overflowed_) return;
    if (queue_.size() < queueCapacity) {
        queue_.push_back(code);
        return;
    }
    queue_.back() = errors::queueOverflow;
    overflowed_ = true;
}

std::uint8_t StatusModel::readEventRegister() {
    std::uint8_t value = esr_;
    esr_ = 0;
    return value;
}

std::string StatusModel::nextError() {
    int code = errors::noError;
    if (!queue_.empty()) {
        code = queue_.front();
        queue_.pop_front();
        overflowed_ = false;  // there is room again
    }
    std::string text = std::to_string(code);
    text += ",\"";
    text += errors::errorText(code);
    text += '"';
    return text;
}

void StatusModel::clear() {
    esr_ = 0;
    queue_.clear();
    overflowed_ = false;
}

std::uint8_t StatusModel::statusByte(bool messageAvailable) const {
    std::uint8_t value = 0;
    if (!queue_.empty()) value |= stb::errorQueue;
    if (messageAvailable) value |= stb::messageAvailable;
    if ((esr_ & eventEnable) != 0) value |= stb::eventStatus;
    // With only eventStatus set, an enable of 0x20 gives 0x60; an enable of 0x40 alone requests
    // nothing.
    if ((value & serviceEnable & ~stb::requestService) != 0) value |= stb::requestService;
    return value;
}

}  // namespace qvsim
