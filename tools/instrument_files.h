// The instrument's mass memory as the tool uses it: the catalog, names that are safe to
// put into quoted commands, fetching a file to a PC path, deleting a file.
#ifndef QV4200_TOOL_INSTRUMENT_FILES_H
#define QV4200_TOOL_INSTRUMENT_FILES_H

#include <filesystem>
#include <string>

#include "catalog.h"
#include "session.h"

namespace qv4200 {

// A usage error for a name that is empty or holds a quote, a path separator or a
// control character (it goes inside a quoted command and becomes a PC file name).
void checkInstrumentName(const std::string& name);

// A usage error, before anything is sent, for a trace or setup file name the driver
// would refuse: on the PC (`pc`) the path's last component, in the instrument the whole
// name, at most instrument::fileNameLength characters and ending in `extension` (".TRC",
// ".CFG", in either case). One rule for storing and reading back, so that what is saved
// can be recalled.
void checkDriverFileName(const std::string& name, bool pc, std::string_view extension);

// The catalog; an instrument error when its answer is no catalog.
Catalog readCatalog(const Link& link);
bool inCatalog(const Catalog& catalog, const std::string& name);

// Copies the instrument's file `name` to `destination` (overwrite policy of
// output_file.h), showing progress.
void fetch(const Session& session, const std::string& name,
           const std::filesystem::path& destination, bool force);

// "MMEM:DEL", then the error queue: an instrument error when it reports one.
void removeInstrumentFile(const Link& link, const std::string& name);

}  // namespace qv4200

#endif
