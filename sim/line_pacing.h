// The timing of a serial line, for a front that must be no faster than one. Each byte
// costs 10 bit times at the set baud (a start bit, 8 data bits, a stop bit), in each
// direction on its own wire (the line is full duplex), all on one clock that runs from
// the front's start:
//   - a byte the client writes reaches the instrument when its stop bit has arrived,
//     no earlier than the byte before it;
//   - a byte of a response reaches the client when its stop bit has gone out; the
//     first byte of a response starts no earlier than the response exists (so after the
//     command's last byte arrived and the instrument answered) and no earlier than the
//     byte before it has gone;
//   - flow control: when the client does not take bytes (its buffer is full), the line
//     holds, and the rest of the response starts from the moment it takes them again.
// A query thus takes at least (command bytes + response bytes) x 10 / baud seconds.
#ifndef QVSIM_LINE_PACING_H
#define QVSIM_LINE_PACING_H

#include <chrono>
#include <cstddef>

namespace qvsim {

class LinePacing {
public:
    using Clock = std::chrono::steady_clock;

    explicit LinePacing(unsigned baud) : baud_(baud) {}

    // How long `bytes` bytes take on the wire.
    Clock::duration duration(std::size_t bytes) const {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(bytes) * 10.0 / baud_));
    }

    // The instant the last of `bytes` bytes that the client wrote at `written` has
    // arrived; the receive wire is busy until then.
    Clock::time_point receive(std::size_t bytes, Clock::time_point written) {
        receiveFree_ = std::max(receiveFree_, written) + duration(bytes);
        return receiveFree_;
    }

    // The instant the last of `bytes` bytes, ready at `ready`, has gone out. The send
    // wire counts as busy until then only once sent() confirms it.
    Clock::time_point sendDue(std::size_t bytes, Clock::time_point ready) const {
        return std::max(sendFree_, ready) + duration(bytes);
    }
    void sent(Clock::time_point due) { sendFree_ = due; }
    // The client held the line (flow control): sending starts again from `now`.
    void held(Clock::time_point now) { sendFree_ = std::max(sendFree_, now); }

private:
    unsigned baud_;
    Clock::time_point receiveFree_{};
    Clock::time_point sendFree_{};
};

}  // namespace qvsim

#endif  // QVSIM_LINE_PACING_H
