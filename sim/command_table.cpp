/*
 * Finds the table entry that handles a command header. The constructor parses the patterns of all
 * families into rows and files each row's index under every first mnemonic its pattern can start
 * with. A lookup builds a key of the same form from the header, and scan tries just the rows filed
 * there. The one table is built on the first call and only read afterwards.
 */
#include "command_table.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "header_pattern.h"

namespace qvsim {
namespace {

class CommandTable {
public:
    CommandTable() {
        const std::array<std::span<const CommandEntry>, 7> families{
            commonCommands(),        verticalCommands(), displayCommands(), triggerCommands(),
            cursorMeasureCommands(), fileCommands(),     meterCommands(),
        };
        for (const auto& family : families)
            for (const CommandEntry& entry : family)
                rows_.push_back({HeaderPattern(entry.pattern), &entry});
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            for (const std::string& first : rows_[i].pattern.firstMnemonics()) {
                std::vector<std::size_t>& candidates = byFirst_[first];
                // Rows are added in ascending order, so looking at the last index is enough to
                // keep a row from being filed twice under the same mnemonic.
                if (candidates.empty() || candidates.back() != i) candidates.push_back(i);
            }
        }
    }

    std::optional<CommandMatch> find(const ProgramUnit& unit,
                                     std::span<const HeaderNode> header) const {
        if (header.empty()) return scan(unit, header, everyRow());
        // The key must be spelled as the index spells it: upper case, with "*" put before a common
        // command, so that the mnemonic "idn" becomes "*IDN".
        std::string first = unit.common ? "*" : "";
        for (char c : header.front().mnemonic) first.push_back(upperAscii(c));
        const auto candidates = byFirst_.find(first);
        if (candidates == byFirst_.end()) return std::nullopt;
        return scan(unit, header, candidates->second);
    }

private:
    struct Row {
        HeaderPattern pattern;
        const CommandEntry* entry;
    };

    std::vector<std::size_t> everyRow() const {
        std::vector<std::size_t> all(rows_.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        return all;
    }

    // The candidates are in table order, so the first that fits is the table's first.
    std::optional<CommandMatch> scan(const ProgramUnit& unit, std::span<const HeaderNode> header,
                                     std::span<const std::size_t> candidates) const {
        for (const std::size_t i : candidates) {
            const Row& row = rows_[i];
            // Made anew for each row, so suffixes written by a rejected pattern cannot reach the
            // next one.
            CommandMatch match;
            if (!row.pattern.matches(unit.common, header, match.suffixes)) continue;
            // The search goes on past a row without a handler for this form, so a later row with
            // the same pattern can supply it.
            if ((unit.query ? row.entry->query : row.entry->set) == nullptr) continue;
            match.entry = row.entry;
            return match;
        }
        return std::nullopt;
    }

    std::vector<Row> rows_;
    std::unordered_map<std::string, std::vector<std::size_t>> byFirst_;
};

}  // namespace

std::optional<CommandMatch> findCommand(const ProgramUnit& unit,
                                        std::span<const HeaderNode> header) {
    static const CommandTable table;
    return table.find(unit, header);
}

}  // namespace qvsim
