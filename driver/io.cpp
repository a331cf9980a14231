// Instrument I/O shared by every operation: fixed commands, the status check, the
// attribute guard, the definite-length block read and the catalog check.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "dvQV4200_internal.h"

namespace {

// Mask of the Standard Event Status Register bits that make a call fail: execution
// error (bit 4) and command error (bit 5). Query and device errors pass.
constexpr ViUInt8 esrFailureMask = 0x30;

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

// Reads the serial reply of a block query in two pieces, as the plan gives them.
// What is left of a reply that the driver refuses or cuts must still come off the link:
// left there, it would be read as the answer to the next query. These read and drop it,
// stopping at a read error or timeout (an instrument that stops sending), and never
// more than a bounded amount.
constexpr std::uint64_t discardLimit = 64u << 20;

// Drops exactly `bytes` bytes: a serial block's announced remainder, which has no end
// marker.
void discardBytes(ViSession vi, std::uint64_t bytes) {
    std::array<ViByte, 512> scratch;
    bytes = std::min(bytes, discardLimit);
    while (bytes > 0) {
        const auto want = static_cast<ViUInt32>(std::min<std::uint64_t>(bytes, scratch.size()));
        ViUInt32 got = 0;
        if (viRead(vi, scratch.data(), want, &got) < 0 || got == 0) return;
        bytes -= got;
    }
}

// Drops the rest of a reply whose read stopped at its count: up to the reply's end
// (the END indicator, or the carriage return of a serial reply).
void discardRestOfReply(ViSession vi) {
    std::array<ViByte, 512> scratch;
    for (std::uint64_t dropped = 0; dropped < discardLimit; dropped += scratch.size()) {
        ViUInt32 got = 0;
        if (viRead(vi, scratch.data(), scratch.size(), &got) != VI_SUCCESS_MAX_CNT) return;
    }
}

ViStatus readSerialBlock(ViSession vi, const BlockReadPlan& plan, std::span<ViByte> buffer,
                         ViUInt32* count) {
    if (plan.firstChunk > buffer.size()) return VI_ERROR_INSTR_INTERPRETING_RESPONSE;
    ViUInt32 firstCount = 0;
    ViStatus status = viRead(vi, buffer.data(), plan.firstChunk, &firstCount);
    if (status < 0) return status;

    const auto header =
        parseBlockHeader(dvQV4200_receivedText(buffer, firstCount), plan.searchMarker);
    if (!header) return VI_ERROR_INSTR_INTERPRETING_RESPONSE;
    const std::int64_t remainder = (plan.markerAdded ? header->marker : 0) + header->length +
                                   header->digits + plan.trailer - plan.firstChunk;
    if (remainder < 0) return VI_ERROR_INSTR_INTERPRETING_RESPONSE;
    if (remainder > static_cast<std::int64_t>(buffer.size() - plan.firstChunk)) {
        discardBytes(vi, static_cast<std::uint64_t>(remainder));
        return VI_ERROR_INSTR_INTERPRETING_RESPONSE;
    }

    ViUInt32 remainderCount = 0;
    if (remainder > 0) {
        status = viRead(vi, buffer.data() + plan.firstChunk, static_cast<ViUInt32>(remainder),
                        &remainderCount);
        if (status < 0) return status;
    }
    *count = remainderCount + plan.firstChunk;
    return status;
}

// Name characters: anything but what separates the entries of a catalog listing
// (blanks, line ends, quotes, commas, semicolons) and what a file name cannot hold.
constexpr bool isNameCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
    constexpr std::string_view separators = "\",;:/\\*?<>|";
    return separators.find(c) == std::string_view::npos;
}

