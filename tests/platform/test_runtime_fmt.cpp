// Fmt: the exact bytes each conversion writes, the real-number form the instrument
// receives, and the calls that must fail without writing past the target.
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "runtime.h"

namespace {

// Formats into a 512-byte command buffer and returns the text, or "<fail>".
struct Formatted {
    int result;
    std::string text;
};

template <typename... Args>
Formatted format(std::string_view templ, const Args&... args) {
    std::array<char, 512> buffer;
    buffer.fill('#');
    const int n = rt::Fmt(std::span<char>(buffer), templ, args...);
    if (n < 0) return {n, std::string(buffer.data(), 1)};
    EXPECT_EQ(buffer[static_cast<std::size_t>(n)], '\0') << "text not terminated";
    return {n, std::string(buffer.data(), static_cast<std::size_t>(n))};
}

TEST(RuntimeFmt, CommandTemplatesWriteTheirExactBytes) {
    const std::int16_t channel = 2;
    const std::uint16_t on = 1;
    struct Case {
        Formatted got;
        std::string_view want;
    };
    const std::vector<Case> cases = {
        {format("AUTOS:EXE\r"), "AUTOS:EXE\r"},
        {format("%s<No Error"), "No Error"},
        {format("%s<%s", "Rev 1.0, 04/2005,CVI 6.0"), "Rev 1.0, 04/2005,CVI 6.0"},
        {format("VOLT%i[b2]:RANG:PTP %s\r", channel, "400E-3"), "VOLT2:RANG:PTP 400E-3\r"},
        {format("DISP:TRAC:STAT%i[b2] %i[b2]\r", channel, on), "DISP:TRAC:STAT2 1\r"},
        {format("INIT:CONT:NAME PUL,%i[b1]\r", std::int8_t{0}), "INIT:CONT:NAME PUL,0\r"},
        {format("TRIG:HYST %i\r", std::int16_t{3}), "TRIG:HYST 3\r"},
        {format("RANG%i:AUTO %i[b2]\r", 4, std::int16_t{0}), "RANG4:AUTO 0\r"},
        {format("%i[b4]", std::int32_t{1234}), "1234"},
        {format("%i[b4]", std::int32_t{-2147483647 - 1}), "-2147483648"},
        {format("%i[b1]", std::int8_t{-128}), "-128"},
        {format("%i[b2]", std::uint16_t{65535}), "65535"},
        {format("MMEM:DATA \"%s\", #%i[b2]%i[b4]", "LOGO.BMP", std::int16_t{4}, std::int32_t{1234}),
         "MMEM:DATA \"LOGO.BMP\", #41234"},
        {format("MMEM:DATA \"%s\",", "A.TRC"), "MMEM:DATA \"A.TRC\","},
        {format("%s<Unknown Error 0x%x[uw8p0]", 7), "Unknown Error 0x00000007"},
        {format("%s<Unknown Error 0x%x[uw8p0]", std::int32_t(0xBFFC0803U)),
         "Unknown Error 0xBFFC0803"},
        {format("%x[uw8p0]", -1), "FFFFFFFF"},
        {format("%x[uw8p0]", std::uint32_t{0xABCDEF}), "00ABCDEF"},
        {format("%x[w4]", 0x1F), "  1F"},
        {format("%x", 255), "FF"},
        {format("%x[b1]", std::int8_t{-1}), "FF"},
        {format("%s%s%s", "a", "", "c"), "ac"},
        {format(""), ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].got.text, cases[i].want);
        EXPECT_EQ(cases[i].got.result, static_cast<int>(cases[i].want.size()));
    }
}

// A real reaches the instrument as the caller's double: the shortest text that reads
// back as the same value, in a form an SCPI <NRf> parser takes.
TEST(RuntimeFmt, RealsAreTheShortestTextThatReadsBackAsTheSameDouble) {
    struct Case {
        double value;
        std::string_view want;
    };
    const std::vector<Case> cases = {
        {4e-8, "4e-08"},
        {2e-8, "2e-08"},
        {0.08, "0.08"},
        {5e-6, "5e-06"},
        {2.5, "2.5"},
        {800.0, "800"},
        {-6400.0, "-6400"},
        {0.0, "0"},
        {1e-9 * 25, "2.5000000000000002e-08"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-0.4, "-0.4"},
        {1e300, "1e+300"},
        {123456789.0, "123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        const Formatted got = format("TRIG:HOLD %f\r", c.value);
        EXPECT_EQ(got.text, "TRIG:HOLD " + std::string(c.want) + "\r");
        // Whatever the digits, they read back as exactly the caller's value.
        const std::string digits = got.text.substr(10, got.text.size() - 11);
        double back = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), back);
        EXPECT_EQ(back, c.value);
    }
}

