// The simulated instrument as the fronts see it: bytes in, response messages out.
// Thread-safe: several fronts and links may share one instrument; commands are
// applied in the order they arrive.
#ifndef QVSIM_INSTRUMENT_H
#define QVSIM_INSTRUMENT_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qvsim {

struct Options;  // start options (options.h: signals, seed, storage directory, self-test, ...)

class Instrument {
public:
    explicit Instrument(const Options& options);
    ~Instrument();

    // Bytes from the wire. A carriage return outside a quoted string or a
    // definite-length block ends a program message; `end` (the END indicator of a
    // LAN link) ends one too.
    void receive(std::span<const std::uint8_t> bytes, bool end);

    // The next whole response message, as the serial line carries it (text answers end
    // with a carriage return; blocks carry their trailer). False when there is none.
    bool takeResponse(std::vector<std::uint8_t>& response);
    // The same, waiting up to `timeout` for one.
    bool waitResponse(std::vector<std::uint8_t>& response, std::chrono::milliseconds timeout);

    // Device clear: discards unparsed input and unread responses.
    void deviceClear();
    // The IEEE 488.2 status byte (for serial polls / device_readstb).
    std::uint8_t statusByte();

    // A front's report that its client read with no query pending: enters -420
    // "Query UNTERMINATED" and sets the query-error bit, as IEEE 488.2 has it.
    void readWithoutQuery();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvsim

#endif  // QVSIM_INSTRUMENT_H
