// The definite-length block read: on a serial line in pieces whose sizes the block's own
// header gives, on any other link in one read.
#include <cstdint>
#include <optional>
#include <string_view>

#include "dvQV4200_internal.h"

namespace {

// Where the block header was found in the first chunk, and how much follows it.
struct BlockHeader {
    std::int64_t marker;  // p: index of the "#"
    std::int64_t digits;  // n
    std::int64_t length;  // L
};

// Parses "#", one count digit 1 to 9 and that many length digits, all within the
// bytes received. Anything else is not a block header.
std::optional<BlockHeader> parseBlockHeader(std::string_view chunk, bool searchMarker) {
    std::size_t p = 0;
    if (searchMarker) {
        p = chunk.find('#');
        if (p == std::string_view::npos) return std::nullopt;
    } else if (chunk.empty() || chunk[0] != '#') {
        return std::nullopt;
    }
    if (p + 1 >= chunk.size()) return std::nullopt;
    const int n = chunk[p + 1] - '0';
    if (n < 1 || n > 9) return std::nullopt;
    if (p + 2 + static_cast<std::size_t>(n) > chunk.size()) return std::nullopt;
    std::int64_t length = 0;
    for (const char digit : chunk.substr(p + 2, static_cast<std::size_t>(n))) {
        if (digit < '0' || digit > '9') return std::nullopt;
        length = length * 10 + (digit - '0');
    }
    return BlockHeader{static_cast<std::int64_t>(p), n, length};
}

// The bytes in front of the remainder: the plan's first chunk, or for a plan that reads
// the header first "#", n and the n length digits. Returns how many were asked for.
ViStatus readFirstPiece(ViSession vi, const BlockReadPlan& plan, std::span<ViByte> buffer,
                        ViUInt32* count, std::size_t* asked) {
    *count = 0;
    if (!plan.headerFirst) {
        *asked = plan.firstChunk;
        if (plan.firstChunk > buffer.size()) return VI_ERROR_INSTR_INTERPRETING_RESPONSE;
        return dvQV4200_read(vi, buffer.first(plan.firstChunk), count);
    }
    // "#" and the count digit, then the digits it announces: a reply shorter than any
    // fixed first chunk still arrives whole, and the same bytes are read in the end.
    constexpr std::size_t marker = 2;
    *asked = marker;
    ViStatus status = dvQV4200_read(vi, buffer.first(marker), count);
    if (status < 0) return status;
    const int digits = *count == marker && buffer[0] == '#' ? buffer[1] - '0' : 0;
    if (digits < 1 || digits > 9) return VI_ERROR_INSTR_INTERPRETING_RESPONSE;
    ViUInt32 digitCount = 0;
    *asked = marker + static_cast<std::size_t>(digits);
    status =
        dvQV4200_read(vi, buffer.subspan(marker, static_cast<std::size_t>(digits)), &digitCount);
    *count += digitCount;
    return status;
}

ViStatus readSerialPieces(ViSession vi, const BlockReadPlan& plan, std::span<ViByte> buffer,
                          ViUInt32* count) {
    ViUInt32 firstCount = 0;
    std::size_t firstPiece = 0;
    ViStatus status = readFirstPiece(vi, plan, buffer, &firstCount, &firstPiece);
    if (status < 0) return status;

    const auto header =
        parseBlockHeader(dvQV4200_receivedText(buffer, firstCount), plan.searchMarker);
    if (!header) return VI_ERROR_INSTR_INTERPRETING_RESPONSE;
    const std::int64_t remainder = (plan.markerAdded ? header->marker : 0) + header->length +
                                   header->digits + plan.trailer -
                                   static_cast<std::int64_t>(firstPiece);
    if (remainder < 0 || remainder > static_cast<std::int64_t>(buffer.size() - firstPiece)) {
        return VI_ERROR_INSTR_INTERPRETING_RESPONSE;
    }

    ViUInt32 remainderCount = 0;
    if (remainder > 0) {
        status = dvQV4200_read(vi, buffer.subspan(firstPiece, static_cast<std::size_t>(remainder)),
                               &remainderCount);
        if (status < 0) return status;
    }
    *count = remainderCount + static_cast<ViUInt32>(firstPiece);
    return status;
}

// A reply refused, or not read whole, may still be arriving: the line is drained until
// it is quiet, so that its rest is not read as the next answer.
ViStatus readSerialBlock(ViSession vi, const BlockReadPlan& plan, std::span<ViByte> buffer,
                         ViUInt32* count) {
    const ViStatus status = readSerialPieces(vi, plan, buffer, count);
    if (status < 0) {
        *count = 0;
        dvQV4200_drainUntilQuiet(vi);
        dvQV4200_markLinkSuspect(vi);
    }
    return status;
}

}  // namespace

ViStatus dvQV4200_readBlock(ViSession vi, const BlockReadPlan& plan, const ViChar query[],
                            std::span<ViByte> buffer, ViUInt32* count) {
    *count = 0;
    std::optional<AttributeGuard> timeout;
    if (plan.raiseTimeout) {
        timeout.emplace(vi, VI_ATTR_TMO_VALUE, transferTimeoutMs, normalTimeoutMs);
        if (timeout->status() < 0) return timeout->status();
    }
    const bool serial = dvQV4200_isSerial(vi);
    // Carriage returns inside binary data must not end a serial read.
    std::optional<AttributeGuard> endOfRead;
    if (serial) {
        endOfRead.emplace(vi, VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE, VI_ASRL_END_TERMCHAR);
        if (endOfRead->status() < 0) return endOfRead->status();
    }

    ViStatus status = dvQV4200_printf(vi, "%s", query);
    if (status < 0) return status;

    if (serial) {
        status = readSerialBlock(vi, plan, buffer, count);
        if (status < 0) return status;
        const ViStatus restored = endOfRead->restore();
        if (restored < 0) return restored;
    } else {
        // A block larger than the buffer: the caller sees it cut, the link is cleared.
        status = dvQV4200_readReply(vi, buffer, count);
        if (status < 0) return status;
    }

    if (timeout) {
        const ViStatus restored = timeout->restore();
        if (restored < 0) return restored;
    }
    return status;
}