TEST(RuntimeFmt, NonFiniteRealsFail) {
    for (double v :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        const Formatted got = format("TRIG:HOLD %f\r", v);
        EXPECT_LT(got.result, 0);
        EXPECT_EQ(got.text, std::string(1, '\0'));
    }
}

// "%s[t-w*q]": the count argument, then the bytes, zeros and carriage returns included;
// NumFmtdBytes() tells the whole length, which the text length cannot.
TEST(RuntimeFmt, RawBytesAreCopiedWhateverTheirValues) {
    const std::array<unsigned char, 10> setup = {'#', '4',  '0',  '0',  '0',
                                                 '4', 0x00, 0x0D, 0xFF, 0x00};
    std::array<char, 2000> command{};
    const int n = rt::Fmt(std::span<char>(command), "%s<SYST:SET %s[t-w*q]\r", 10, setup.data());
    ASSERT_EQ(n, 9 + 10 + 1);
    EXPECT_EQ(rt::NumFmtdBytes(), 20);
    EXPECT_EQ(std::memcmp(command.data(), "SYST:SET ", 9), 0);
    EXPECT_EQ(std::memcmp(command.data() + 9, setup.data(), 10), 0);
    EXPECT_EQ(command[19], '\r');
    EXPECT_EQ(command[20], '\0');
    EXPECT_EQ(rt::StringLength(command.data()), 15);  // stops at the first data zero

    // A count of zero copies nothing; the count must not be negative.
    EXPECT_EQ(rt::Fmt(std::span<char>(command), "A%s[t-w*q]B", 0, setup.data()), 2);
    EXPECT_EQ(std::string_view(command.data(), 3), std::string_view("AB\0", 3));
    EXPECT_LT(rt::Fmt(std::span<char>(command), "A%s[t-w*q]B", -1, setup.data()), 0);
}

TEST(RuntimeFmt, NumFmtdBytesFollowsTheLastCall) {
    char buffer[64];
    ASSERT_EQ(rt::Fmt(buffer, "%s<*RST\r"), 5);
    EXPECT_EQ(rt::NumFmtdBytes(), 5);
    ASSERT_LT(rt::Fmt(buffer, "%i", 1.5), 0);
    EXPECT_EQ(rt::NumFmtdBytes(), 0);
}

