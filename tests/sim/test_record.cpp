// The two record layouts and trace files, read back by a decoder of our own that
// follows the record format (record_reader.h), not the simulator's parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input_signal.h"
#include "record.h"
#include "record_reader.h"
#include "waveform_synthesis.h"

namespace qvsim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace recordreader;

// Builds '#', the number of length digits, the length and then the content: 10034 bytes give
// "#510034". The digit count has to be a single digit, so this form holds for lengths of up to
// nine digits.
Bytes withBlockHeader(const Bytes& content) {
    const std::string length = std::to_string(content.size());
    const std::string head = "#" + std::to_string(length.size()) + length;
    Bytes out(head.begin(), head.end());
    out.reserve(head.size() + content.size());
    std::copy(content.begin(), content.end(), std::back_inserter(out));
    return out;
}

const Signal sine1k{Waveshape::Sine, 1000, 1, 0, 0, 1};

// The defaults are 1 V per division and 1 ms per division, with the trigger at time 0, where the
// sine crosses zero upwards. The ten divisions of the screen then show ten periods.
Trace sineTrace(int rangeRow = 8, double offset = 0.0, int timebase = 18) {
    return captureTrace(sine1k, 1, ChannelSetup{rangeRow, offset, 1, Coupling::Dc},
                        TimebaseSetup{timebase, 0.0}, 0.0);
}

TEST(RecordTables, RangesAreAnEighthOfTheirKeywordAndMatchTheCodes) {
    for (std::size_t row = 0; row < rangeRows.size(); ++row) {
        // "20mV" -> 0.02, "1.6kV" -> 1600.
        const std::string keyword(rangeRows[row].keyword);
        char* end = nullptr;
        double volts = std::strtod(keyword.c_str(), &end);
        // strtod stops at the prefix or at the 'V' itself. In the latter case neither line applies
        // and the number is already in volts.
        if (*end == 'm') volts *= 1e-3;
        if (*end == 'k') volts *= 1e3;
        EXPECT_DOUBLE_EQ(rangeRows[row].voltsPerDivision, volts / 8) << keyword;
        const auto code = sensitivityCode(static_cast<int>(row));
        // Rows 16 and 17, the 4 kV and 8 kV ranges, have no sensitivity code. For the other rows
        // the code must lead back to the same volts per division.
        if (row < 16) {
            ASSERT_TRUE(code.has_value()) << keyword;
            EXPECT_DOUBLE_EQ(voltsPerDivision.at(*code), rangeRows[row].voltsPerDivision)
                << keyword;
        } else {
            EXPECT_FALSE(code.has_value()) << keyword;
        }
    }
    EXPECT_FALSE(sensitivityCode(-1).has_value());
    EXPECT_FALSE(sensitivityCode(18).has_value());
    for (std::size_t row = 0; row < timebaseRows.size(); ++row) {
        // A timebase row is its own code in the record, so both tables must agree index by index,
        // and so must the number that the keyword spells.
        EXPECT_DOUBLE_EQ(timebaseRows[row].secondsPerDivision, secondsPerDivision[row]);
        EXPECT_DOUBLE_EQ(std::strtod(std::string(timebaseRows[row].keyword).c_str(), nullptr),
                         secondsPerDivision[row]);
    }
}

TEST(RecordTables, KeywordLookup) {
    // Range and timebase keywords are found in either letter case. A value between two rows, such
    // as 3 V or 2 us, is not moved to a neighbour but gives no row at all.
    EXPECT_EQ(findRangeRow("8V"), 8);
    EXPECT_EQ(findRangeRow("8v"), 8);
    EXPECT_EQ(findRangeRow("1.6KV"), 15);
    EXPECT_EQ(findRangeRow("20mV"), 0);
    EXPECT_EQ(findRangeRow("3V"), std::nullopt);
    EXPECT_EQ(findRangeRow(""), std::nullopt);
    EXPECT_EQ(findTimebaseRow("2.5E-6"), 10);
    EXPECT_EQ(findTimebaseRow("2.5e-6"), 10);
    EXPECT_EQ(findTimebaseRow("200"), 34);
    EXPECT_EQ(findTimebaseRow("2E-6"), std::nullopt);
    EXPECT_EQ(timebaseRowForSeconds(5e-6), 11);
    EXPECT_EQ(timebaseRowForSeconds(25e-9), 4);
    EXPECT_EQ(timebaseRowForSeconds(2e-6), std::nullopt);
}

