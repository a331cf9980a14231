// Program messages: units, compound headers, parameters, blocks, syntax errors, and
// where a message ends in the byte stream.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "program_message.h"

namespace {

using qvsim::HeaderNode;
using qvsim::Parameter;
using qvsim::parseProgramMessage;

// The braces hold two iterators, which cannot become elements of a byte list, so the vector's
// range constructor runs and copies each character as one byte.
std::vector<std::uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// The resolved headers of a message, written back as "NODE<suffix>:NODE?".
std::vector<std::string> resolvedHeaders(std::string_view message) {
    // The byte vector is a temporary that ends with this statement, so the parsed units must own
    // their text for the loop below to read it.
    auto parsed = parseProgramMessage(bytes(message));
    // An ASSERT macro returns without a value and so cannot be used in a function that returns
    // one. A failed parse is reported here and the units parsed so far are still written out.
    EXPECT_FALSE(parsed.error) << message;
    // One path serves the whole message because resolve() carries the level from unit to unit.
    // After "DISP:TRAC:FORM" the level is DISP:TRAC, so "XY:XDEF" becomes DISP:TRAC:XY:XDEF and
    // moves the level to DISP:TRAC:XY for the "YDEF" that follows. A new path for each unit would
    // lose these prefixes.
    qvsim::HeaderPath path;
    std::vector<std::string> out;
    for (const auto& unit : parsed.units) {
        // The star is held in the common flag and not in the mnemonic, so it has to be put back by
        // hand.
        std::string text = unit.common ? "*" : "";
        bool first = true;
        for (const HeaderNode& n : path.resolve(unit)) {
            if (!first) text += ':';
            first = false;
            text += n.mnemonic;
            // The suffix is optional and appears only if it was sent: "SEQ1" keeps its 1, while a
            // plain "DISP" gets none.
            if (n.suffix) text += std::to_string(*n.suffix);
        }
        if (unit.query) text += '?';
        out.push_back(text);
    }
    return out;
}

struct CompoundCase {
    std::string_view message;
    std::vector<std::string> headers;
};

class CompoundHeaders : public testing::TestWithParam<CompoundCase> {};

TEST_P(CompoundHeaders, ContinueAtThePreviousCommandsLevel) {
    EXPECT_EQ(resolvedHeaders(GetParam().message), GetParam().headers);
}

// The level is the header without its last node. "FORM INT" therefore leaves it at the root, and
// "FORM:DINT" after it resolves to itself, not to FORM:FORM:DINT. A leading colon returns to the
// root from anywhere, and the blank after a semicolon does not belong to the next header.
INSTANTIATE_TEST_SUITE_P(
    Messages, CompoundHeaders,
    testing::Values(CompoundCase{"DISP:TRAC:FORM XY;XY:XDEF INT1;YDEF INT2",
                                 {"DISP:TRAC:FORM", "DISP:TRAC:XY:XDEF", "DISP:TRAC:XY:YDEF"}},
                    CompoundCase{"HCOP:DEV:LANG BMP; COL 1", {"HCOP:DEV:LANG", "HCOP:DEV:COL"}},
                    CompoundCase{"DISP:CURS:STAT OFF;PHASE:STAT OFF",
                                 {"DISP:CURS:STAT", "DISP:CURS:PHASE:STAT"}},
                    CompoundCase{"*CLS;:FORM INT;:FORM:DINT OFF", {"*CLS", "FORM", "FORM:DINT"}},
                    CompoundCase{"FORM INT;FORM:DINT 1", {"FORM", "FORM:DINT"}},
                    // A common command leaves the level where it was.
                    CompoundCase{"TRIG:SEQ1:SLOP POS;*ESR?;LEV 0.5",
                                 {"TRIG:SEQ1:SLOP", "*ESR?", "TRIG:SEQ1:LEV"}},
                    CompoundCase{":DISP:TRAC:STAT2?;STAT3?",
                                 {"DISP:TRAC:STAT2?", "DISP:TRAC:STAT3?"}},
                    // Empty units between separators are nothing.
                    CompoundCase{"*CLS;;*ESE 1;", {"*CLS", "*ESE"}}, CompoundCase{"", {}}));

TEST(ProgramMessage, ParametersKeepTheirKindAndContent) {
    // In "#15" the 1 says that one length digit follows and the 5 that five bytes do: a, carriage
    // return, semicolon, quote, b. None of these may end the message, split the unit or open a
    // string. The doubled quote in the first parameter stands for a single one.
    std::string message = "MMEM:DATA \"A\"\"B.BIN\",#15a\r;\"b, 'x' , -2.5E+3 ,ON";
    auto parsed = parseProgramMessage(bytes(message));
    ASSERT_FALSE(parsed.error);
    ASSERT_EQ(parsed.units.size(), 1u);
    const auto& p = parsed.units[0].parameters;
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[0].kind, Parameter::Kind::String);
    EXPECT_EQ(p[0].text, "A\"B.BIN");
    EXPECT_EQ(p[1].kind, Parameter::Kind::Block);
    EXPECT_EQ(p[1].block, bytes("a\r;\"b"));
    EXPECT_EQ(p[2].kind, Parameter::Kind::String);
    EXPECT_EQ(p[2].text, "x");
    EXPECT_EQ(p[3].kind, Parameter::Kind::Text);
    // A number stays text at this stage, with its sign and exponent as sent. Blanks around the
    // commas are dropped.
    EXPECT_EQ(p[3].text, "-2.5E+3");
    EXPECT_EQ(p[4].text, "ON");
}

