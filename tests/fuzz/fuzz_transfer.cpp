// Fuzzes the block read and everything that consumes a block: a channel's trace, a
// trace file from the instrument, a file download and a setup saved to the PC, over a
// serial line and over a link with an END indicator. The instrument's block reply is
// the fuzz input; the other replies pass. Nothing may be read or written past a
// buffer, the session's timeout and end-of-read mode must be back after every call,
// and a file written on the PC must hold exactly the block's bytes.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "dvQV4200_internal.h"
#include "fake_visa.h"

namespace {

constexpr const char* passingStatus = "0\r";

// The definite-length block the reply starts with, as the instrument meant it.
struct Block {
    std::size_t headerLength;
    std::size_t dataLength;
};
std::optional<Block> blockOf(const std::string& reply) {
    if (reply.size() < 2 || reply[0] != '#' || reply[1] < '1' || reply[1] > '9') return {};
    const std::size_t digits = static_cast<std::size_t>(reply[1] - '0');
    if (reply.size() < 2 + digits) return {};
    std::size_t length = 0;
    for (std::size_t i = 2; i < 2 + digits; ++i) {
        if (reply[i] < '0' || reply[i] > '9') return {};
        length = length * 10 + static_cast<std::size_t>(reply[i] - '0');
    }
    return Block{2 + digits, length};
}

std::optional<std::string> readFile(const char* name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void check(bool holds) {
    if (!holds) std::abort();
}

void checkSessionRestored() {
    check(fuzzvisa::timeout() == normalTimeoutMs);
    check(fuzzvisa::endIn() == VI_ASRL_END_TERMCHAR);
}

// A file written from the reply holds its block (with the header or without), never
// bytes from behind it.
void checkWritten(const char* name, const std::string& reply, bool withHeader) {
    const auto file = readFile(name);
    if (!file) return;
    const auto block = blockOf(reply);
    check(block.has_value());
    const std::size_t skip = withHeader ? 0 : block->headerLength;
    check(*file == reply.substr(skip, block->headerLength + block->dataLength - skip));
    std::filesystem::remove(name);
}

std::filesystem::path workDirectory;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Downloads write into the current directory: a private one.
    std::string pattern = (std::filesystem::temp_directory_path() / "dvqv-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    workDirectory = pattern;
    std::filesystem::current_path(workDirectory);
    std::atexit([] { std::filesystem::remove_all(workDirectory); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 2 * recordBufferSize) return -1;
    const bool serial = (data[0] & 1) != 0;
    const int use = (data[0] >> 1) % 6;
    const std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);

    switch (use) {
        case 0: {  // the block read alone, with each of its plans
            constexpr std::array<const BlockReadPlan*, 4> plans = {
                &traceBlockPlan, &fileBlockPlan, &setupBlockPlan, &transferBlockPlan};
            fuzzvisa::reset(serial, {reply});
            std::vector<ViByte> buffer(recordBufferSize);
            ViUInt32 count = 0;
            const ViStatus status = dvQV4200_readBlock(
                fuzzvisa::session, *plans[(data[0] >> 4) % 4], "Q?\r", buffer, &count);
            check(count <= buffer.size());
            if (status >= VI_SUCCESS) check(count <= reply.size());
            break;
        }
        case 1: {  // a channel's trace
            fuzzvisa::reset(serial, {"1\r", reply, passingStatus});
            std::vector<ViReal64> waveform(recordBufferSize / 4);
            ViInt32 points = 0;
            ViReal64 interval = 0;
            dvQV4200_readChToArr(fuzzvisa::session, 0, waveform.data(), &points, 0, &interval);
            break;
        }
        case 2: {  // a trace file from the instrument
            fuzzvisa::reset(serial, {"A.TRC\r", reply, passingStatus});
            std::vector<ViReal64> waveform(recordBufferSize / 4);
            ViInt32 points = 0;
            ViReal64 interval = 0;
            ViChar name[] = "A.TRC";
            dvQV4200_readFileToArr(fuzzvisa::session, DVQV4200_LOCATION_INSTRUMENT, name,
                                   waveform.data(), &points, 0, &interval);
            break;
        }
        case 3:
        case 4: {  // a download, without and with the block header kept
            ViChar other[] = "F.BIN";
            ViChar trace[] = "F.TRC";
            ViChar* name = use == 3 ? other : trace;
            fuzzvisa::reset(serial, {std::string(name) + "\r", reply, passingStatus});
            dvQV4200_fileTransfer(fuzzvisa::session, name, DVQV4200_TRANSFER_DOWNLOAD, VI_TRUE);
            checkWritten(name, reply, use == 4);
            break;
        }
        case 5: {  // a setup saved to the PC
            ViChar name[] = "S.CFG";
            fuzzvisa::reset(serial, {reply, passingStatus});
            dvQV4200_saveSetup(fuzzvisa::session, DVQV4200_SETUP_SAVE, DVQV4200_LOCATION_PC, name,
                               VI_TRUE);
            checkWritten(name, reply, true);
            break;
        }
    }
    checkSessionRestored();
    return 0;
}
