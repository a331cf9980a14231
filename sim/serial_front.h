// The simulator's serial front: a pseudo-terminal that behaves like the instrument's
// RS-232 port. A client opens its slave side ("ASRL/dev/pts/N::INSTR") as it would a
// serial port; what it writes goes to the instrument, and every response goes back as
// the instrument sends it (text ending with a carriage return, blocks raw with their
// trailer). The front holds the slave side open itself, so clients may close and
// reopen the port as often as they like.
#ifndef QVSIM_SERIAL_FRONT_H
#define QVSIM_SERIAL_FRONT_H

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qvsim {

class Instrument;

struct SerialOptions {
    // When set, responses go out no faster than a serial line of this many bits per
    // second carries them (10 bits per byte: start, 8 data, stop).
    std::optional<unsigned> paceBaud;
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
    // Stops serving, closes the terminal and removes the link. Idempotent.
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvsim

#endif  // QVSIM_SERIAL_FRONT_H