TEST(ProgramMessage, BlockDataMayHoldEveryByteValue) {
    // Three length digits announce 256 bytes. Among the values 0 to 255 are the semicolon, both
    // quotes, '#', carriage return and line feed, all of which must come through as data.
    std::vector<std::uint8_t> message = bytes("SYST:SET #3256");
    for (int b = 0; b < 256; ++b) message.push_back(std::uint8_t(b));
    // This semicolon is the first byte after the block. The second unit is found only if the
    // parser skipped exactly 256 bytes.
    message.push_back(';');
    for (char c : std::string_view("*ESR?")) message.push_back(std::uint8_t(c));
    auto parsed = parseProgramMessage(message);
    ASSERT_FALSE(parsed.error);
    ASSERT_EQ(parsed.units.size(), 2u);
    const auto& block = parsed.units[0].parameters.at(0).block;
    ASSERT_EQ(block.size(), 256u);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(block[std::size_t(b)], b);
    EXPECT_TRUE(parsed.units[1].common);
}

TEST(ProgramMessage, NumericSuffixesAndQueries) {
    auto parsed = parseProgramMessage(bytes("INP2:COUP DC;:DISP:TRAC:STAT12?;:TRIG:SEQ1:ATRIG 0"));
    ASSERT_FALSE(parsed.error);
    ASSERT_EQ(parsed.units.size(), 3u);
    EXPECT_EQ(parsed.units[0].nodes[0].mnemonic, "INP");
    EXPECT_EQ(parsed.units[0].nodes[0].suffix, 2);
    EXPECT_FALSE(parsed.units[0].nodes[1].suffix);
    EXPECT_TRUE(parsed.units[1].query);
    // Nodes hold what the unit itself wrote, before any level is applied. The leading colon adds
    // no node, so DISP, TRAC and STAT are 0, 1 and 2.
    EXPECT_EQ(parsed.units[1].nodes[2].mnemonic, "STAT");
    EXPECT_EQ(parsed.units[1].nodes[2].suffix, 12);
    EXPECT_EQ(parsed.units[2].nodes[1].suffix, 1);
}

struct SyntaxCase {
    std::string_view message;
    int code;
    std::size_t unitsBefore;  // the units parsed before the faulty one
};

class SyntaxErrors : public testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxErrors, StopTheMessageWithTheirCode) {
    auto parsed = parseProgramMessage(bytes(GetParam().message));
    ASSERT_TRUE(parsed.error) << GetParam().message;
    EXPECT_EQ(parsed.error->code, GetParam().code) << GetParam().message;
    // Units completed before the error are kept: "*CLS" stays in the result although the string
    // after it never closes.
    EXPECT_EQ(parsed.units.size(), GetParam().unitsBefore) << GetParam().message;
}

