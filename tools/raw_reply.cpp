#include "raw_reply.h"

#include <algorithm>
#include <charconv>

#include "dvQV4200/instrument_tables.h"
#include "progress.h"
#include "text.h"

namespace qv4200 {
namespace {

// A block longer than this is no reply of the instrument's: the link is cleared.
constexpr std::size_t largestBlock = 64u << 20;

struct Bytes {
    std::vector<unsigned char> bytes;
    bool ended = false;  // the reply ended with the last of them
};

// The most one read asks for: the session's timeout holds for each read, so a long
// block on a slow line (38518 bytes take 3.3 s at 115200 baud) is read in pieces that
// each arrive well within it.
constexpr std::size_t readPiece = 4096;

// Reads exactly `count` bytes (binary, not ended by a termination character).
Bytes readExactly(const Link& link, std::size_t count, const char* what) {
    std::vector<unsigned char> bytes(count);
    bool ended = false;
    std::size_t have = 0;
    while (have < count) {
        ViUInt32 got = 0;
        const std::size_t want = std::min(count - have, readPiece);
        const ViStatus status =
            viRead(link.vi(), bytes.data() + have, static_cast<ViUInt32>(want), &got);
        have += got;
        link.check(status, what);
        if (got == 0 && have < count) link.check(VI_ERROR_IO, what);
        ended = status != VI_SUCCESS_MAX_CNT;
        if (ended && have < count) {
            throw ToolError(exitInstrument, std::string(what) + ": the reply ended after " +
                                                std::to_string(have) + " of " +
                                                std::to_string(count) + " bytes");
        }
    }
    return {std::move(bytes), ended};
}

// Reads up to the end of the reply (END, or the termination character on a serial line).
std::string readRest(const Link& link, const char* what) {
    std::string text;
    std::vector<unsigned char> buffer(4096);
    for (;;) {
        ViUInt32 got = 0;
        const ViStatus status =
            viRead(link.vi(), buffer.data(), static_cast<ViUInt32>(buffer.size()), &got);
        text.append(reinterpret_cast<const char*>(buffer.data()), got);
        link.check(status, what);
        if (status != VI_SUCCESS_MAX_CNT) return text;
    }
}

}  // namespace

BinaryRead::BinaryRead(const Link& link) : vi_(link.vi()) {
    ViUInt16 type = 0;
    serial_ = viGetAttribute(vi_, VI_ATTR_INTF_TYPE, &type) >= VI_SUCCESS && type == VI_INTF_ASRL;
    if (serial_) viSetAttribute(vi_, VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE);
}

void BinaryRead::end() {
    if (serial_) viSetAttribute(vi_, VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR);
    serial_ = false;
}

void sendCommand(const Link& link, std::string command) {
    if (command.empty() || command.back() != static_cast<char>(instrument::replyTerminator))
        command += static_cast<char>(instrument::replyTerminator);
    ViUInt32 written = 0;
    link.check(viWrite(link.vi(), reinterpret_cast<ViConstBuf>(command.data()),
                       static_cast<ViUInt32>(command.size()), &written),
               "writing " + printable(withoutLineEnd(command)));
}

bool isQuery(const std::string& command) {
    return command.find('?') != std::string::npos;
}

Reply readReply(const Link& link) {
    Reply reply;
    BinaryRead binary(link);
    const Bytes first = readExactly(link, 1, "reading the reply");
    const auto c = first.bytes[0];
    if (c != '#') {
        binary.end();
        const bool ended = first.ended || c == instrument::replyTerminator;
        const std::string rest = ended ? std::string() : readRest(link, "reading the reply");
        reply.text = std::string(withoutLineEnd(std::string(1, static_cast<char>(c)) + rest));
        return reply;
    }
    reply.block = true;
    const auto digit = readExactly(link, 1, "reading the block header").bytes[0];
    if (digit < '0' || digit > '9') {
        viClear(link.vi());
        throw ToolError(exitInstrument, "the reply starts with # but has no block header");
    }
    reply.header = std::string("#") + static_cast<char>(digit);
    if (digit == '0') {
        // An indefinite-length block runs to the end of the reply.
        binary.end();
        const std::string rest = readRest(link, "reading the block");
        reply.data.assign(rest.begin(), rest.end());
        return reply;
    }
    const auto digits =
        readExactly(link, static_cast<std::size_t>(digit - '0'), "reading the block header").bytes;
    const std::string lengthText(digits.begin(), digits.end());
    std::size_t length = 0;
    const auto [end, error] =
        std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), length);
    if (error != std::errc() || end != lengthText.data() + lengthText.size() ||
        length > largestBlock) {
        viClear(link.vi());
        throw ToolError(exitInstrument, "the block header #" + printable(lengthText) +
                                            " announces no length the tool can take");
    }
    reply.header += lengthText;
    Progress::expect(length);
    Bytes data = readExactly(link, length, "reading the block");
    reply.data = std::move(data.bytes);
    // The bytes after the block, up to the end of the reply, stay off the next reply.
    binary.end();
    if (!data.ended) readRest(link, "reading the end of the block reply");
    return reply;
}

std::vector<std::string> instrumentErrors(const Link& link) {
    std::vector<std::string> errors;
    for (int i = 0; i < 32; ++i) {
        sendCommand(link, "SYST:ERR?");
        const Reply reply = readReply(link);
        int code = 0;
        std::from_chars(reply.text.data(), reply.text.data() + reply.text.size(), code);
        if (code == 0 || reply.block) break;
        errors.push_back(printable(reply.text));
    }
    return errors;
}

}  // namespace qv4200
