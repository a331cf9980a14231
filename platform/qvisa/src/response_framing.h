// Where a response ends on a byte stream. SCPI over a raw TCP socket ends every response
// message with a line feed, and a definite-length block ("#", n, n digits giving the
// length L, L bytes of data) may hold line feeds of its own. ResponseFraming follows a
// stream, response after response, and tells at which byte the current response ends:
// the line feed that is not inside a block. Nothing is guessed from when bytes arrive.
#ifndef QVISA_RESPONSE_FRAMING_H
#define QVISA_RESPONSE_FRAMING_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace qvisa {

class ResponseFraming {
public:
    // Follows `bytes`, the next bytes of the stream. Returns how many of them belong to
    // the current response, its terminator included, when it ends among them (the rest
    // starts the next response, which the next call begins with); 0 when the response
    // goes on past them, all of them followed.
    std::size_t follow(std::span<const std::byte> bytes);
    // Back to the start of a response (after bytes were thrown away).
    void reset() { *this = ResponseFraming{}; }

private:
    enum class State { Text, BlockStart, BlockLength, BlockData };
    State state_ = State::Text;
    int lengthDigitsLeft_ = 0;
    std::uint64_t dataLeft_ = 0;
};

}  // namespace qvisa

#endif  // QVISA_RESPONSE_FRAMING_H