// The block cases each break one step of the header: "#4001" promises four length digits and has
// three, "#15abc" promises five bytes and has three, "#0" gives no length at all, and "#2x1" has a
// letter among its length digits. The last two rows show that a quoted string must be a whole
// parameter: nothing may follow its closing quote, and no quote may appear inside plain text.
INSTANTIATE_TEST_SUITE_P(
    Messages, SyntaxErrors,
    testing::Values(SyntaxCase{"*CLS;MMEM:DEL \"A.TRC", qvsim::errors::invalidStringData, 1},
                    SyntaxCase{"SYST:SET #4001", qvsim::errors::invalidBlockData, 0},
                    SyntaxCase{"SYST:SET #15abc", qvsim::errors::invalidBlockData, 0},
                    SyntaxCase{"SYST:SET #0abc", qvsim::errors::invalidBlockData, 0},
                    SyntaxCase{"SYST:SET #2x1abc", qvsim::errors::invalidBlockData, 0},
                    SyntaxCase{"TRAC?INT1", qvsim::errors::headerSeparatorError, 0},
                    SyntaxCase{"ARM:LEV 1,,2", qvsim::errors::missingParameter, 0},
                    SyntaxCase{":", qvsim::errors::syntaxError, 0},
                    SyntaxCase{"DISP::TRAC", qvsim::errors::syntaxError, 0},
                    SyntaxCase{"*", qvsim::errors::syntaxError, 0},
                    SyntaxCase{"HCOP:DEST \"A\"B", qvsim::errors::syntaxError, 0},
                    SyntaxCase{"ARM:LEV 1\"", qvsim::errors::syntaxError, 0}));

// "ARM:LEV " is no error: a header with a blank and nothing after it has no parameters.
TEST(ProgramMessage, TrailingBlankAfterHeaderIsNoParameter) {
    auto parsed = parseProgramMessage(bytes("ARM:LEV "));
    ASSERT_FALSE(parsed.error);
    EXPECT_TRUE(parsed.units.at(0).parameters.empty());
}

// Where each message of a byte stream ends: the indices of the terminating bytes.
std::vector<std::size_t> terminators(std::string_view stream) {
    // The framer sees the bytes one at a time and in order, and keeps its string and block state
    // between calls. It must start the next message by itself here, as nothing resets it:
    // "*IDN?\r*ESR?\n" ends at 5 and again at 11.
    qvsim::MessageFramer framer;
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < stream.size(); ++i)
        if (framer.terminates(std::uint8_t(stream[i]))) out.push_back(i);
    return out;
}

struct FramingCase {
    std::string_view stream;
    std::vector<std::size_t> ends;
};

class Framing : public testing::TestWithParam<FramingCase> {};

TEST_P(Framing, CarriageReturnEndsAMessageOutsideStringsAndBlocks) {
    EXPECT_EQ(terminators(GetParam().stream), GetParam().ends);
}

// Indices count from 0. In "SYST:SET #13a\rb\r" the '#' is at 9 and the three data bytes fill 12
// to 14, so the return at 13 is data and the one at 15 ends the message. In the "#210" case ten
// returns fill 13 to 22 and the eleventh, at 23, is the terminator. A quote of the other kind
// inside a string is an ordinary character and does not close it.
INSTANTIATE_TEST_SUITE_P(
    Streams, Framing,
    testing::Values(FramingCase{"\r", {0}}, FramingCase{"*IDN?\r*ESR?\n", {5, 11}},
                    FramingCase{"MMEM:DEL \"a\rb\"\r", {14}},
                    FramingCase{"MMEM:DEL 'a\"\r'\r", {14}},
                    FramingCase{"SYST:SET #13a\rb\r", {15}},
                    FramingCase{"SYST:SET #210\r\r\r\r\r\r\r\r\r\r\r", {23}},
                    FramingCase{"X #10\r", {5}},                   // an empty block
                    FramingCase{"X #A\r", {4}},                    // no block after all
                    FramingCase{"X #1\r\r", {4, 5}},               // a length digit is missing
                    FramingCase{"MMEM:DEL \"\"\"\r\"\r", {14}}));  // a doubled quote

