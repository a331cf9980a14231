// The regular expressions of viFindRsrc, and which expressions make it look on the LAN.
// (The matcher is internal: this test links the static qvisa, which carries it.)
#include <gtest/gtest.h>

#include <string>

#include "find_expression.h"

namespace {

using qvisa::FindExpression;

struct Case {
    const char* expression;
    const char* name;
    bool matches;
};

TEST(FindExpression, MatchesWholeNamesAsVisaDefines) {
    const Case cases[] = {
        {"?*::INSTR", "ASRL1::INSTR", true},
        {"?*::INSTR", "TCPIP::10.0.0.5::5025::SOCKET", false},
        {"?*", "anything at all", true},
        {"?*INSTR", "tcpip::host::instr", true},  // letters in any case
        {"ASRL[0-9]*::?*INSTR", "ASRL12::INSTR", true},
        {"ASRL[0-9]*::?*INSTR", "ASRL/dev/ttyUSB0::INSTR", false},
        {"ASRL[0-9]+::INSTR", "ASRL::INSTR", false},  // "+" wants one at least
        {"ASRL[0-9]+::INSTR", "ASRL7::INSTR", true},
        {"ASRL[^0-9]?*", "ASRL/dev/ttyS0::INSTR", true},
        {"ASRL[^0-9]?*", "ASRL1::INSTR", false},
        {"(GPIB|ASRL)?*", "ASRL1::INSTR", true},
        {"VXI|GPIB?*", "VXI", true},  // "|" takes the whole sides
        {"VXI|GPIB?*", "VXIB0::1", false},
        {"GPIB|VXI?*", "GPIB", true},
        {"GPIB|VXI?*", "GPIB0::1::INSTR", false},
        {"TCPIP::127.0.0.1\\?", "TCPIP::127.0.0.1?", true},  // an escaped "?" is itself
        {"TCPIP::127.0.0.1\\?", "TCPIP::127.0.0.1x", false},
        {"(AB)*C", "ABABC", true},
        {"(AB)*C", "ABAC", false},
        {"(A*)*B", "AAAB", true},  // a group that can match nothing does not loop
        {"ASRL1::INSTR", "ASRL1::INSTR::X", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expression) + " on " + c.name);
        FindExpression e;
        ASSERT_EQ(FindExpression::parse(c.expression, e), VI_SUCCESS);
        EXPECT_EQ(e.matches(c.name), c.matches);
    }
}

TEST(FindExpression, MalformedExpressionsAreRefused) {
    for (const char* text : {"*ASRL", "ASRL**", "(ASRL", "ASRL)", "[abc", "ASRL\\", "[]x", "+"}) {
        SCOPED_TRACE(text);
        FindExpression e;
        EXPECT_EQ(FindExpression::parse(text, e), VI_ERROR_INV_EXPR);
    }
}

TEST(FindExpression, TellsWhetherALanResourceCouldBeListed) {
    const std::pair<const char*, bool> cases[] = {
        {"?*::INSTR", true},      {"?*", true},
        {"TCPIP?*::INSTR", true}, {"tcpip::?*", true},
        {"(ASRL|TCPIP)?*", true}, {"ASRL?*::INSTR", false},
        {"TCPIP0::?*", false},  // discovery names hosts "TCPIP::ADDRESS::INSTR"
        {"TCPIP", false},       // only "TCPIP" itself, which is no LAN instrument's name
        {"TCP", false},           {"[A-Z]*::INSTR", true},
    };
    for (const auto& [text, could] : cases) {
        SCOPED_TRACE(text);
        FindExpression e;
        ASSERT_EQ(FindExpression::parse(text, e), VI_SUCCESS);
        EXPECT_EQ(e.couldMatchStartingWith("TCPIP::"), could);
    }
}

}  // namespace
