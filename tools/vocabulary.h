// The names users type for the instrument's keyword choices (measurements, slopes,
// couplings, trigger modes, multimeter functions), from the table the tool shares with
// the Python package (data/vocabulary.tsv). Every spelling of a row is accepted, the
// tool's ("freq", "rise") and the package's ("frequency", "rising"), in either case and
// with "-" or "_"; the tool prints its own.
#ifndef QV4200_TOOL_VOCABULARY_H
#define QV4200_TOOL_VOCABULARY_H

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv4200 {

// The driver's code of `typed` among the names of `family`, or nothing.
std::optional<int> vocabularyCode(std::string_view family, std::string_view typed);

// The tool's name for `code` of `family` ("freq" for measurement 15).
std::string toolName(std::string_view family, int code);

// The tool's names of `family`, in the order of their codes.
std::vector<std::string> toolNames(std::string_view family);

// Every spelling of every row of `family` with the row's code, exactly as the table
// writes them (units and prefixes, where letter case counts).
std::vector<std::pair<std::string, int>> spellings(std::string_view family);

// An option check that takes every spelling of `family` (and each of `extra`, e.g.
// "all") and leaves the tool's name in the option; the help lists the tool's names.
CLI::Validator namesOf(const std::string& family, const std::vector<std::string>& extra = {});

}  // namespace qv4200

#endif