struct NumberCase {
    std::string_view text;
    std::optional<double> value;
};

class Numbers : public testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, NrfFormsOnly) {
    // Two empty optionals compare equal, so this one line checks refusals as well as values. The
    // doubles must match exactly, without a tolerance.
    EXPECT_EQ(qvsim::args::parseNumber(GetParam().text), GetParam().value) << GetParam().text;
}

// The refused texts include forms that strtod would accept in whole or in part: "inf", "nan",
// "0x10" and "1.5V". "1e999" is well formed but too large for a double, and is refused rather than
// turned into infinity.
INSTANTIATE_TEST_SUITE_P(
    Texts, Numbers,
    testing::Values(NumberCase{"1", 1.0}, NumberCase{"-2.5", -2.5}, NumberCase{"4e-08", 4e-8},
                    NumberCase{"5E-6", 5e-6}, NumberCase{"+.5", 0.5}, NumberCase{"1.", 1.0},
                    NumberCase{"1E+3", 1000.0}, NumberCase{"-0.000123", -0.000123},
                    NumberCase{"", std::nullopt}, NumberCase{"+", std::nullopt},
                    NumberCase{".", std::nullopt}, NumberCase{"e5", std::nullopt},
                    NumberCase{"1e", std::nullopt}, NumberCase{"inf", std::nullopt},
                    NumberCase{"nan", std::nullopt}, NumberCase{"0x10", std::nullopt},
                    NumberCase{"1.5V", std::nullopt}, NumberCase{"--1", std::nullopt},
                    NumberCase{"1e999", std::nullopt}));

struct HeaderCase {
    std::string_view pattern;
    std::string_view header;  // parsed as a message
    bool matches;
    std::array<int, 4> suffixes;
};

class Headers : public testing::TestWithParam<HeaderCase> {};

TEST_P(Headers, ShortAndLongFormsSuffixesAndOptionalNodes) {
    const auto& c = GetParam();
    auto parsed = parseProgramMessage(bytes(c.header));
    ASSERT_EQ(parsed.units.size(), 1u);
    // Slots start at 1, the number an omitted suffix stands for, so a slot that the match does not
    // touch equals the expected 1.
    std::array<int, 4> suffixes{1, 1, 1, 1};
    EXPECT_EQ(
        qvsim::matchHeader(c.pattern, parsed.units[0].common, parsed.units[0].nodes, suffixes),
        c.matches)
        << c.pattern << " / " << c.header;
    // On a mismatch the suffixes carry no meaning, and the table leaves them as zeros, so they are
    // compared for matches only.
    if (c.matches) {
        EXPECT_EQ(suffixes, c.suffixes) << c.header;
    }
}

