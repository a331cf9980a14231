// A recursive-descent parser of the attribute expression, and its evaluation on the
// attributes a resource name holds. A comparison on an attribute the resource does not
// have (the port of a serial resource) is false, whatever the operator.
#include "find_attributes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "resource_name.h"

namespace qvisa {

namespace {

struct Known {
    std::string_view name;
    ViAttr id;
    bool text;
};

constexpr std::array knownAttributes = {
    Known{"VI_ATTR_RSRC_NAME", VI_ATTR_RSRC_NAME, true},
    Known{"VI_ATTR_RSRC_CLASS", VI_ATTR_RSRC_CLASS, true},
    Known{"VI_ATTR_INTF_TYPE", VI_ATTR_INTF_TYPE, false},
    Known{"VI_ATTR_INTF_NUM", VI_ATTR_INTF_NUM, false},
    Known{"VI_ATTR_TCPIP_HOSTNAME", VI_ATTR_TCPIP_HOSTNAME, true},
    Known{"VI_ATTR_TCPIP_PORT", VI_ATTR_TCPIP_PORT, false},
    Known{"VI_ATTR_TCPIP_DEVICE_NAME", VI_ATTR_TCPIP_DEVICE_NAME, true},
};

enum class Op { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual };

struct Value {
    bool present = false;
    long long number = 0;
    std::string text;
};

Value valueOf(ViAttr id, std::string_view name, const ResourceName& r) {
    const bool lan = r.interfaceType == VI_INTF_TCPIP && !r.host.empty();
    switch (id) {
        case VI_ATTR_RSRC_NAME:
            return {true, 0, std::string(name)};
        case VI_ATTR_RSRC_CLASS:
            return {true, 0, r.resourceClass};
        case VI_ATTR_INTF_TYPE:
            return {true, r.interfaceType, {}};
        case VI_ATTR_INTF_NUM:
            return {true, r.board, {}};
        case VI_ATTR_TCPIP_HOSTNAME:
            return {lan, 0, r.host};
        case VI_ATTR_TCPIP_PORT:
            return {lan && r.resourceClass == "SOCKET", r.port, {}};
        case VI_ATTR_TCPIP_DEVICE_NAME:
            return {lan && r.resourceClass == "INSTR" && r.fields.size() == 2, 0,
                    r.fields.size() == 2 ? r.fields[1] : std::string()};
        default:
            return {};
    }
}

template <typename T>
bool compare(const T& a, Op op, const T& b) {
    switch (op) {
        case Op::Equal:
            return a == b;
        case Op::NotEqual:
            return a != b;
        case Op::Less:
            return a < b;
        case Op::Greater:
            return a > b;
        case Op::LessEqual:
            return a <= b;
        case Op::GreaterEqual:
            return a >= b;
    }
    return false;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

struct AttributeFilter::Node {
    enum class Kind { Or, And, Not, Compare } kind = Kind::Compare;
    std::vector<Node> children;
    const Known* attribute = nullptr;
    Op op = Op::Equal;
    long long number = 0;
    std::string text;

    bool eval(std::string_view name, const ResourceName& r) const {
        switch (kind) {
            case Kind::Or:
                return std::any_of(children.begin(), children.end(),
                                   [&](const Node& n) { return n.eval(name, r); });
            case Kind::And:
                return std::all_of(children.begin(), children.end(),
                                   [&](const Node& n) { return n.eval(name, r); });
            case Kind::Not:
                return !children.front().eval(name, r);
            case Kind::Compare: {
                const Value v = valueOf(attribute->id, name, r);
                if (!v.present) return false;
                return attribute->text ? compare(upper(v.text), op, upper(text))
                                       : compare(v.number, op, number);
            }
        }
        return false;
    }
};

namespace {

using Node = AttributeFilter::Node;

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    bool parseAll(Node& out) {
        if (!parseOr(out)) return false;
        skipSpace();
        return pos_ == text_.size();
    }

private:
    void skipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }
    bool take(std::string_view token) {
        skipSpace();
        if (text_.substr(pos_, token.size()) != token) return false;
        pos_ += token.size();
        return true;
    }

    bool parseList(Node& out, Node::Kind kind, std::string_view joiner,
                   bool (Parser::*part)(Node&)) {
        Node first;
        if (!(this->*part)(first)) return false;
        skipSpace();
        if (text_.substr(pos_, joiner.size()) != joiner) {
            out = std::move(first);
            return true;
        }
        out = Node{};
        out.kind = kind;
        out.children.push_back(std::move(first));
        while (take(joiner)) {
            Node next;
            if (!(this->*part)(next)) return false;
            out.children.push_back(std::move(next));
        }
        return true;
    }
    bool parseOr(Node& out) { return parseList(out, Node::Kind::Or, "||", &Parser::parseAnd); }
    bool parseAnd(Node& out) { return parseList(out, Node::Kind::And, "&&", &Parser::parseFactor); }

    bool parseFactor(Node& out) {
        if (take("!")) {
            out.kind = Node::Kind::Not;
            out.children.emplace_back();
            return parseFactor(out.children.back());
        }
        if (take("(")) return parseOr(out) && take(")");
        return parseComparison(out);
    }

    bool parseComparison(Node& out) {
        skipSpace();
        const std::size_t start = pos_;
        while (pos_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
            ++pos_;
        const std::string name = upper(text_.substr(start, pos_ - start));
        const auto* known = std::find_if(knownAttributes.begin(), knownAttributes.end(),
                                         [&](const Known& k) { return k.name == name; });
        if (known == knownAttributes.end()) return false;
        out.kind = Node::Kind::Compare;
        out.attribute = &*known;
        constexpr std::array<std::pair<std::string_view, Op>, 6> ops = {{
            {"==", Op::Equal},
            {"!=", Op::NotEqual},
            {"<=", Op::LessEqual},
            {">=", Op::GreaterEqual},
            {"<", Op::Less},
            {">", Op::Greater},
        }};
        const auto* op =
            std::find_if(ops.begin(), ops.end(), [&](const auto& o) { return take(o.first); });
        if (op == ops.end()) return false;
        out.op = op->second;
        skipSpace();
        if (known->text) {
            if (pos_ >= text_.size() || text_[pos_] != '"') return false;
            const std::size_t close = text_.find('"', pos_ + 1);
            if (close == std::string_view::npos) return false;
            out.text = text_.substr(pos_ + 1, close - pos_ - 1);
            pos_ = close + 1;
            return true;
        }
        std::string_view digits = text_.substr(pos_);
        int base = 10;
        if (digits.starts_with("0x") || digits.starts_with("0X")) {
            digits.remove_prefix(2);
            pos_ += 2;
            base = 16;
        }
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), out.number, base);
        if (error != std::errc{}) return false;
        pos_ += static_cast<std::size_t>(end - digits.data());
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

AttributeFilter::AttributeFilter() = default;
AttributeFilter::~AttributeFilter() = default;
AttributeFilter::AttributeFilter(AttributeFilter&&) noexcept = default;
AttributeFilter& AttributeFilter::operator=(AttributeFilter&&) noexcept = default;

ViStatus AttributeFilter::parse(std::string_view text, AttributeFilter& out) {
    auto root = std::make_unique<Node>();
    if (!Parser(text).parseAll(*root)) return VI_ERROR_INV_EXPR;
    out.root_ = std::move(root);
    return VI_SUCCESS;
}

bool AttributeFilter::accepts(std::string_view resourceName) const {
    if (!root_) return true;
    ResourceName parsed;
    if (parseResourceName(resourceName, parsed) != VI_SUCCESS) return false;
    return root_->eval(resourceName, parsed);
}

bool splitFindExpression(std::string_view expression, std::string_view& pattern,
                         std::string_view& attributes) {
    bool inList = false;
    for (std::size_t i = 0; i < expression.size(); ++i) {
        const char c = expression[i];
        if (c == '\\') {
            ++i;  // the next character is ordinary
        } else if (c == '[') {
            inList = true;
        } else if (c == ']') {
            inList = false;
        } else if (c == '{' && !inList) {
            pattern = expression.substr(0, i);
            if (!expression.ends_with('}')) return false;
            attributes = expression.substr(i + 1, expression.size() - i - 2);
            return true;
        }
    }
    pattern = expression;
    attributes = {};
    return true;
}

}  // namespace qvisa
