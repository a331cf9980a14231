// Text services: the pattern search over received bytes, comparisons, path splitting.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "runtime.h"

namespace {

TEST(RuntimeText, FindPatternSearchesTheGivenRegion) {
    // A catalog reply; the search runs over the bytes received, zero bytes included.
    const std::string catalog("AA.BMP,x.trc\0QV4,CH1.TRC,CH1.TRC", 32);
    // The positions below follow from the catalog: "trc" at 9, the zero byte at 12, "QV4" at 13 to
    // 15 and "TRC" at 21 and 29. The explicit length of 32 keeps the bytes behind the zero in the
    // string.
    struct Case {
        int start;
        // Counted from start, not from the buffer's beginning: start 0 with count 15 covers bytes
        // 0 to 14 and cuts "QV4" short, while 16 takes in its last byte.
        int count;
        const char* pattern;
        bool caseSensitive;
        bool fromRight;
        // A bad start or count, an empty pattern and a plain miss all give -1, so a caller cannot
        // tell them apart.
        int want;
    };
    const std::vector<Case> cases = {
        {0, 32, "A.BMP", false, false, 1},  // inside a longer name
        {0, 32, "a.bmp", false, false, 1},
        {0, 32, "a.bmp", true, false, -1},
        {0, 32, "TRC", false, false, 9},
        {0, 32, "TRC", true, false, 21},
        {0, 32, "TRC", false, true, 29},  // the last match
        {0, 32, "QV4", true, false, 13},  // behind a zero byte
        {0, 13, "QV4", true, false, -1},  // outside the count
        {0, 15, "QV4", true, false, -1},  // only partly inside
        {0, 16, "QV4", true, false, 13},
        {10, 22, "TRC", true, false, 21},  // index from the buffer's start
        {22, 10, "TRC", true, false, 29},
        {0, -1, "TRC", false, false, 9},  // -1: up to the first zero
        {0, -1, "QV4", true, false, -1},
        {13, -1, "QV4", true, false, 13},
        {0, 32, "", true, false, -1},
        {0, 0, "A", true, false, -1},
        {-1, 32, "A", true, false, -1},
        {0, -2, "A", true, false, -1},
        {0, 3, "AA.BMP", true, false, -1},  // longer than the region
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " from " + std::to_string(c.start));
        EXPECT_EQ(rt::FindPattern(catalog.data(), c.start, c.count, c.pattern, c.caseSensitive,
                                  c.fromRight),
                  c.want);
    }
    EXPECT_EQ(rt::FindPattern(nullptr, 0, -1, "A", true, false), -1);
    EXPECT_EQ(rt::FindPattern("A", 0, -1, nullptr, true, false), -1);
}

TEST(RuntimeText, CompareStringsComparesTails) {
    struct Case {
        const char* a;
        int ia;
        const char* b;
        int ib;
        bool caseSensitive;
        // Only the sign is compared, since the size of a nonzero result is not part of what
        // callers may rely on.
        int sign;  // -1, 0, 1
    };
    // An index equal to the length is valid and leaves an empty tail, so "ABC" from 3 equals "".
    // Index 4 or -1 lies outside the text and gives a negative result. The 0xC0 case needs bytes
    // compared as unsigned: as a signed char it would sort below "A".
    const std::vector<Case> cases = {
        {"QV4200", 0, "QV4200", 0, true, 0},  {"xQV4200", 1, "QV4200", 0, true, 0},
        {"qv4200", 0, "QV4200", 0, false, 0}, {"qv4200", 0, "QV4200", 0, true, 1},
        {"ABC", 0, "ABD", 0, true, -1},       {"AB", 0, "ABC", 0, true, -1},
        {"ABC", 3, "", 0, true, 0},           {"ABC", 4, "", 0, true, -1},
        {"ABC", -1, "ABC", 0, true, -1},      {"\xC0", 0, "A", 0, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + "/" + c.b);
        const int r = rt::CompareStrings(c.a, c.ia, c.b, c.ib, c.caseSensitive);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
    // A null text must not pass for an empty one.
    EXPECT_NE(rt::CompareStrings(nullptr, 0, "", 0, true), 0);
}

TEST(RuntimeText, SplitPathTakesTheLastComponent) {
    struct Case {
        const char* path;
        // Includes the zero byte: 9 holds the eight characters "ABCDEFGH" and cuts ".TRC", and 1
        // leaves room for the zero alone.
        std::size_t capacity;
        std::string want;
    };
    // Both slashes separate, and whichever comes last decides, even in a mixed path.
    const std::vector<Case> cases = {
        {"C:\\DATA\\LOGO.BMP", 32, "LOGO.BMP"},
        {"/home/u/data/SET1.CFG", 32, "SET1.CFG"},
        {"dir\\sub/A.TRC", 32, "A.TRC"},
        {"dir/sub\\B.TRC", 32, "B.TRC"},
        {"PLAIN.TRC", 32, "PLAIN.TRC"},
        {"dir/", 32, ""},
        {"", 32, ""},
        {"/a/ABCDEFGH.TRC", 9, "ABCDEFGH"},
        {"/a/ABC", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Larger than the largest capacity, 32, so at least eight '#' bytes always lie behind the
        // span to reveal an overrun.
        std::array<char, 40> name;
        name.fill('#');
        rt::SplitPath(c.path, std::span<char>(name.data(), c.capacity));
        EXPECT_EQ(std::string(name.data()), c.want);
        for (std::size_t i = c.capacity; i < name.size(); ++i) ASSERT_EQ(name[i], '#') << i;
    }
    std::array<char, 4> name;
    // With '#' in place beforehand, a zero in the first byte can only come from the call.
    name.fill('#');
    rt::SplitPath(nullptr, name);
    EXPECT_EQ(name[0], '\0');
    rt::SplitPath("A", std::span<char>());  // nothing to write into: no crash, no write
}

TEST(RuntimeText, StringLengthStopsAtTheFirstZero) {
    EXPECT_EQ(rt::StringLength("*IDN?\r"), 6);
    EXPECT_EQ(rt::StringLength(""), 0);
    EXPECT_EQ(rt::StringLength("AB\0CD"), 2);
    // Null counts as length 0, the same as an empty text.
    EXPECT_EQ(rt::StringLength(nullptr), 0);
}

}  // namespace
