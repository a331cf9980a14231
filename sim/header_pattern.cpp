/*
 * Turns a command pattern into a list of nodes once, then compares parsed headers with that list.
 * The constructor fills the nodes, and the matching methods leave them unchanged. A common command
 * is one node compared directly; other headers are walked recursively, going back to try leaving
 * out optional nodes. Suffixes are collected in a trial copy that reaches the caller only when the
 * whole header fits.
 */
#include "header_pattern.h"

namespace qvsim {
namespace {

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

}  // namespace

HeaderPattern::HeaderPattern(std::string_view pattern) : common_(pattern.starts_with('*')) {
    if (common_) {
        Node node;
        for (char c : pattern.substr(1)) node.upper.push_back(upperAscii(c));
        // A common command has no short form, so both lengths are equal.
        node.shortLength = node.upper.size();
        nodes_.push_back(std::move(node));
        return;
    }
    // Whatever follows the eighth node of a pattern is ignored.
    constexpr std::size_t maxNodes = 8;
    std::size_t i = 0;
    while (i < pattern.size() && nodes_.size() < maxNodes) {
        Node node;
        if (pattern[i] == '[') {
            node.optional = true;
            ++i;
        }
        if (i < pattern.size() && pattern[i] == ':') ++i;
        while (i < pattern.size() && isLetter(pattern[i])) {
            // The short form is the leading run of capitals: "TRIGger" gives 4. After the first
            // small letter the two lengths differ, so later capitals no longer count.
            if (isUpper(pattern[i]) && node.shortLength == node.upper.size()) ++node.shortLength;
            node.upper.push_back(upperAscii(pattern[i++]));
        }
        if (i < pattern.size() && pattern[i] == '#') {
            node.capture = true;
            ++i;
        } else if (i < pattern.size() && isDigit(pattern[i])) {
            int v = 0;
            while (i < pattern.size() && isDigit(pattern[i])) v = v * 10 + (pattern[i++] - '0');
            node.fixed = v;
        }
        if (i < pattern.size() && pattern[i] == ']') ++i;
        nodes_.push_back(std::move(node));
    }
}

bool HeaderPattern::mnemonicMatches(const Node& node, std::string_view written) {
    // Either the short or the long form must be written in full: TRIG and TRIGGER pass, TRIGG does
    // not.
    if (written.size() != node.shortLength && written.size() != node.upper.size()) return false;
    for (std::size_t k = 0; k < written.size(); ++k)
        if (upperAscii(written[k]) != node.upper[k]) return false;
    return true;
}

bool HeaderPattern::matchFrom(std::size_t node, std::span<const HeaderNode> header,
                              std::array<int, 4>& suffixes, std::size_t captured) const {
    if (node == nodes_.size()) return header.empty();
    const Node& p = nodes_[node];
    // A "#" node uses up its place even when left out, so later suffixes keep their positions.
    const std::size_t next = captured + (p.capture ? 1 : 0);
    if (!header.empty() && mnemonicMatches(p, header.front().mnemonic)) {
        const auto& suffix = header.front().suffix;
        // "#" takes any suffix, a fixed number takes itself or none, and a plain node takes none.
        const bool suffixOk = p.capture || (p.fixed ? (!suffix || *suffix == *p.fixed) : !suffix);
        if (suffixOk) {
            std::array<int, 4> trial = suffixes;
            if (p.capture && captured < trial.size()) trial[captured] = suffix.value_or(1);
            if (matchFrom(node + 1, header.subspan(1), trial, next)) {
                suffixes = trial;
                return true;
            }
        }
    }
    // Leaving the node out is tried second: for "TRIG:SLOP", SLOP does not match the optional
    // SEQuence1 and is compared with SLOPe next.
    if (p.optional) {
        std::array<int, 4> trial = suffixes;
        if (p.capture && captured < trial.size()) trial[captured] = 1;
        if (matchFrom(node + 1, header, trial, next)) {
            suffixes = trial;
            return true;
        }
    }
    return false;
}

bool HeaderPattern::matches(bool common, std::span<const HeaderNode> header,
                            std::array<int, 4>& suffixes) const {
    if (common != common_) return false;
    if (common_) {
        return header.size() == 1 && !header[0].suffix &&
               header[0].mnemonic.size() == nodes_[0].upper.size() &&
               mnemonicMatches(nodes_[0], header[0].mnemonic);
    }
    return matchFrom(0, header, suffixes, 0);
}

std::vector<std::string> HeaderPattern::firstMnemonics() const {
    std::vector<std::string> first;
    if (common_) {
        first.push_back("*" + nodes_[0].upper);
        return first;
    }
    // The first node a header meets is any of the leading optional ones or the first
    // that must be written.
    for (const Node& node : nodes_) {
        first.push_back(node.upper);
        if (node.shortLength != node.upper.size())
            first.push_back(node.upper.substr(0, node.shortLength));
        // A header cannot begin beyond the first node that must be written.
        if (!node.optional) break;
    }
    return first;
}

}  // namespace qvsim
