// The attribute part of a viFindRsrc expression, "?*::INSTR{VI_ATTR_INTF_NUM==0}":
// comparisons (== != < > <= >=) of attributes with numbers (decimal or 0x...) or
// quoted texts, joined by && and ||, negated by !, grouped by parentheses. qvisa tells
// the attributes that a resource's name holds: VI_ATTR_RSRC_NAME, VI_ATTR_RSRC_CLASS,
// VI_ATTR_INTF_TYPE, VI_ATTR_INTF_NUM, VI_ATTR_TCPIP_HOSTNAME (the host as named),
// VI_ATTR_TCPIP_PORT and VI_ATTR_TCPIP_DEVICE_NAME. Texts compare without regard to case.
#ifndef QVISA_FIND_ATTRIBUTES_H
#define QVISA_FIND_ATTRIBUTES_H

#include <memory>
#include <string_view>

#include "visa.h"

namespace qvisa {

class AttributeFilter {
public:
    // `text` is what stands between the braces. VI_ERROR_INV_EXPR when it is not such
    // an expression or names an attribute qvisa cannot tell from a name.
    static ViStatus parse(std::string_view text, AttributeFilter& out);

    AttributeFilter();
    ~AttributeFilter();
    AttributeFilter(AttributeFilter&&) noexcept;
    AttributeFilter& operator=(AttributeFilter&&) noexcept;

    // Whether the resource of this name passes (a name that does not parse does not).
    bool accepts(std::string_view resourceName) const;

    struct Node;

private:
    std::unique_ptr<Node> root_;
};

// Splits a viFindRsrc expression into its regular expression and the text between the
// braces of its attribute part (empty when it has none). False when a brace is left open
// or text follows the closing one.
bool splitFindExpression(std::string_view expression, std::string_view& pattern,
                         std::string_view& attributes);

}  // namespace qvisa

#endif  // QVISA_FIND_ATTRIBUTES_H
