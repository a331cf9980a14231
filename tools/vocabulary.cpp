#include "vocabulary.h"

#include <algorithm>

#include "vocabulary_table.h"

namespace qv4200 {
namespace {

// Small letters, "_" for "-": the form in which two spellings are compared.
std::string key(std::string_view name) {
    std::string k;
    for (char c : name) {
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        k.push_back(lower == '-' ? '_' : lower);
    }
    return k;
}

bool spells(const vocabulary::Row& row, std::string_view typed) {
    const std::string wanted = key(typed);
    if (key(row.tool) == wanted || key(row.package) == wanted) return true;
    std::string_view also = row.also;
    while (!also.empty()) {
        const std::size_t comma = std::min(also.find(','), also.size());
        if (key(also.substr(0, comma)) == wanted) return true;
        also.remove_prefix(std::min(comma + 1, also.size()));
    }
    return false;
}

}  // namespace

std::optional<int> vocabularyCode(std::string_view family, std::string_view typed) {
    for (const vocabulary::Row& row : vocabulary::rows) {
        if (row.family == family && spells(row, typed)) return row.code;
    }
    return std::nullopt;
}

std::string toolName(std::string_view family, int code) {
    for (const vocabulary::Row& row : vocabulary::rows) {
        if (row.family == family && row.code == code) return std::string(row.tool);
    }
    return std::to_string(code);
}

std::vector<std::string> toolNames(std::string_view family) {
    std::vector<const vocabulary::Row*> found;
    for (const vocabulary::Row& row : vocabulary::rows)
        if (row.family == family) found.push_back(&row);
    std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->code < b->code; });
    std::vector<std::string> names;
    names.reserve(found.size());
    for (const vocabulary::Row* row : found) names.emplace_back(row->tool);
    return names;
}

std::vector<std::pair<std::string, int>> spellings(std::string_view family) {
    std::vector<std::pair<std::string, int>> found;
    auto add = [&](std::string_view name, int code) {
        for (const auto& [known, c] : found)
            if (known == name) return;
        found.emplace_back(std::string(name), code);
    };
    for (const vocabulary::Row& row : vocabulary::rows) {
        if (row.family != family) continue;
        add(row.tool, row.code);
        add(row.package, row.code);
        std::string_view also = row.also;
        while (!also.empty()) {
            const std::size_t comma = std::min(also.find(','), also.size());
            add(also.substr(0, comma), row.code);
            also.remove_prefix(std::min(comma + 1, also.size()));
        }
    }
    return found;
}

CLI::Validator namesOf(const std::string& family, const std::vector<std::string>& extra) {
    std::vector<std::string> listed = extra;
    for (const std::string& name : toolNames(family)) listed.push_back(name);
    std::string list;
    for (const std::string& name : listed) list += (list.empty() ? "" : " ") + name;
    return CLI::Validator(
        [family, extra, list](std::string& typed) -> std::string {
            for (const std::string& e : extra) {
                if (key(e) == key(typed)) {
                    typed = e;
                    return {};
                }
            }
            const auto code = vocabularyCode(family, typed);
            if (!code) return typed + " is not one of: " + list;
            typed = toolName(family, *code);
            return {};
        },
        "{" + list + "}", family);
}

}  // namespace qv4200