// 0 V, +1 and -1 division on the 1 V range, as the record format's worked example has
// them, and the 10041 bytes of the fixed-header record.
TEST(FixedRecord, LayoutAndExactSampleBytes) {
    Trace t;
    t.channel = 3;
    t.vertical = ChannelSetup{8, 0.0, 10, Coupling::Ac};
    t.horizontal = TimebaseSetup{18, -5e-3};
    // The other samples stay at 0 V, so the bytes checked at the end depend only on the two counts
    // set below.
    t.counts.fill(zeroLevel);
    t.counts[1] = voltsToCount(1.0, t.voltsPerCount(), 0.0);
    t.counts[2] = voltsToCount(-1.0, t.voltsPerCount(), 0.0);
    const Bytes r = encodeRecord(t, RecordLayout::FixedHeader);
    // 7 bytes of block header, 34 of fixed fields and 2500 samples of 4 bytes each make 10041.
    ASSERT_EQ(r.size(), 10041u);
    EXPECT_EQ(std::string(r.begin(), r.begin() + 7), "#510034");
    EXPECT_EQ(r[7], 3);                                                     // channel
    EXPECT_EQ(r[8], 0);                                                     // AC
    EXPECT_EQ(r[9], 8);                                                     // range row
    EXPECT_EQ(r[10], 18);                                                   // timebase code: 1 ms
    EXPECT_EQ(Bytes(r.begin() + 11, r.begin() + 13), (Bytes{0x00, 0x0A}));  // probe 10
    EXPECT_EQ(bigEndian(r, 13), 0);                                         // centre line
    // The offset is stored in samples: -5 ms at 1 ms per division is -5 divisions, and 250 samples
    // per division make -1250.
    EXPECT_EQ(bigEndian(r, 17), -1250);                                     // -5 div
    EXPECT_EQ(bigEndian(r, 21), 2500);
    EXPECT_EQ(r[30], 8);  // sensitivity code: 1 V
    for (std::size_t i : {25u, 26u, 27u, 28u, 29u, 31u, 35u, 40u}) EXPECT_EQ(r[i], 0) << i;
    // One division is 32768 counts and 0 V is 393216, hex 60000. +1 V is then 68000 and -1 V is
    // 58000, each written as four bytes with the highest first.
    EXPECT_EQ(Bytes(r.begin() + 41, r.begin() + 53),
              (Bytes{0x00, 0x06, 0x00, 0x00, 0x00, 0x06, 0x80, 0x00, 0x00, 0x05, 0x80, 0x00}));
}

TEST(FixedRecord, TraceAnswerEndsWithAFiveByteChecksumTrailer) {
    const Trace t = sineTrace();
    const Bytes answer = traceAnswer(t);
    // The record of 10041 bytes is followed by four hexadecimal digits and a carriage return.
    ASSERT_EQ(answer.size(), 10046u);
    // A serial reader takes p + L + n + 7 bytes with its '#' at p = 0: exactly the answer.
    EXPECT_EQ(0u + 10034u + 5u + 7u, answer.size());
    unsigned sum = 0;
    // The sum starts after "#510034" and covers the 10034 content bytes, leaving out the block
    // header.
    for (std::size_t i = 7; i < 10041; ++i) sum += answer[i];
    char expected[8];
    // Masking to 16 bits keeps the text at exactly four digits. The plain sum can reach 10034 *
    // 255 = 2558670, which would need six.
    std::snprintf(expected, sizeof expected, "%04X\r", sum & 0xFFFF);
    EXPECT_EQ(std::string(answer.end() - 5, answer.end()), expected);
    EXPECT_EQ(Bytes(answer.begin(), answer.end() - 5), encodeRecord(t, RecordLayout::FixedHeader));
}

