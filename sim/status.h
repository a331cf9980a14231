// The IEEE 488.2 status model: the Standard Event Status Register with its enable
// register, the service request enable register, the status byte, and the SCPI error
// queue.
#ifndef QVSIM_STATUS_H
#define QVSIM_STATUS_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace qvsim {

// Bits of the Standard Event Status Register.
namespace esr {
inline constexpr std::uint8_t operationComplete = 0x01;
inline constexpr std::uint8_t queryError = 0x04;
inline constexpr std::uint8_t deviceError = 0x08;
inline constexpr std::uint8_t executionError = 0x10;
inline constexpr std::uint8_t commandError = 0x20;
inline constexpr std::uint8_t powerOn = 0x80;
}  // namespace esr

// Bits of the status byte.
namespace stb {
inline constexpr std::uint8_t errorQueue = 0x04;  // the error queue is not empty
inline constexpr std::uint8_t messageAvailable = 0x10;
inline constexpr std::uint8_t eventStatus = 0x20;
inline constexpr std::uint8_t requestService = 0x40;
}  // namespace stb

class StatusModel {
public:
    // The queue keeps this many entries; one more error replaces the newest entry with
    // -350 "Queue overflow", and later errors are dropped until the queue is read.
    static constexpr std::size_t queueCapacity = 16;

    StatusModel();  // power-on: the register holds the power-on bit, the queue is empty

    // Enters an error in the queue and sets the event bit of its class.
    void error(int code);
    void setEvent(std::uint8_t bits) { esr_ |= bits; }

    // "*ESR?": the register's value; reading clears it.
    std::uint8_t readEventRegister();
    std::uint8_t eventRegister() const { return esr_; }
    // "SYST:ERR?": the oldest entry as <code>,"<text>", 0,"No error" when empty.
    std::string nextError();
    std::size_t errorCount() const { return queue_.size(); }
    // "*CLS": clears the register and the queue (the enable registers stay).
    void clear();

    std::uint8_t eventEnable = 0;    // "*ESE"
    std::uint8_t serviceEnable = 0;  // "*SRE"

    // The status byte, given whether a response is waiting to be read.
    std::uint8_t statusByte(bool messageAvailable) const;

private:
    std::uint8_t esr_ = 0;
    std::deque<int> queue_;
    bool overflowed_ = false;
};

}  // namespace qvsim

#endif  // QVSIM_STATUS_H
