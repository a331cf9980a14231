#include "screen_copy.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "instrument_files.h"
#include "progress.h"
#include "raw_reply.h"
#include "text.h"

namespace qv4200 {
namespace {

// A hardcopy file name of exactly 8 characters that no file in the instrument has, so
// that no file of the user's is printed over or removed.
std::string freeHardcopyName(const Catalog& catalog) {
    for (int i = 0; i < 100; ++i) {
        char name[16];
        // The buffer holds the longest text this format makes.
        (void)std::snprintf(name, sizeof name, "QV%02d.BMP", i);
        if (!inCatalog(catalog, name)) return name;
    }
    throw ToolError(exitInstrument, "no free name QV00.BMP ... QV99.BMP in the instrument");
}

// The instrument prints in the background: the file is there when the catalog lists it.
void waitForFile(const Link& link, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!inCatalog(readCatalog(link), name)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw ToolError(exitInstrument, "the hardcopy " + name + " did not appear in 10 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// The hardcopy as the block "MMEM:DATA?" answers, read by its announced length: a
// colour bitmap of the whole screen (38518 bytes) is more than the driver's file
// transfer takes (DVQV4200_TRANSFER_BUFFER_SIZE).
std::vector<unsigned char> fetchHardcopy(const Session& session, const std::string& name) {
    Progress progress("fetching " + name, session.quiet());
    sendCommand(session, "MMEM:DATA? \"" + name + "\"");
    Reply reply = readReply(session);
    if (!reply.block) {
        throw ToolError(exitInstrument, "fetching " + name + ": the instrument answered \"" +
                                            printable(reply.text) + "\", not the file");
    }
    return std::move(reply.data);
}

}  // namespace

std::vector<std::uint8_t> copyScreen(const Session& session, bool mono) {
    std::string name = freeHardcopyName(readCatalog(session));
    constexpr ViInt16 languageBmp = 6, destinationFile = 3;
    session.check(dvQV4200_setHardcopy(session.vi(), languageBmp, destinationFile, name.data(),
                                       mono ? VI_FALSE : VI_TRUE),
                  "setting up the hardcopy");
    session.check(dvQV4200_runHardcopy(session.vi(), VI_TRUE), "printing the screen");
    waitForFile(session, name);
    std::vector<unsigned char> bitmap;
    try {
        bitmap = fetchHardcopy(session, name);
    } catch (...) {
        removeInstrumentFile(session, name);
        throw;
    }
    removeInstrumentFile(session, name);
    return bitmap;
}

std::vector<std::uint8_t> bitmapToPng(const std::vector<std::uint8_t>& bitmap) {
    std::string error;
    const auto image = decodeBmp(bitmap, error);
    if (!image) throw ToolError(exitInstrument, "the instrument's screen copy: " + error);
    char* data = nullptr;
    std::size_t size = 0;
    FILE* memory = open_memstream(&data, &size);
    if (memory == nullptr) throw ToolError(exitInstrument, "no memory for the PNG image");
    const bool written = writePng(memory, *image);
    // Closing a memory stream sets data and size last; it fails only out of memory.
    const bool closed = std::fclose(memory) == 0;
    std::unique_ptr<char, decltype(&std::free)> owned(data, &std::free);
    if (!closed) throw ToolError(exitInstrument, "no memory for the PNG image");
    if (!written) throw ToolError(exitInstrument, "the screen copy could not be encoded as PNG");
    return {reinterpret_cast<const std::uint8_t*>(data),
            reinterpret_cast<const std::uint8_t*>(data) + size};
}

}  // namespace qv4200