TEST(TextRecord, FieldsLieInTheWindowsAReaderSearches) {
    Trace t = sineTrace(8, 0.5, 11);
    // Set after the capture, so the counts do not change and only the DELay field shows it.
    t.horizontal.horizontalOffset = -25e-6;
    const Bytes r = encodeRecord(t, RecordLayout::TextHeader);
    ASSERT_EQ(r.size(), textRecordSize);
    EXPECT_EQ(r.size(), 180u + 7 + 10000);
    // The answer's first '#' is the block's, which a serial reader looks for.
    EXPECT_EQ(std::find(r.begin(), r.end(), '#') - r.begin(), 180);
    EXPECT_EQ(std::string(r.begin() + 180, r.begin() + 187), "#510000");
    // The marker of the fixed layout must not turn up near the start, or the two kinds of record
    // could be confused.
    EXPECT_FALSE(find(r, "#510034", 0, 19).has_value());
    // Both scales carry the same word, so a reader tells them apart by position alone: the time
    // scale follows "TIME:" at 0 and the voltage scale follows "VOLT:" at 120.
    EXPECT_EQ(find(r, "SCALe", 0, 79), 5u);
    EXPECT_EQ(find(r, "SCALe", 100, 299), 125u);
    // The window has to hold the number as well as the word: 5 bytes for "SIZE " and 4 for "2500".
    EXPECT_LE(*find(r, "SIZE", 0, 89) + 5 + 4, 90u);
    std::string expected =
        "TIME:SCALe 2.0000000000000000E-08;SIZE 2500;ZERO:OFFSet 376832.0;SOURce INT1;"
        "COUPling DC;"
        "PROBe 1;RANGe 8V;";
    // Blanks fill the first part up to 120 and the second up to 180, so fields of varying length
    // never move what comes after them.
    expected.resize(120, ' ');
    expected += "VOLT:SCALe 3.0517578125000000E-05;DELay -2.500000000E-05;";
    expected.resize(180, ' ');
    EXPECT_EQ(std::string(r.begin(), r.begin() + 180), expected);

    const auto d = decode(r);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->points, 2500);
    EXPECT_DOUBLE_EQ(d->sampleInterval, 2e-8);
    EXPECT_DOUBLE_EQ(d->zero, 376832.0);  // 393216 less the 0.5 V offset in counts
    // In memory 0 V is at zeroLevel whatever the offset, while the record counts from the centre
    // line. At 0.5 V offset each stored sample is therefore 16384 lower, and so is the zero field,
    // so the difference of the two still gives the same volts.
    EXPECT_EQ(bigEndian(r, 187), t.counts[0] - 16384);
    for (std::size_t i = 0; i < 2500; ++i) EXPECT_DOUBLE_EQ(d->volts[i], t.volts(i)) << i;
}

// A trace file read back through "MMEM:DATA?" sits behind a 7-byte block header: the
// fields must still lie in their windows.
TEST(TextRecord, StillDecodesBehindAFileBlockHeader) {
    const Trace t = captureTrace(sine1k, 4, {16, 0.0, 100, Coupling::Dc}, {20, 0.0}, 0.0);
    const Bytes content = traceFileContent(t);
    ASSERT_EQ(content, encodeRecord(t, RecordLayout::TextHeader));
    const Bytes file = withBlockHeader(content);
    // The text layout is stored whole, with its inner block header, so the content is 180 + 7 +
    // 10000 = 10187 bytes.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 7), "#510187");
    const auto fromFile = decode(file);
    const auto fromAnswer = decode(traceAnswer(t));
    ASSERT_TRUE(fromFile.has_value());
    ASSERT_TRUE(fromAnswer.has_value());
    // The outer header of 7 bytes moves the samples from 187 to 194.
    EXPECT_EQ(fromFile->samplesAt, 194u);
    EXPECT_EQ(fromFile->volts, fromAnswer->volts);
    EXPECT_EQ(fromFile->volts, t.volts());
}

