#include "instrument_io.h"

#include <algorithm>
#include <charconv>

#include "dvQV4200/instrument_tables.h"
#include "progress.h"
#include "raw_reply.h"
#include "text.h"

namespace qv4200::acquire {
namespace {

// Where the block header is looked for: the instrument puts at most this much text
// header in front of it.
constexpr std::size_t headerWindow = 200;
// The most a record may be: the driver's record buffer.
constexpr std::size_t largestRecord = 10300;

[[noreturn]] void refuse(const Link& link, const std::string& what) {
    viClear(link.vi());
    throw ToolError(exitInstrument, what);
}

// Reads until `bytes` holds `count` bytes, or up to the reply's end when `count` is 0.
// Returns whether the reply ended with the last byte read.
bool readInto(const Link& link, std::vector<unsigned char>& bytes, std::size_t count,
              const std::string& what) {
    constexpr std::size_t piece = 4096;
    for (;;) {
        const std::size_t want = count ? count - bytes.size() : piece;
        if (count && want == 0) return false;
        const std::size_t at = bytes.size();
        bytes.resize(at + std::min(want, piece));
        ViUInt32 got = 0;
        const ViStatus status = viRead(link.vi(), bytes.data() + at,
                                       static_cast<ViUInt32>(bytes.size() - at), &got);
        bytes.resize(at + got);
        link.check(status, what);
        if (status != VI_SUCCESS_MAX_CNT) {
            if (count && bytes.size() < count) {
                refuse(link, what + ": the reply ended after " + std::to_string(bytes.size()) +
                                 " of " + std::to_string(count) + " bytes");
            }
            return true;
        }
        if (bytes.size() > largestRecord + headerWindow)
            refuse(link, what + ": a reply longer than any waveform record");
    }
}

}  // namespace

std::string query(const Link& link, std::string_view command) {
    sendCommand(link, std::string(command));
    const Reply reply = readReply(link);
    if (reply.block) refuse(link, std::string(command) + " answered a block");
    return reply.text;
}

std::vector<unsigned char> queryRecord(const Link& link, int channel) {
    const std::string what = "reading channel " + std::to_string(channel) + "'s record";
    BinaryRead binary(link);
    sendCommand(link, "TRAC? INT" + std::to_string(channel));
    std::vector<unsigned char> bytes;
    bool ended = false;
    if (binary.serial()) {
        // No end indicator on a serial line: the text header fits in front of the
        // block header within the first chunk, whose size the block then completes.
        ended = readInto(link, bytes, headerWindow, what);
    } else {
        ended = readInto(link, bytes, 0, what);
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                                std::min(bytes.size(), headerWindow));
    const std::size_t p = text.find('#');
    if (p == std::string_view::npos || p + 2 > text.size())
        refuse(link, what + ": no block in the reply");
    const int digits = text[p + 1] - '0';
    std::size_t length = 0;
    const char* first = text.data() + p + 2;
    const auto [end, error] = std::from_chars(first, first + std::max(digits, 0), length);
    if (digits < 1 || digits > 9 || p + 2 + std::size_t(digits) > text.size() ||
        error != std::errc() || end != first + digits || length > largestRecord) {
        refuse(link, what + ": the block header announces no waveform record");
    }
    const std::size_t blockEnd = p + 2 + std::size_t(digits) + length;
    Progress::expect(blockEnd);
    if (bytes.size() < blockEnd) {
        if (ended) refuse(link, what + ": the reply ended inside its block");
        ended = readInto(link, bytes, blockEnd, what);
    }
    // What follows the block, up to the reply's end, is no part of the record.
    bytes.resize(blockEnd);
    binary.end();
    if (!ended) {
        std::vector<unsigned char> rest;
        readInto(link, rest, 0, what);
    }
    return bytes;
}

std::optional<int> operationCondition(const Link& link) {
    const std::string reply = query(link, "STAT:OPER:COND?;*OPC?");
    const std::size_t semicolon = reply.find(';');
    if (semicolon == std::string::npos) {
        query(link, "*ESR?");
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(reply.data(), reply.data() + semicolon, value);
    if (error != std::errc() || end != reply.data() + semicolon) {
        refuse(link, "STAT:OPER:COND? answered " + printable(reply));
    }
    return value;
}

}  // namespace qv4200::acquire
