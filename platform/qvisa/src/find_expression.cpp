// A small backtracking matcher: the expression is parsed into alternatives of pieces
// (an atom and how often it repeats), and matched with continuations, so that "*" and
// "+" try every length. Resource names are short, so the cost does not matter.
#include "find_expression.h"

#include <functional>
#include <string>
#include <vector>

namespace qvisa {

struct Piece;
using Sequence = std::vector<Piece>;

struct Atom {
    enum class Kind { Literal, Any, List, Group } kind = Kind::Literal;
    char literal = 0;
    std::string list;  // List: characters, "a-z" for a range
    bool negated = false;
    std::vector<Sequence> alternatives;  // Group
};

struct Piece {
    Atom atom;
    char repeat = 0;  // 0, '*' or '+'
};

struct FindExpression::Pattern {
    std::vector<Sequence> alternatives;
};

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    bool parseAll(std::vector<Sequence>& out) {
        return parseAlternatives(out) && pos_ == text_.size();
    }

private:
    bool parseAlternatives(std::vector<Sequence>& out) {
        out.emplace_back();
        while (pos_ < text_.size() && text_[pos_] != ')') {
            const char c = text_[pos_];
            if (c == '|') {
                ++pos_;
                out.emplace_back();
                continue;
            }
            if (c == '*' || c == '+') {
                if (out.back().empty() || out.back().back().repeat != 0) return false;
                out.back().back().repeat = c;
                ++pos_;
                continue;
            }
            Piece piece;
            if (!parseAtom(piece.atom)) return false;
            out.back().push_back(std::move(piece));
        }
        return true;
    }

    bool parseAtom(Atom& atom) {
        const char c = text_[pos_++];
        switch (c) {
            case '?':
                atom.kind = Atom::Kind::Any;
                return true;
            case '\\':
                if (pos_ == text_.size()) return false;
                atom.literal = text_[pos_++];
                return true;
            case '[': {
                atom.kind = Atom::Kind::List;
                if (pos_ < text_.size() && text_[pos_] == '^') {
                    atom.negated = true;
                    ++pos_;
                }
                const std::size_t close = text_.find(']', pos_);
                if (close == std::string_view::npos || close == pos_) return false;
                atom.list = text_.substr(pos_, close - pos_);
                pos_ = close + 1;
                return true;
            }
            case '(':
                atom.kind = Atom::Kind::Group;
                if (!parseAlternatives(atom.alternatives) || pos_ == text_.size()) return false;
                ++pos_;  // ')'
                return true;
            case ']':
                return false;
            default:
                atom.literal = c;
                return true;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

bool inList(const Atom& atom, char c) {
    const std::string& list = atom.list;
    bool found = false;
    for (std::size_t i = 0; i < list.size() && !found; ++i) {
        if (i + 2 < list.size() && list[i + 1] == '-') {
            found = (c >= list[i] && c <= list[i + 2]) ||
                    (lower(c) >= lower(list[i]) && lower(c) <= lower(list[i + 2]));
            i += 2;
        } else {
            found = lower(c) == lower(list[i]);
        }
    }
    return found != atom.negated;
}

using Continuation = std::function<bool(std::size_t)>;

class Matcher {
public:
    // With `prefixOnly`, running out of text where the pattern wants more counts as a
    // match: the text could go on.
    Matcher(std::string_view text, bool prefixOnly) : text_(text), prefixOnly_(prefixOnly) {}

    bool anyOf(const std::vector<Sequence>& alternatives, std::size_t pos,
               const Continuation& next) const {
        for (const Sequence& sequence : alternatives)
            if (sequence_(sequence, 0, pos, next)) return true;
        return false;
    }

    bool whole(const std::vector<Sequence>& alternatives) const {
        return anyOf(alternatives, 0, [this](std::size_t end) { return end == text_.size(); });
    }

private:
    bool sequence_(const Sequence& s, std::size_t i, std::size_t pos,
                   const Continuation& next) const {
        if (i == s.size()) return next(pos);
        const Piece& piece = s[i];
        const Continuation rest = [&](std::size_t p) { return sequence_(s, i + 1, p, next); };
        if (piece.repeat == 0) return atom(piece.atom, pos, rest);
        if (piece.repeat == '*' && rest(pos)) return true;
        return repeated(piece.atom, pos, rest);
    }

    // One or more of `a` from `pos`, each taking at least one character.
    bool repeated(const Atom& a, std::size_t pos, const Continuation& rest) const {
        return atom(a, pos, [&](std::size_t p) {
            if (p == pos) return false;
            return rest(p) || repeated(a, p, rest);
        });
    }

    bool atom(const Atom& a, std::size_t pos, const Continuation& next) const {
        if (a.kind == Atom::Kind::Group) return anyOf(a.alternatives, pos, next);
        if (pos == text_.size()) return prefixOnly_;
        const char c = text_[pos];
        const bool accepted = a.kind == Atom::Kind::Any    ? true
                              : a.kind == Atom::Kind::List ? inList(a, c)
                                                           : lower(a.literal) == lower(c);
        return accepted && next(pos + 1);
    }

    std::string_view text_;
    bool prefixOnly_;
};

}  // namespace

FindExpression::FindExpression() = default;
FindExpression::~FindExpression() = default;
FindExpression::FindExpression(FindExpression&&) noexcept = default;
FindExpression& FindExpression::operator=(FindExpression&&) noexcept = default;

ViStatus FindExpression::parse(std::string_view text, FindExpression& out) {
    auto pattern = std::make_unique<Pattern>();
    if (!Parser(text).parseAll(pattern->alternatives)) return VI_ERROR_INV_EXPR;
    out.pattern_ = std::move(pattern);
    return VI_SUCCESS;
}

bool FindExpression::matches(std::string_view name) const {
    return pattern_ && Matcher(name, false).whole(pattern_->alternatives);
}

bool FindExpression::couldMatchStartingWith(std::string_view prefix) const {
    return pattern_ && Matcher(prefix, true).whole(pattern_->alternatives);
}

}  // namespace qvisa
