// Text services: lengths, pattern search and comparison over zero-terminated texts and
// counted byte ranges, and the file-name part of a path.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "ascii.h"
#include "runtime.h"

namespace rt {
namespace {

bool sameIgnoringCase(std::string_view region, std::size_t at, std::string_view pattern) {
    return dvqv::ascii::equalsIgnoringCase(region.substr(at, pattern.size()), pattern);
}

}  // namespace

int StringLength(const char* text) {
    if (text == nullptr) return 0;
    return static_cast<int>(std::min<std::size_t>(std::strlen(text), INT_MAX));
}

// With a count the region is exactly that many bytes, zero bytes included: a reply is
// searched over the bytes received, not up to the first zero.
int FindPattern(const char* buffer, int start, int count, const char* pattern, bool caseSensitive,
                bool fromRight) {
    if (buffer == nullptr || pattern == nullptr || start < 0 || count < -1) return -1;
    const char* first = buffer + start;
    const std::string_view region(
        first, count == -1 ? std::strlen(first) : static_cast<std::size_t>(count));
    const std::string_view wanted(pattern);
    // An empty pattern names nothing to look for; it is reported absent.
    if (wanted.empty() || wanted.size() > region.size()) return -1;
    // Case-sensitive: the library's search, which skips to candidates.
    if (caseSensitive) {
        const std::size_t at = fromRight ? region.rfind(wanted) : region.find(wanted);
        return at == std::string_view::npos ? -1 : start + static_cast<int>(at);
    }
    const std::size_t last = region.size() - wanted.size();
    for (std::size_t i = 0; i <= last; ++i) {
        const std::size_t at = fromRight ? last - i : i;
        if (sameIgnoringCase(region, at, wanted)) return start + static_cast<int>(at);
    }
    return -1;
}

int CompareStrings(const char* text1, int index1, const char* text2, int index2,
                   bool caseSensitive) {
    if (text1 == nullptr || text2 == nullptr || index1 < 0 || index2 < 0) return -1;
    const std::string_view whole1(text1);
    const std::string_view whole2(text2);
    if (static_cast<std::size_t>(index1) > whole1.size() ||
        static_cast<std::size_t>(index2) > whole2.size()) {
        return -1;
    }
    const std::string_view a = whole1.substr(static_cast<std::size_t>(index1));
    const std::string_view b = whole2.substr(static_cast<std::size_t>(index2));
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto ca = static_cast<unsigned char>(caseSensitive ? a[i] : dvqv::ascii::lower(a[i]));
        const auto cb = static_cast<unsigned char>(caseSensitive ? b[i] : dvqv::ascii::lower(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

void SplitPath(const char* path, std::span<char> fileName) {
    if (fileName.empty()) return;
    if (path == nullptr) {
        fileName[0] = '\0';
        return;
    }
    const std::string_view whole(path);
    const std::size_t separator = whole.find_last_of("/\\");
    const std::string_view name =
        separator == std::string_view::npos ? whole : whole.substr(separator + 1);
    const std::size_t kept = std::min(name.size(), fileName.size() - 1);
    std::memcpy(fileName.data(), name.data(), kept);
    fileName[kept] = '\0';
}

}  // namespace rt
