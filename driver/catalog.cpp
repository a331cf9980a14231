// The catalog check: "MMEM:CAT?" and whether a name is among the files it lists. The
// instrument answers "<used>,<free>" and then one quoted entry "NAME,TYPE,SIZE" per
// file, TYPE being the name's extension in capitals.
#include <array>
#include <string_view>

#include "dvQV4200_internal.h"

namespace {

bool allDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The text after the name's last dot; empty without one.
std::string_view extensionOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

// Whether one quoted entry lists the file `name`: the entry is the name, or the name
// followed by ",TYPE,SIZE". A name may hold commas itself, so that what follows a
// shorter name can look like a type and a size: TYPE is then the name's own extension
// or holds no comma, and SIZE is a number.
bool entryNames(std::string_view entry, std::string_view name) {
    if (entry.size() < name.size() || !dvQV4200_sameLetters(entry.substr(0, name.size()), name)) {
        return false;
    }
    std::string_view rest = entry.substr(name.size());
    if (rest.empty()) return true;
    if (rest.front() != ',') return false;
    rest.remove_prefix(1);
    const std::size_t lastComma = rest.rfind(',');
    if (lastComma == std::string_view::npos || !allDigits(rest.substr(lastComma + 1))) {
        return false;
    }
    const std::string_view type = rest.substr(0, lastComma);
    return type.find(',') == std::string_view::npos ||
           dvQV4200_sameLetters(type, extensionOf(name));
}

// Name characters of a listing without quotes: anything but what separates its entries
// (blanks, line ends, commas, semicolons) and what a file name cannot hold.
constexpr bool isNameCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
    constexpr std::string_view separators = "\",;:/\\*?<>|";
    return separators.find(c) == std::string_view::npos;
}

// A listing without quoted entries: the name must stand on its own between separators.
bool bareListingHolds(std::string_view catalog, std::string_view name) {
    for (std::size_t at = 0; at + name.size() <= catalog.size(); ++at) {
        if (!dvQV4200_sameLetters(catalog.substr(at, name.size()), name)) continue;
        const bool startBounded = at == 0 || !isNameCharacter(catalog[at - 1]);
        const std::size_t end = at + name.size();
        const bool endBounded = end == catalog.size() || !isNameCharacter(catalog[end]);
        if (startBounded && endBounded) return true;
    }
    return false;
}

// Compares whole names, so that A.TRC is not found in BA.TRC and A.BIN not in the entry
// of a file named "A.BIN,BIN,1". An entry cut off at the end of what was read is not
// looked at.
bool catalogHolds(std::string_view catalog, std::string_view name) {
    if (name.empty()) return false;
    if (catalog.find('"') == std::string_view::npos) return bareListingHolds(catalog, name);
    for (std::size_t open = catalog.find('"'); open != std::string_view::npos;) {
        const std::size_t close = catalog.find('"', open + 1);
        if (close == std::string_view::npos) break;
        if (entryNames(catalog.substr(open + 1, close - open - 1), name)) return true;
        open = catalog.find('"', close + 1);
    }
    return false;
}

}  // namespace

namespace {

// Sends "MMEM:CAT?" and reads its answer. Only the first 10300 bytes are searched; the
// rest of a longer catalog is dropped.
ViStatus readCatalog(ViSession vi, std::array<ViByte, recordBufferSize>& catalog,
                     std::string_view* text) {
    ViStatus status = dvQV4200_printf(vi, "MMEM:CAT?\r");
    if (status < 0) return status;
    ViUInt32 count = 0;
    status = dvQV4200_readReply(vi, catalog, &count);
    if (status < 0) return status;
    *text = dvQV4200_receivedText(catalog, count);
    return status;
}

}  // namespace

ViStatus dvQV4200_fileInCatalog(ViSession vi, const ViChar fileName[], ViBoolean* present) {
    *present = VI_FALSE;
    std::array<ViByte, recordBufferSize> catalog;
    std::string_view text;
    const ViStatus status = readCatalog(vi, catalog, &text);
    if (status < 0) return status;
    *present = catalogHolds(text, fileName) ? VI_TRUE : VI_FALSE;
    return status;
}

ViStatus dvQV4200_firstNameNotInCatalog(ViSession vi, std::span<const std::string_view> names,
                                        std::size_t* first) {
    *first = names.size();
    std::array<ViByte, recordBufferSize> catalog;
    std::string_view text;
    const ViStatus status = readCatalog(vi, catalog, &text);
    if (status < 0) return status;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!catalogHolds(text, names[i])) {
            *first = i;
            break;
        }
    }
    return status;
}
