// Scan: replies read over exactly the bytes received, the counts of targets filled, the
// widths of integer targets and the capacity of text targets.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "runtime.h"

namespace {

// The status register reply, read into an unsigned 8-bit value with "%i[b1]".
TEST(RuntimeScan, IntegersReadIntoTargetsOfTheirWidth) {
    struct Case {
        std::string_view reply;
        int filled;
        int value;  // when filled
    };
    const std::vector<Case> cases = {
        {"0\r", 1, 0},     {"32\r", 1, 32}, {"255\r\n", 1, 255}, {"  \t 48\r", 1, 48},
        {"\r\n16", 1, 16}, {"+4", 1, 4},    {"7abc", 1, 7},      {"1.5", 1, 1},
        {"", 0, 0},        {"\r", 0, 0},    {"abc", 0, 0},       {"-", 0, 0},
        {"+\r", 0, 0},     {"256\r", 0, 0}, {"-1\r", 0, 0},      {"99999999999999999999", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reply));
        std::uint8_t esr = 0xA5;
        EXPECT_EQ(rt::Scan(c.reply, "%i[b1]", &esr), c.filled);
        EXPECT_EQ(esr, c.filled == 1 ? c.value : 0xA5);  // untouched when not filled
    }
}

TEST(RuntimeScan, EachWidthTakesItsOwnRange) {
    std::int8_t i8 = 0;
    std::int16_t i16 = 0;
    std::uint16_t u16 = 0;
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    EXPECT_EQ(rt::Scan("-128", "%i[b1]", &i8), 1);
    EXPECT_EQ(i8, -128);
    EXPECT_EQ(rt::Scan("128", "%i[b1]", &i8), 0);
    EXPECT_EQ(rt::Scan("-32768", "%i[b2]", &i16), 1);
    EXPECT_EQ(i16, -32768);
    EXPECT_EQ(rt::Scan("32768", "%i[b2]", &i16), 0);
    EXPECT_EQ(rt::Scan("65535", "%i[b2]", &u16), 1);
    EXPECT_EQ(u16, 65535);
    EXPECT_EQ(rt::Scan("-2147483648", "%i", &i32), 1);
    EXPECT_EQ(i32, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(rt::Scan("2147483648", "%i[b4]", &i32), 0);
    EXPECT_EQ(rt::Scan("4294967295", "%i[b4]", &u32), 1);
    EXPECT_EQ(u32, 4294967295U);
    EXPECT_EQ(rt::Scan("4294967296", "%i[b4]", &u32), 0);
}

// The error queue reply: the number, a comma, then the text up to the first line feed,
// quotes and a carriage return before the line feed kept.
TEST(RuntimeScan, ErrorQueueReplySplitsAtTheCommaAndTheLineFeed) {
    struct Case {
        std::string_view reply;
        int filled;
        std::int32_t code;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"-113,\"Undefined header\"\r\n", 2, -113, "\"Undefined header\"\r"},
        {"0,\"No error\"\n+more", 2, 0, "\"No error\""},
        {"-222,\"Data out of range\"", 2, -222, "\"Data out of range\""},  // no line feed
        {"5,\n", 2, 5, ""},
        {"5,", 1, 5, "untouched"},
        {"5;\"x\"\n", 1, 5, "untouched"},
        {"5", 1, 5, "untouched"},
        {"\"x\"\n", 0, 99, "untouched"},
        {"", 0, 99, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reply));
        std::int32_t code = 99;
        char text[256] = "untouched";
        EXPECT_EQ(rt::Scan(c.reply, "%i[b4],%s[t10]", &code, text), c.filled);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(std::string(text), c.text);
    }
}

// The identification reply read with "%s[t10]": the whole line, over the bytes given.
TEST(RuntimeScan, TextUpToTheLineFeedReadsOnlyTheBytesReceived) {
    const std::string_view buffer("QV4200,SN123,1.0\rXXXXXXXX", 25);
    char revision[64];
    // Only the 17 bytes received count, whatever lies behind them in the buffer.
    ASSERT_EQ(rt::Scan(buffer.substr(0, 17), "%s[t10]", revision), 1);
    EXPECT_EQ(std::string(revision), "QV4200,SN123,1.0\r");

    char untouched[8] = "keep";
    EXPECT_EQ(rt::Scan(std::string_view(), "%s[t10]", untouched), 0);
    EXPECT_EQ(std::string(untouched), "keep");

    // Zero bytes inside the reply are copied like any other; the line feed ends it.
    const std::string_view withZero("A\0B\nC", 5);
    std::array<char, 8> text;
    text.fill('#');
    ASSERT_EQ(rt::Scan(withZero, "%s[t10]", std::span<char>(text)), 1);
    EXPECT_EQ(std::string_view(text.data(), 4), std::string_view("A\0B\0", 4));
    EXPECT_EQ(text[4], '#');
}

// A text longer than its target is cut to the capacity less its zero byte, counts as
// filled, and nothing beyond the capacity changes.
TEST(RuntimeScan, TextLongerThanItsTargetIsCutWithinTheCapacity) {
    struct Case {
        std::size_t capacity;
        std::string_view want;
    };
    for (const Case c : {Case{1, ""}, Case{4, "abc"}, Case{10, "abcdefghi"}, Case{11, "abcdefghij"},
                         Case{16, "abcdefghij"}}) {
        SCOPED_TRACE(c.capacity);
        std::array<char, 20> text;
        text.fill('#');
        std::int32_t after = -1;
        ASSERT_EQ(rt::Scan("abcdefghij\n7", "%s[t10]%i", std::span<char>(text.data(), c.capacity),
                           &after),
                  2);
        EXPECT_EQ(std::string(text.data()), c.want);
        EXPECT_EQ(after, 7);  // the rest of the long text was still consumed
        for (std::size_t i = c.capacity; i < text.size(); ++i) EXPECT_EQ(text[i], '#') << i;
    }
}

