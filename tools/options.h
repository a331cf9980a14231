// Numeric and choice options as the tool reads them: quantities through the strict
// parser, and messages that name an option the way the user typed it ("-s 2V: ...").
#ifndef QV4200_TOOL_OPTIONS_H
#define QV4200_TOOL_OPTIONS_H

#include <CLI/CLI.hpp>
#include <string>

#include "quantity.h"

namespace qv4200 {

// Keeps the command line, for optionAsTyped.
void rememberCommandLine(int argc, char** argv);

// "-s" when the user wrote -s, else the option's long name.
std::string optionAsTyped(const CLI::Option* option);

// "<option as typed> <value>", the start of every message about an option's value.
std::string asTyped(const CLI::Option* option, const std::string& value);

// The value of a quantity option, in base units; a usage error (exit 2) otherwise.
double quantityOption(const CLI::Option* option, const std::string& text, QuantityKind kind);

// Whether the user gave the option (a default does not count).
inline bool given(const CLI::Option* option) {
    return option != nullptr && option->count() > 0;
}

// Refuses a value whose text is a bare whole number, which could be meant as a row of a
// table (of `rows` entries; any whole number is refused, whatever the table's size).
void refuseRowNumber(const CLI::Option* option, const std::string& text, int rows);

}  // namespace qv4200

#endif
