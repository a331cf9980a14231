// The command table as dispatch searches it: the entries of every family with their
// header patterns parsed once, found by the first mnemonic of a header, so that a unit
// is compared with the few entries it can match and not with the whole table.
#ifndef QVSIM_COMMAND_TABLE_H
#define QVSIM_COMMAND_TABLE_H

#include <array>
#include <optional>
#include <span>

#include "commands.h"
#include "program_message.h"

namespace qvsim {

struct CommandMatch {
    const CommandEntry* entry = nullptr;
    std::array<int, 4> suffixes{1, 1, 1, 1};
};

// The first entry, in the order of the families and their tables, whose pattern matches
// the unit's resolved header and which has a handler for the unit's form (set or query).
std::optional<CommandMatch> findCommand(const ProgramUnit& unit,
                                        std::span<const HeaderNode> header);

}  // namespace qvsim

#endif  // QVSIM_COMMAND_TABLE_H