// The measurement reply "%s>%f": one double, read no further than the bytes received.
TEST(RuntimeScan, RealsReadOverAViewWithoutTerminator) {
    struct Case {
        std::string_view reply;
        int filled;
        double value;
    };
    const std::vector<Case> cases = {
        {"1.25E-03\r", 1, 1.25e-3},
        {"+9.9E37\r\n", 1, 9.9e37},
        {" -4.5e+1", 1, -45.0},
        {"2", 1, 2.0},
        {".5", 1, 0.5},
        {"7.", 1, 7.0},
        {"5E", 1, 5.0},
        {"5E+", 1, 5.0},
        {"3e2x", 1, 300.0},
        {"", 0, 0},
        {"\r", 0, 0},
        {"E5", 0, 0},
        {".", 0, 0},
        {"-.", 0, 0},
        {"nan", 0, 0},
        {"inf", 0, 0},
        {"1e999", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reply));
        // The reply sits in a buffer followed by digits that were not received.
        std::string buffer(c.reply);
        buffer += "123456";
        double value = -7;
        EXPECT_EQ(rt::Scan(std::string_view(buffer.data(), c.reply.size()), "%s>%f", &value),
                  c.filled);
        EXPECT_EQ(value, c.filled == 1 ? c.value : -7);
    }
}

// "%s[i2]>": scanning starts at byte 2 of the source.
TEST(RuntimeScan, SourceIndexSkipsTheLeadingBytes) {
    std::int32_t value = 0;
    EXPECT_EQ(rt::Scan("#41234", "%s[i2]>%i[b4]", &value), 1);
    EXPECT_EQ(value, 1234);
    EXPECT_EQ(rt::Scan("12", "%s[i2]>%i[b4]", &value), 0);
    EXPECT_EQ(rt::Scan("1", "%s[i2]>%i[b4]", &value), 0);
    EXPECT_EQ(value, 1234);
    std::int32_t a = 0;
    std::int32_t b = 0;
    EXPECT_EQ(rt::Scan("12,34", "%s>%i,%i", &a, &b), 2);
    EXPECT_EQ(a * 100 + b, 1234);
}

// Targets are checked against the template before any byte is read: the call fails the
// same way whatever the reply.
TEST(RuntimeScan, TemplatesThatDoNotMatchTheirTargetsAreUnusable) {
    std::int8_t i8 = 0;
    std::uint8_t u8 = 0;
    std::int16_t i16 = 0;
    std::int32_t i32 = 0;
    double real = 0;
    char text[8];
    std::span<char> empty;
    for (std::string_view reply : {std::string_view("12\n"), std::string_view()}) {
        SCOPED_TRACE(std::string(reply));
        const std::vector<int> results = {
            rt::Scan(reply, "%i[b1]", &i16),  // 2-byte target for 1 byte
            rt::Scan(reply, "%i[b2]", &i32),
            rt::Scan(reply, "%i", &i16),  // "%i" is 4 bytes
            rt::Scan(reply, "%i[b4]", &u8),
            rt::Scan(reply, "%i", &real),  // other kinds
            rt::Scan(reply, "%i", text),
            rt::Scan(reply, "%f", &i32),
            rt::Scan(reply, "%f", text),
            rt::Scan(reply, "%s[t10]", &i8),
            rt::Scan(reply, "%s[t10]", empty),  // no room for the zero byte
            rt::Scan(reply, "%s", text),        // a text target needs its terminator
            rt::Scan(reply, "%s[t-]", text),
            rt::Scan(reply, "%x", &i32),  // no such scan conversion
            rt::Scan(reply, "%d", &i32),
            rt::Scan(reply, "%i[b2", &i16),
            rt::Scan(reply, "%i[b2]"),              // a target missing
            rt::Scan(reply, "%i[b2]", &i16, &i16),  // a target too many
            rt::Scan(reply, "%i,%i", &i32),
            rt::Scan(reply, "%i[b1]", static_cast<std::uint8_t*>(nullptr)),
            rt::Scan(reply, "%f", static_cast<double*>(nullptr)),
            rt::Scan(reply, "%i>%i", &i32),  // the source is a text
            rt::Scan(reply, "%s[t10]>%i", &i32),
        };
        for (std::size_t i = 0; i < results.size(); ++i) EXPECT_LT(results[i], 0) << i;
    }
    EXPECT_EQ(i8 + u8 + i16 + i32, 0);
    EXPECT_EQ(real, 0);
}

TEST(RuntimeScan, LiteralsMatchExactly) {
    std::int32_t a = 0;
    std::int32_t b = 0;
    EXPECT_EQ(rt::Scan("X=1;Y=2", "X=%i;Y=%i", &a, &b), 2);
    EXPECT_EQ(a * 10 + b, 12);
    EXPECT_EQ(rt::Scan("x=1;Y=2", "X=%i;Y=%i", &a, &b), 0);
    EXPECT_EQ(rt::Scan("X=3; Y=4", "X=%i;Y=%i", &a, &b), 1);
    EXPECT_EQ(a * 10 + b, 32);
    EXPECT_EQ(rt::Scan("X", "X=%i", &a), 0);  // the source ends inside the literal
}

}  // namespace
