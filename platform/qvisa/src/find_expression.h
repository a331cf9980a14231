// The regular expressions of viFindRsrc: "?" any one character, "\" makes the next
// character ordinary, "[list]" and "[^list]" one character of (not of) a list that may
// hold ranges ("[0-9]"), "*" and "+" zero or more and one or more of what precedes,
// "a|b" either whole side, "(...)" a group. The whole resource name must match; letters
// are compared without regard to case.
#ifndef QVISA_FIND_EXPRESSION_H
#define QVISA_FIND_EXPRESSION_H

#include <memory>
#include <string_view>

#include "visa.h"

namespace qvisa {

class FindExpression {
public:
    // VI_ERROR_INV_EXPR when `text` is not such an expression (an unbalanced group or
    // list, a "*" with nothing before it).
    static ViStatus parse(std::string_view text, FindExpression& out);

    FindExpression();
    ~FindExpression();
    FindExpression(FindExpression&&) noexcept;
    FindExpression& operator=(FindExpression&&) noexcept;

    // Whether `name` matches as a whole.
    bool matches(std::string_view name) const;
    // Whether some name that starts with `prefix` could match ("TCPIP?*::INSTR" and
    // "?*" could for "TCPIP", "ASRL?*" could not): viFindRsrc looks for LAN
    // instruments only when the answer could be listed.
    bool couldMatchStartingWith(std::string_view prefix) const;

    struct Pattern;

private:
    std::unique_ptr<Pattern> pattern_;
};

}  // namespace qvisa

#endif  // QVISA_FIND_EXPRESSION_H