// A text that does not fit fails whole: a command cut short would be another command.
// Nothing is written past the target, and it is left holding the empty text.
TEST(RuntimeFmt, TextThatDoesNotFitFailsWithinTheTarget) {
    struct Case {
        std::size_t capacity;
        bool fits;
    };
    // "AUTOS:EXE\r" is 10 bytes and needs 11 with its zero.
    for (const Case c : {Case{11, true}, Case{10, false}, Case{1, false}}) {
        SCOPED_TRACE(c.capacity);
        std::array<char, 16> buffer;
        buffer.fill('#');
        const int n = rt::Fmt(std::span<char>(buffer.data(), c.capacity), "AUTOS:EXE\r");
        if (c.fits) {
            EXPECT_EQ(n, 10);
            EXPECT_EQ(std::string(buffer.data()), "AUTOS:EXE\r");
        } else {
            EXPECT_LT(n, 0);
            EXPECT_EQ(buffer[0], '\0');
        }
        for (std::size_t i = c.capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << i;
    }
    EXPECT_LT(rt::Fmt(std::span<char>(), "A"), 0);

    std::array<char, 8> small;
    small.fill('#');
    const std::array<unsigned char, 8> raw{};
    EXPECT_LT(rt::Fmt(std::span<char>(small.data(), 4), "%s[t-w*q]", 4, raw.data()), 0);
    EXPECT_EQ(small[4], '#');
}

// The arguments are checked against the conversions: another kind, a missing or an
// extra argument, a value the width cannot hold, or an unknown conversion fails.
TEST(RuntimeFmt, ArgumentsThatDoNotMatchTheirConversionFail) {
    const char* text = "x";
    const std::vector<Formatted> cases = {
        format("%i", 1.0),   // real for an integer
        format("%i", text),  // text for an integer
        format("%f", 1),     // integer for a real
        format("%f", text),  // text for a real
        format("%s", 5),     // integer for a text
        format("%s", 2.0),   // real for a text
        format("%s", static_cast<const char*>(nullptr)),
        format("%x[uw8p0]", 1.0),                  // real for hexadecimal
        format("%s[t-w*q]", text, 1),              // data before its count
        format("%s[t-w*q]", 1),                    // count without its data
        format("%i[b2] %i[b2]", std::int16_t{1}),  // one argument missing
        format("%i", 1, 2),                        // one argument too many
        format("AUTOS:EXE\r", 1),                  // arguments for no conversion
        format("%i[b1]", 256),                     // needs more than 1 byte
        format("%i[b1]", -129),
        format("%i[b2]", 65536),
        format("%i[b4]", std::int64_t{1} << 32),
        format("%i", std::uint64_t{1} << 40),
        format("%x[uw8p0]", std::int64_t{1} << 32),
        format("%d", 1),  // unknown conversions
        format("%c", 'a'),
        format("%", 1),
        format("%i[b3]", 1),  // unknown or repeated modifiers
        format("%i[b8]", 1),
        format("%i[u]", 1),
        format("%i[b2b2]", std::int16_t{1}),
        format("%i[b2", std::int16_t{1}),
        format("%f[p2]", 1.0),
        format("%s[t10]", text),
        format("%s[w*]", 1, text),
        format("%x[w*]", 1, 2),
        format("%f<%s", "1.5"),  // a real target is not a text
        format("%s[t10]<%s", text),
        format("%i<%i", 1),
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(cases[i].result, 0);
        EXPECT_EQ(cases[i].text, std::string(1, '\0'));
    }
}

// Narrower integers are taken as C promotes them, and a wider one when its value fits:
// the text is always the caller's value.
TEST(RuntimeFmt, IntegersOfAnyWidthWriteTheirValueWhenItFits) {
    EXPECT_EQ(format("%i", std::int8_t{-5}).text, "-5");
    EXPECT_EQ(format("%i", std::uint16_t{40000}).text, "40000");
    EXPECT_EQ(format("%i[b1]", 255).text, "255");
    EXPECT_EQ(format("%i[b1]", std::int16_t{1}).text, "1");
    EXPECT_EQ(format("%i[b4]", 10034L).text, "10034");
    EXPECT_EQ(format("%i", true).text, "1");
}

TEST(RuntimeFmt, TextConvertsToRealThroughFmt) {
    struct Case {
        const char* text;
        double want;
    };
    const std::vector<Case> cases = {
        {"1E-9", 1e-9}, {"25E-9", 25e-9},     {"2.5E-6", 2.5e-6}, {"500E-3", 500e-3}, {"1", 1.0},
        {"200", 200.0}, {" -4.5e+1 ", -45.0}, {"+.5", 0.5},       {"7.", 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double value = -1;
        EXPECT_GT(rt::Fmt(&value, "%f<%s", c.text), 0);
        EXPECT_EQ(value, c.want);
    }
    for (const char* bad : {"", " ", "E-9", "abc", "1E-9s", "1 2", ".", "-", "1e999"}) {
        SCOPED_TRACE(bad);
        double value = -1;
        EXPECT_LT(rt::Fmt(&value, "%f<%s", bad), 0);
        EXPECT_EQ(value, -1);  // untouched
    }
    double value = -1;
    EXPECT_LT(rt::Fmt(&value, "%f<%s", 1.5), 0);
    EXPECT_LT(rt::Fmt(&value, "%s<%s", "1.5"), 0);
    EXPECT_LT(rt::Fmt(&value, "%f<%s", "1.5", "2"), 0);
    EXPECT_LT(rt::Fmt(static_cast<double*>(nullptr), "%f<%s", "1.5"), 0);
    EXPECT_EQ(value, -1);
}

TEST(RuntimeFmt, UnsignedCharTargetsAreTextBuffers) {
    unsigned char buffer[32];
    ASSERT_EQ(rt::Fmt(buffer, "MMEM:DATA \"%s\",", "A.CFG"), 18);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer)), "MMEM:DATA \"A.CFG\",");
}

}  // namespace
