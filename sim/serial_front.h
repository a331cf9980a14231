// The simulator's serial front: a pseudo-terminal that behaves like the instrument's
// RS-232 port. A client opens its slave side ("ASRL/dev/pts/N::INSTR") as it would a
// serial port; what it writes goes to the instrument, and every response goes back as
// the instrument sends it (text ending with a carriage return, blocks raw with their
// trailer). The front holds the slave side open itself, so clients may close and
// reopen the port as often as they like. The line is one link of the instrument: the
// answers to its queries come back on it and on no other front.
//
// A message that leaves the line inside a quoted string or a block (an unbalanced
// quote, a block cut short) ends at the first terminator after the line has been quiet
// for `quietGap`, so that the port does not stay deaf; its fault enters the error
// queue. (A client that finds the instrument deaf sends a carriage return after a
// pause, as the driver does at init.)
#ifndef QVSIM_SERIAL_FRONT_H
#define QVSIM_SERIAL_FRONT_H

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qvsim {

class Instrument;

struct SerialOptions {
    // When set, the line carries bytes no faster than a serial line of this many bits
    // per second, both ways (line_pacing.h has the model).
    std::optional<unsigned> paceBaud;
    // How long the line must be quiet before a terminator ends a message stuck in a
    // string or a block.
    std::chrono::milliseconds quietGap{1000};
    // A symbolic link kept pointing at the slave device, for a stable resource name.
    std::optional<std::filesystem::path> link;
};

inline constexpr unsigned defaultPaceBaud = 115200;

class SerialFront {
public:
    // Opens the pseudo-terminal and starts serving. Throws std::system_error when the
    // terminal or the link cannot be made.
    SerialFront(Instrument& instrument, const SerialOptions& options = {});
    ~SerialFront();
    SerialFront(const SerialFront&) = delete;
    SerialFront& operator=(const SerialFront&) = delete;

    // The slave device ("/dev/pts/N").
    const std::string& device() const;
    // The VISA resource to open: the link when there is one, the device otherwise.
    std::string resource() const;
    // What the front has done so far, for a client (a test) that waits for it: the
    // bytes it has read from the line, and how often it has looked at the line's
    // exclusive claim (it does every 200 ms, and when the claim's holder ends).
    std::size_t bytesReceived() const;
    std::size_t claimLooks() const;
    // Stops serving, closes the terminal and removes the link. Idempotent.
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvsim

#endif  // QVSIM_SERIAL_FRONT_H
