// The simulated instrument: one model (settings, status registers and error queue, mass
// memory, acquisition) that every link shares. Links (instrument_link.h) bring program
// messages in and take response messages out, each with a parser state and an output
// queue of its own. Thread-safe: links on several threads may use one instrument; the
// units of their messages run one message at a time, in the order the messages end.
// The device lock is the instrument's too: while one link holds it, the others are
// kept out, whatever front they came in on.
#ifndef QVSIM_INSTRUMENT_H
#define QVSIM_INSTRUMENT_H

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qvsim {

class DeviceLock;
struct Options;  // start options (options.h: signals, seed, storage directory, self-test, ...)

class Instrument {
public:
    explicit Instrument(const Options& options);
    ~Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // Runs one whole program message (without its terminator) and returns its response
    // message as the serial line carries it (text answers end with a carriage return;
    // blocks carry their trailer), or nothing when no unit of it answered.
    bool execute(std::span<const std::uint8_t> message, std::vector<std::uint8_t>& response);
    // Enters an error in the queue and sets its event bit (a link reports what happened
    // to its input or output).
    void error(int code);
    // The IEEE 488.2 status byte, given whether the asking link has a response waiting.
    std::uint8_t statusByte(bool messageAvailable);
    // The lock that keeps every link but its holder out.
    DeviceLock& deviceLock();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvsim

#endif  // QVSIM_INSTRUMENT_H
