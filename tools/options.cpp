#include "options.h"

#include <algorithm>
#include <vector>

#include "errors.h"

namespace qv4200 {
namespace {

std::vector<std::string>& commandLine() {
    static std::vector<std::string> words;
    return words;
}

}  // namespace

void rememberCommandLine(int argc, char** argv) {
    commandLine().assign(argv, argv + argc);
}

std::string optionAsTyped(const CLI::Option* option) {
    std::vector<std::string> names;
    for (const auto& l : option->get_lnames()) names.push_back("--" + l);
    for (const auto& s : option->get_snames()) names.push_back("-" + s);
    for (const std::string& word : commandLine()) {
        for (const std::string& name : names) {
            // For "--timeout", "--timeout=10s" matches and "--timeouts" does not. A two-character
            // name such as "-r" also matches with its value attached.
            if (word == name ||
                (word.starts_with(name) && (word[name.size()] == '=' || name.size() == 2))) {
                return name;
            }
        }
    }
    return names.empty() ? option->get_name() : names.front();
}

std::string asTyped(const CLI::Option* option, const std::string& value) {
    return optionAsTyped(option) + " " + value;
}

double quantityOption(const CLI::Option* option, const std::string& text, QuantityKind kind) {
    const QuantityResult q = parseQuantity(text, kind);
    if (!q.value) throw ToolError(exitUsage, asTyped(option, text) + ": " + q.error);
    return *q.value;
}

void refuseRowNumber(const CLI::Option* option, const std::string& text, int) {
    // Any bare whole number, as for the timebase and the sensitivity: one rule for every
    // value that names a row of a table.
    if (!text.empty() &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw ToolError(exitUsage, asTyped(option, text) +
                                       ": a bare number here could mean a row of the table; "
                                       "write it with its unit");
    }
}

}  // namespace qv4200