// Capitals in a pattern form the short name. A node must be exactly the short or the long name, in
// either letter case, so "TRIGG" and "SLO" both fail. Brackets mark a node that may be left out. A
// '#' takes a suffix into the next slot, and slots follow the '#' marks, not the nodes:
// "TRIG:SEQ3:DEL" puts 3 into slot 0. Without a '#', an extra suffix such as "TRAC2" is a
// mismatch, while the literal 1 of "SEQuence1" accepts SEQ and SEQ1 but not SEQ2.
INSTANTIATE_TEST_SUITE_P(
    Patterns, Headers,
    testing::Values(
        HeaderCase{"TRIGger[:SEQuence1]:SLOPe", "TRIG:SLOP POS", true, {1, 1, 1, 1}},
        HeaderCase{"TRIGger[:SEQuence1]:SLOPe", "TRIG:SEQ1:SLOP POS", true, {1, 1, 1, 1}},
        HeaderCase{"TRIGger[:SEQuence1]:SLOPe", "trigger:sequence:slope?", true, {1, 1, 1, 1}},
        HeaderCase{"TRIGger[:SEQuence1]:SLOPe", "TRIG:SEQ2:SLOP POS", false, {}},
        HeaderCase{"TRIGger[:SEQuence1]:SLOPe", "TRIGG:SLOP POS", false, {}},
        HeaderCase{"TRIGger[:SEQuence1]:SLOPe", "TRIG:SLO POS", false, {}},
        HeaderCase{"DISPlay:TRACe:STATe#", "DISP:TRAC:STAT3 1", true, {3, 1, 1, 1}},
        HeaderCase{"DISPlay:TRACe:STATe#", "DISPLAY:TRACE:STATE?", true, {1, 1, 1, 1}},
        HeaderCase{"DISPlay:TRACe:STATe#", "DISP:TRAC2:STAT 1", false, {}},
        HeaderCase{"VOLTage#:RANGe:OFFSet", "VOLT4:RANG:OFFS 0", true, {4, 1, 1, 1}},
        HeaderCase{"TRIGger:SEQuence#:DELay", "TRIG:SEQ3:DEL 1", true, {3, 1, 1, 1}},
        HeaderCase{"MEASure:PHASe", "MEAS:PHASE? INT1,INT2", true, {1, 1, 1, 1}},
        HeaderCase{"INPut#:COUPling", "INP:COUP:X DC", false, {}},
        HeaderCase{"AVERage[:STATe]", "AVER:TYPE NORM", false, {}},
        HeaderCase{"*IDN", "*idn?", true, {1, 1, 1, 1}}, HeaderCase{"*IDN", "IDN?", false, {}}));

}  // namespace

// A framer that would never end its message recovers: a block header announcing more
// than the capacity is refused at once (its terminator ends the message), and after
// quiet() a message stuck inside a string or a block ends at the next terminator. A
// quiet line between whole messages changes nothing.
struct RecoveryCase {
    const char* name;
    std::string_view before;  // fed, then the line goes quiet
    std::string_view after;
    std::vector<std::size_t> ends;  // terminator indices within `after`
    bool refused;                   // the framer refused the message's block header
};

TEST(Framing, RecoversFromAMessageThatCannotEnd) {
    // In the first row the return in the first part lies inside the open string and ends nothing.
    // After the quiet gap the return at 0 ends the stuck message, and "*IDN?" ends normally at 6.
    // "#15ab\r" is still two bytes short of its five when the line goes quiet. "#9999999999"
    // announces 999999999 bytes, far above the capacity, whereas "#41000" announces exactly the
    // 1000 allowed and is accepted.
    const RecoveryCase cases[] = {
        {"unbalanced quote", "SYST:LANG \"ENG\r", "\r*IDN?\r", {0, 6}, false},
        {"block cut short", "MMEM:DATA \"A\",#15ab\r", "\r*IDN?\r", {0, 6}, false},
        {"line feed ends it as well", "SYST:LANG 'ENG\r", "\n", {0}, false},
        {"a whole message before the gap", "*IDN?\r", "ARM:LEV 1\r", {9}, false},
        {"quiet inside a string, then its quote", "HCOP:DEST \"A", "B\"\r", {2}, false},
        {"header beyond the capacity", "MMEM:DATA \"A\",#9999999999", "\rX\r", {0, 2}, true},
        {"header at the capacity", "MMEM:DATA \"A\",#41000", "", {}, false},
    };
    for (const RecoveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        qvsim::MessageFramer framer(1000);
        for (char b : c.before) framer.terminates(std::uint8_t(b));
        // Read before quiet() and reset(), so that it shows what the fed bytes alone caused.
        EXPECT_EQ(framer.refused(), c.refused);
        framer.quiet();
        std::vector<std::size_t> ends;
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            if (framer.terminates(std::uint8_t(c.after[i]))) {
                ends.push_back(i);
                // Each end is followed by a reset, so later indices show that the framer is back
                // to normal and not still ending messages early.
                framer.reset();
            }
        }
        EXPECT_EQ(ends, c.ends);
    }
}
