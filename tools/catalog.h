// The instrument's catalog ("MMEM:CAT?"): bytes used, bytes free, then one quoted entry
// "<name>,<type>,<size>" per file. Entries are parsed as quoted strings, so a comma
// inside a name does not split it.
#ifndef QV4200_TOOL_CATALOG_H
#define QV4200_TOOL_CATALOG_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv4200 {

struct CatalogEntry {
    std::string name;
    std::string type;
    std::optional<std::uint64_t> size;
};

struct Catalog {
    std::optional<std::uint64_t> used, free;
    std::vector<CatalogEntry> entries;
};

// Nothing when the text is not a catalog.
std::optional<Catalog> parseCatalog(std::string_view text);

}  // namespace qv4200

#endif
