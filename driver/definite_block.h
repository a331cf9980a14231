// An IEEE 488.2 definite-length block as it arrives from the instrument: "#", one digit
// n (1 to 9), n decimal digits giving the data length L, the L data bytes, then a few
// bytes of trailer.
#ifndef DVQV4200_DEFINITE_BLOCK_H
#define DVQV4200_DEFINITE_BLOCK_H

#include <cstddef>
#include <optional>
#include <span>

#include <visatype.h>

struct DefiniteBlock {
    std::size_t headerLength;  // "#", n and the n digits: n + 2
    std::size_t dataLength;    // L
};

// The block at the start of `received`, when its header is well formed and its data and
// `trailer` further bytes all arrived; nothing otherwise.
inline std::optional<DefiniteBlock> dvQV4200_definiteBlock(std::span<const ViByte> received,
                                                           std::size_t trailer) {
    if (received.size() < 2 || received[0] != '#' || received[1] < '1' || received[1] > '9') {
        return std::nullopt;
    }
    const std::size_t digits = received[1] - '0';
    if (received.size() < 2 + digits) return std::nullopt;
    std::size_t length = 0;
    for (const ViByte digit : received.subspan(2, digits)) {
        if (digit < '0' || digit > '9') return std::nullopt;
        length = length * 10 + (digit - '0');
    }
    const DefiniteBlock block{2 + digits, length};
    if (received.size() - block.headerLength < block.dataLength ||
        received.size() - block.headerLength - block.dataLength < trailer) {
        return std::nullopt;
    }
    return block;
}

#endif  // DVQV4200_DEFINITE_BLOCK_H
