// The aliases file, read afresh at each call: a user's edit takes effect at once.
#include "aliases.h"

#include <cstdlib>
#include <fstream>

#include "registry.h"
#include "resource_name.h"

namespace qvisa {

namespace {

std::string aliasesPath() {
    if (const char* path = std::getenv("QVISA_ALIASES"); path && *path) return path;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/qvisa/aliases";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/qvisa/aliases";
    return {};
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::vector<Alias> readAliases() {
    std::vector<Alias> aliases;
    const std::string path = aliasesPath();
    if (path.empty()) return aliases;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view alias = trimmed(text.substr(0, equals));
        const std::string_view resource = trimmed(text.substr(equals + 1));
        ResourceName parsed;
        // An alias is no resource name, and names one; a line that is neither is skipped.
        if (alias.empty() || alias.find("::") != std::string_view::npos ||
            parseResourceName(resource, parsed) != VI_SUCCESS)
            continue;
        aliases.push_back({std::string(alias), parsed.expanded});
    }
    return aliases;
}

std::optional<std::string> resourceOfAlias(std::string_view alias) {
    for (const Alias& a : readAliases())
        if (equalsIgnoringCase(a.alias, alias)) return a.resource;
    return std::nullopt;
}

std::string aliasOf(std::string_view resource) {
    for (const Alias& a : readAliases())
        if (equalsIgnoringCase(a.resource, resource)) return a.alias;
    return {};
}

}  // namespace qvisa
