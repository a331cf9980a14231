#include "instrument_files.h"

#include <algorithm>

#include "dvQV4200/instrument_tables.h"
#include "output_file.h"
#include "progress.h"
#include "raw_reply.h"
#include "text.h"

namespace qv4200 {

void checkInstrumentName(const std::string& name) {
    if (name.empty()) throw ToolError(exitUsage, "empty file name");
    // The unsigned type matters: as a signed char, a byte such as 0xC3 would be negative, hence
    // below 0x20, and refused.
    for (unsigned char c : name) {
        if (c == '"' || c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            throw ToolError(exitUsage, "invalid file name: " + printable(name));
    }
    if (name.front() == '.') throw ToolError(exitUsage, "invalid file name: " + printable(name));
}

void checkDriverFileName(const std::string& name, bool pc, std::string_view extension) {
    const std::filesystem::path path(name);
    const std::string own = pc ? path.filename().string() : name;
    const std::string where = pc ? "a PC " : "an instrument ";
    if (own.size() > instrument::fileNameLength) {
        throw ToolError(exitUsage, printable(name) + ": " + where + "file name of " +
                                       std::to_string(own.size()) +
                                       " characters; the driver takes at most " +
                                       std::to_string(instrument::fileNameLength) + " (e.g. BENCH" +
                                       std::string(extension) + ")");
    }
    if (!endsWithIgnoringCase(own, lowered(extension))) {
        throw ToolError(exitUsage,
                        printable(name) + ": give a name ending in " + std::string(extension));
    }
}

Catalog readCatalog(const Link& link) {
    sendCommand(link, "MMEM:CAT?");
    const Reply reply = readReply(link);
    const auto catalog = parseCatalog(reply.text);
    if (reply.block || !catalog) {
        throw ToolError(exitInstrument,
                        "the instrument's catalog cannot be read: " + printable(reply.text));
    }
    return *catalog;
}

bool inCatalog(const Catalog& catalog, const std::string& name) {
    auto same = [&](const CatalogEntry& e) { return equalsIgnoringCase(e.name, name); };
    return std::any_of(catalog.entries.begin(), catalog.entries.end(), same);
}

void fetch(const Session& session, const std::string& name,
           const std::filesystem::path& destination, bool force) {
    // The driver writes the file under the instrument's name, moved into place under the
    // user's.
    writeBeside(destination, name, force, [&](std::string path) {
        ViStatus status;
        {
            // The inner block destroys the progress object before check() can throw.
            Progress progress("fetching " + printable(name), session.quiet());
            status = dvQV4200_fileTransfer(session.vi(), path.data(), DVQV4200_TRANSFER_DOWNLOAD,
                                           VI_TRUE);
        }
        session.check(status, "fetching " + printable(name));
    });
}

// The delete command has no reply to read, so a failure shows only in the error queue.
void removeInstrumentFile(const Link& link, const std::string& name) {
    sendCommand(link, "MMEM:DEL \"" + name + "\"");
    const auto errors = instrumentErrors(link);
    if (!errors.empty()) {
        throw ToolError(exitInstrument, "deleting " + printable(name) +
                                            ": the instrument reports " + errors.front());
    }
}

}  // namespace qv4200