constexpr char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameLetters(std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// True when `name` appears in `catalog` as a whole entry name: letters compared
// without regard to case, and neither neighbour a name character (so A.TRC is not
// found inside BA.TRC or A.TRC2).
bool catalogHolds(std::string_view catalog, std::string_view name) {
    if (name.empty() || name.size() > catalog.size()) return false;
    for (std::size_t at = 0; at + name.size() <= catalog.size(); ++at) {
        if (!sameLetters(catalog.substr(at, name.size()), name)) continue;
        const bool startBounded = at == 0 || !isNameCharacter(catalog[at - 1]);
        const std::size_t end = at + name.size();
        const bool endBounded = end == catalog.size() || !isNameCharacter(catalog[end]);
        if (startBounded && endBounded) return true;
    }
    return false;
}

}  // namespace

ViStatus dvQV4200_writeText(ViSession vi, std::string_view text) {
    ViUInt32 written = 0;
    return viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()),
                   static_cast<ViUInt32>(text.size()), &written);
}

ViStatus dvQV4200_instrStatus(ViSession vi) {
    ViStatus status = viPrintf(vi, "*ESR?\r");
    if (status < 0) return status;

    std::array<ViByte, statusReplyMax> reply{};
    ViUInt32 count = 0;
    const ViStatus readStatus = viRead(vi, reply.data(), statusReplyMax, &count);
    if (readStatus < 0) return readStatus;

    ViUInt8 register_ = 0;
    if (rt::Scan(dvQV4200_receivedText(reply, count), "%i[b1]", &register_) < 1) {
        return VI_ERROR_INSTR_INTERPRETING_RESPONSE;
    }
    if ((register_ & esrFailureMask) != 0) return DVQV4200_ERROR_INSTRUMENT_SPECIFIC;
    return readStatus;
}

AttributeGuard::AttributeGuard(ViSession vi, ViAttr attribute, ViAttrState temporary,
                               ViAttrState restoreTo)
    : vi_(vi),
      attribute_(attribute),
      restoreTo_(restoreTo),
      setStatus_(viSetAttribute(vi, attribute, temporary)),
      armed_(setStatus_ >= 0) {}

AttributeGuard::~AttributeGuard() {
    // On a failure path the failure's own status is what the caller returns.
    if (armed_) viSetAttribute(vi_, attribute_, restoreTo_);
}

ViStatus AttributeGuard::restore() {
    if (!armed_) return VI_SUCCESS;
    armed_ = false;
    return viSetAttribute(vi_, attribute_, restoreTo_);
}

bool dvQV4200_isSerial(ViSession vi) {
    ViUInt16 type = 0;
    const ViStatus status = viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type);
    return status >= 0 && type == VI_INTF_ASRL;
}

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

    ViStatus status = viPrintf(vi, "%s", query);
    if (status < 0) return status;

    if (serial) {
        status = readSerialBlock(vi, plan, buffer, count);
        if (status < 0) return status;
        const ViStatus restored = endOfRead->restore();
        if (restored < 0) return restored;
    } else {
        status = viRead(vi, buffer.data(), static_cast<ViUInt32>(buffer.size()), count);
        if (status < 0) return status;
        // A block larger than the buffer: the caller sees it cut, the link is cleared.
        if (status == VI_SUCCESS_MAX_CNT) discardRestOfReply(vi);
    }

    if (timeout) {
        const ViStatus restored = timeout->restore();
        if (restored < 0) return restored;
    }
    return status;
}

ViStatus dvQV4200_fileInCatalog(ViSession vi, const ViChar fileName[], ViBoolean* present) {
    *present = VI_FALSE;
    ViStatus status = viPrintf(vi, "MMEM:CAT?\r");
    if (status < 0) return status;

    std::array<ViByte, recordBufferSize> catalog;
    ViUInt32 count = 0;
    status = viRead(vi, catalog.data(), recordBufferSize, &count);
    if (status < 0) return status;
    // Only the first 10300 bytes are searched; the rest of a longer catalog is dropped.
    if (status == VI_SUCCESS_MAX_CNT) discardRestOfReply(vi);

    *present = catalogHolds(dvQV4200_receivedText(catalog, count), fileName) ? VI_TRUE : VI_FALSE;
    return status;
}
