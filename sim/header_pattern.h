// A command header pattern of the table, parsed once: "TRIGger[:SEQuence1]:SLOPe" becomes
// its nodes (the mnemonic's long form in capitals and the length of its short form,
// whether the node may be left out, what suffix it takes), so that matching a header
// compares letters and nothing is re-read from the pattern's text.
#ifndef QVSIM_HEADER_PATTERN_H
#define QVSIM_HEADER_PATTERN_H

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "program_message.h"

namespace qvsim {

class HeaderPattern {
public:
    // At most 8 nodes are taken; a common command is written with its "*".
    explicit HeaderPattern(std::string_view pattern);

    bool common() const { return common_; }
    // Whether a unit's resolved header matches, and the suffixes it carries (in the order
    // of the pattern's "#", 1 where none is written); `suffixes` is kept on no match.
    bool matches(bool common, std::span<const HeaderNode> header,
                 std::array<int, 4>& suffixes) const;
    // The mnemonics, in capitals, short and long form, that a header this pattern matches
    // can begin with (for a common command, "*" and its name).
    std::vector<std::string> firstMnemonics() const;

private:
    struct Node {
        std::string upper;  // the long form in capitals
        std::size_t shortLength = 0;
        bool optional = false;
        bool capture = false;      // "#": takes any suffix
        std::optional<int> fixed;  // digits: only this suffix (or none)
    };
    bool matchFrom(std::size_t node, std::span<const HeaderNode> header,
                   std::array<int, 4>& suffixes, std::size_t captured) const;
    static bool mnemonicMatches(const Node& node, std::string_view written);

    bool common_ = false;
    std::vector<Node> nodes_;
};

// ASCII capitals, whatever the locale.
inline char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace qvsim

#endif  // QVSIM_HEADER_PATTERN_H
