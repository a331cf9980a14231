// Scan: reads an instrument's reply into typed targets.
//
// The reply is exactly the bytes received: nothing past source.size() is read and no
// terminating zero is assumed. The template is checked against the targets before any
// byte is read, so a call that cannot work fails the same way whatever the reply. Then
// the conversions run in order until one finds nothing it can read; the count of targets
// filled tells the caller how far the reply matched.
//
// A text longer than its target is cut to the target's capacity (less the zero byte) and
// still counts as filled: a reply is the instrument's, and its start is worth more to
// the caller than nothing.
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

#include "runtime.h"
#include "templates.h"

namespace rt {
namespace {

using detail::Conversion;
using detail::Kind;
using detail::Token;

constexpr int unusable = -1;

// Whether the target can receive what the conversion reads.
bool targetMatches(const Conversion& c, const ScanTarget& target) {
    switch (c.kind) {
        case Kind::Integer: {
            if (!c.only(detail::modBytes)) return false;
            return std::visit(
                [&](auto t) {
                    using T = decltype(t);
                    if constexpr (std::is_pointer_v<T>) {
                        using V = std::remove_pointer_t<T>;
                        return std::is_integral_v<V> && t != nullptr &&
                               static_cast<int>(sizeof(V)) == c.bytes;
                    } else {
                        return false;
                    }
                },
                target);
        }
        case Kind::Real: {
            const auto* p = std::get_if<double*>(&target);
            return c.modifiers == 0 && p != nullptr && *p != nullptr;
        }
        case Kind::Text: {
            // A text target needs its terminator: "%s[t10]" reads up to a line feed.
            const auto* s = std::get_if<std::span<char>>(&target);
            return c.modifiers == detail::modTerminator && c.terminator >= 0 && s != nullptr &&
                   !s->empty() && s->data() != nullptr;
        }
        case Kind::Hex:
            return false;
    }
    return false;
}

// The source still to be read.
class Cursor {
public:
    explicit Cursor(std::string_view source) : rest_(source) {}
    bool atEnd() const { return rest_.empty(); }
    void skipBlanks() {
        while (!rest_.empty() && detail::isBlank(rest_.front())) rest_.remove_prefix(1);
    }
    bool match(std::string_view literal) {
        if (!rest_.starts_with(literal)) return false;
        rest_.remove_prefix(literal.size());
        return true;
    }
    std::string_view rest() const { return rest_; }
    void advance(std::size_t n) { rest_.remove_prefix(n); }

private:
    std::string_view rest_;
};

template <typename V>
bool storeInteger(std::int64_t value, V* target) {
    if (value < static_cast<std::int64_t>(std::numeric_limits<V>::min()) ||
        (value > 0 && static_cast<std::uint64_t>(value) >
                          static_cast<std::uint64_t>(std::numeric_limits<V>::max()))) {
        return false;  // does not fit the target's width
    }
    *target = static_cast<V>(value);
    return true;
}

bool scanInteger(Cursor& in, const ScanTarget& target) {
    in.skipBlanks();
    std::int64_t value = 0;
    const std::size_t used = detail::readInteger(in.rest(), &value);
    if (used == 0) return false;
    const bool stored = std::visit(
        [&](auto t) {
            using T = decltype(t);
            if constexpr (std::is_pointer_v<T> && std::is_integral_v<std::remove_pointer_t<T>>) {
                return storeInteger(value, t);
            } else {
                return false;
            }
        },
        target);
    if (stored) in.advance(used);
    return stored;
}

bool scanReal(Cursor& in, double* target) {
    in.skipBlanks();
    double value = 0;
    const std::size_t used = detail::readReal(in.rest(), &value);
    if (used == 0) return false;
    *target = value;
    in.advance(used);
    return true;
}

// Text up to (not including) the terminator byte, or to the end of the source; the
// terminator itself is consumed.
bool scanText(Cursor& in, const Conversion& c, std::span<char> target) {
    if (in.atEnd()) return false;  // nothing left to read
    const std::string_view rest = in.rest();
    const std::size_t end = rest.find(static_cast<char>(c.terminator));
    const std::size_t length = end == std::string_view::npos ? rest.size() : end;
    const std::size_t kept = std::min(length, target.size() - 1);
    std::memcpy(target.data(), rest.data(), kept);
    target[kept] = '\0';
    in.advance(end == std::string_view::npos ? length : length + 1);
    return true;
}

bool scanConversion(Cursor& in, const Conversion& c, const ScanTarget& target) {
    switch (c.kind) {
        case Kind::Integer:
            return scanInteger(in, target);
        case Kind::Real:
            return scanReal(in, std::get<double*>(target));
        case Kind::Text:
            return scanText(in, c, std::get<std::span<char>>(target));
        case Kind::Hex:
            return false;
    }
    return false;
}

}  // namespace

int ScanText(std::string_view source, std::string_view templ, std::span<const ScanTarget> targets) {
    const detail::SplitTemplate split = detail::splitTemplate(templ, '>');
    std::size_t start = 0;
    if (split.hasHead) {
        if (split.head.kind != Kind::Text || !split.head.only(detail::modIndex)) return unusable;
        start = split.head.index;
    }

    // Every conversion has a target of its kind and width, and every target a conversion.
    std::size_t conversions = 0;
    for (detail::TemplateReader reader(split.body); !reader.atEnd();) {
        const Token token = reader.next();
        if (token.type == Token::Type::Invalid) return unusable;
        if (token.type != Token::Type::Conversion) continue;
        if (conversions >= targets.size() ||
            !targetMatches(token.conversion, targets[conversions])) {
            return unusable;
        }
        ++conversions;
    }
    if (conversions != targets.size()) return unusable;

    Cursor in(source.substr(std::min(start, source.size())));
    int filled = 0;
    for (detail::TemplateReader reader(split.body); !reader.atEnd();) {
        const Token token = reader.next();
        if (token.type == Token::Type::Literal) {
            if (!in.match(token.literal)) break;
            continue;
        }
        if (!scanConversion(in, token.conversion, targets[filled])) break;
        ++filled;
    }
    return filled;
}

}  // namespace rt