TEST(TextRecord, RangesWithoutACodeUseTheTextLayout) {
    for (int row : {16, 17}) {
        const Trace t = sineTrace(row);
        EXPECT_EQ(preferredLayout(t), RecordLayout::TextHeader);
        // Asking for the fixed layout gives the text one here, because that layout needs a
        // sensitivity code and these ranges have none.
        EXPECT_EQ(encodeRecord(t, RecordLayout::FixedHeader),
                  encodeRecord(t, RecordLayout::TextHeader));
        const Bytes answer = traceAnswer(t);
        EXPECT_EQ(answer.size(), 180u + 7 + 10000 + 5);
        // A serial reader takes p + L + n + 7 bytes: its '#' is at p = 180.
        EXPECT_EQ(180u + 10000 + 5 + 7, answer.size());
        EXPECT_EQ(answer.back(), '\r');
    }
    // Row 15 is the last range with a code, so the change of layout lies between it and row 16.
    EXPECT_EQ(preferredLayout(sineTrace(15)), RecordLayout::FixedHeader);
}

TEST(TraceFile, FixedContentIsTheRecordWithoutItsBlockHeader) {
    const Trace t = sineTrace(3, 0.0, 25);
    const Bytes content = traceFileContent(t);
    ASSERT_EQ(content.size(), 10034u);
    const Bytes record = encodeRecord(t, RecordLayout::FixedHeader);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), record.begin() + 7));
    const Bytes file = withBlockHeader(content);
    // Putting the block header back must rebuild the record byte for byte, which is why the
    // content may be stored without it.
    EXPECT_EQ(file, record);
    EXPECT_EQ(decode(file)->volts, t.volts());
}

TEST(TraceFile, ParsesWhatItStoresInBothLayouts) {
    // Channel, offset, probe, coupling and timebase all differ from the usual values of these
    // tests, so a field that is dropped or replaced by a default shows up.
    Trace fixed = captureTrace(sine1k, 2, {5, -0.05, 10, Coupling::Ac}, {14, 20e-6}, 1.0);
    Trace text = captureTrace(sine1k, 4, {17, 2000.0, 1000, Coupling::Ground}, {33, -500.0}, 1.0);
    for (const Trace& t : {fixed, text}) {
        // The parser must accept the bare content as well as the same bytes inside a block header.
        for (const Bytes& content : {traceFileContent(t), withBlockHeader(traceFileContent(t))}) {
            const auto back = parseTraceFile(content);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(back->channel, t.channel);
            EXPECT_EQ(back->vertical.rangeRow, t.vertical.rangeRow);
            EXPECT_EQ(back->vertical.coupling, t.vertical.coupling);
            EXPECT_EQ(back->vertical.probe, t.vertical.probe);
            // Both offsets may come back rounded, the vertical one within a count and the
            // horizontal one within a sample. The samples themselves must return exactly.
            EXPECT_NEAR(back->vertical.offset, t.vertical.offset, t.voltsPerCount());
            EXPECT_EQ(back->horizontal.row, t.horizontal.row);
            EXPECT_NEAR(back->horizontal.horizontalOffset, t.horizontal.horizontalOffset,
                        t.sampleInterval());
            EXPECT_EQ(back->counts, t.counts);
        }
    }
}

TEST(TraceFile, RefusesOtherContent) {
    const Bytes good = traceFileContent(sineTrace());
    auto corrupt = [&](std::size_t at, std::uint8_t value) {
        // The lambda changes a copy, so each case differs from the good content in a single byte.
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // Content positions are 7 less than record positions: 3 is the timebase code at record byte
    // 10, and 23 is the sensitivity code at 30. Byte 17 is the low byte of the sample count: 2500
    // is hex 09C4, and writing 1 there makes it 0901, or 2305.
    const Bytes cases[] = {
        {},
        Bytes(100, 'x'),
        Bytes(good.begin(), good.end() - 1),
        corrupt(3, 35),  // timebase code beyond the table
        corrupt(23, 9),  // sensitivity code not the range's
        corrupt(0, 0),   // no channel 0
        corrupt(17, 1),  // a sample count other than 2500
    };
    for (const Bytes& b : cases) EXPECT_FALSE(parseTraceFile(b).has_value()) << b.size();
    // The unchanged content still parses, so the refusals above come from the changes and not from
    // the base they share.
    EXPECT_TRUE(parseTraceFile(good).has_value());
}

}  // namespace
}  // namespace qvsim
