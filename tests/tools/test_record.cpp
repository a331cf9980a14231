// The record decoder of the acquisition model: what a record says beyond its volts, and
// the records it refuses rather than decode into something it is not.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "record.h"

namespace {

using qv4200::acquire::decodeRecord;
using qv4200::acquire::Record;

void putCount(std::vector<unsigned char>& bytes, std::size_t at, std::int32_t count) {
    const auto v = static_cast<std::uint32_t>(count);
    bytes[at] = static_cast<unsigned char>(v >> 24);
    bytes[at + 1] = static_cast<unsigned char>(v >> 16);
    bytes[at + 2] = static_cast<unsigned char>(v >> 8);
    bytes[at + 3] = static_cast<unsigned char>(v);
}

// A fixed-header record with its marker at `at`, codes and every count at `count`.
std::vector<unsigned char> fixedRecord(unsigned timebase, unsigned sensitivity,
                                       std::int32_t count = 393216, std::size_t at = 0) {
    std::vector<unsigned char> bytes(at + 41 + 4 * 2500, 0);
    const std::string marker = "#510034";
    std::copy(marker.begin(), marker.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    bytes[at + 10] = static_cast<unsigned char>(timebase);
    bytes[at + 30] = static_cast<unsigned char>(sensitivity);
    for (std::size_t i = 0; i < 2500; ++i) putCount(bytes, at + 41 + 4 * i, count);
    return bytes;
}

// A text-header record: `header` in front of the block "#510000" of 2500 samples, each
// `count`; its SIZE field says how many of them count.
std::vector<unsigned char> textRecord(const std::string& header, std::int32_t count) {
    std::vector<unsigned char> bytes(header.begin(), header.end());
    const std::string block = "#510000";
    bytes.insert(bytes.end(), block.begin(), block.end());
    const std::size_t start = bytes.size();
    bytes.resize(start + 4 * 2500);
    for (std::size_t i = 0; i < 2500; ++i) putCount(bytes, start + 4 * i, count);
    return bytes;
}

TEST(RecordDecoder, AFixedHeaderSaysItsTimebaseAndSensitivity) {
    // Code 18 is 1 ms per division, code 8 is 1 V per division.
    std::string why;
    const auto r = decodeRecord(fixedRecord(18, 8, 393216 + 32768), why);
    ASSERT_TRUE(r) << why;
    EXPECT_EQ(r->layout, Record::Layout::FixedHeader);
    EXPECT_DOUBLE_EQ(r->sampleInterval, 4e-6);
    EXPECT_DOUBLE_EQ(r->secondsPerDivision(), 1e-3);
    EXPECT_DOUBLE_EQ(r->voltsPerDivision(), 1.0);
    ASSERT_EQ(r->volts.size(), 2500u);
    EXPECT_DOUBLE_EQ(r->volts.front(), 1.0);
    EXPECT_FALSE(r->channel);  // a fixed header names no channel
    EXPECT_FALSE(r->clipped());
}

TEST(RecordDecoder, AFixedHeaderIsFoundAnywhereInItsWindow) {
    std::string why;
    const auto r = decodeRecord(fixedRecord(16, 7, 393216 - 32768, 13), why);
    ASSERT_TRUE(r) << why;
    EXPECT_DOUBLE_EQ(r->secondsPerDivision(), 200e-6);
    EXPECT_DOUBLE_EQ(r->volts.back(), -0.5);
    EXPECT_FALSE(decodeRecord(fixedRecord(16, 7, 0, 14), why));
}

TEST(RecordDecoder, ATextHeaderSaysWhereAndWhatItWas) {
    const std::string header =
        "time:scale 8.0E-07;size 100;zero:offset 393216.0;source INT3;coupling AC;probe 10;"
        "range 4V;volt:scale 1.52587890625E-05;delay -2.0E-4;";
    std::string why;
    const auto r = decodeRecord(textRecord(header, 393216 + 65536), why);
    ASSERT_TRUE(r) << why;
    EXPECT_EQ(r->layout, Record::Layout::TextHeader);
    EXPECT_DOUBLE_EQ(r->sampleInterval, 8e-7);
    EXPECT_DOUBLE_EQ(r->voltsPerDivision(), 0.5);
    EXPECT_EQ(r->channel, 3);
    EXPECT_EQ(r->probe, 10);
    EXPECT_EQ(r->coupling, "AC");
    EXPECT_EQ(r->rangeName, "4V");
    EXPECT_DOUBLE_EQ(r->delay, -2e-4);
    EXPECT_DOUBLE_EQ(r->offset, 0.0);
    ASSERT_EQ(r->volts.size(), 100u);
    EXPECT_DOUBLE_EQ(r->volts.front(), 1.0);
}

TEST(RecordDecoder, ASampleAtTwelveDivisionsFromTheCentreIsClipped) {
    // 0.5 V per division with the centre line at +1 V: the full scale is 1 V +- 6 V.
    const std::string header = "TIME:SCALe 4E-06;SIZE 10;ZERO:OFFSet 327680.0;VOLT:SCALe "
                               "1.52587890625E-05;";
    std::string why;
    const auto inside = decodeRecord(textRecord(header, 327680 + 13 * 32768), why);
    ASSERT_TRUE(inside) << why;
    EXPECT_DOUBLE_EQ(inside->offset, 1.0);
    EXPECT_FALSE(inside->clipped());
    const auto edge = decodeRecord(textRecord(header, 327680 + 14 * 32768), why);
    ASSERT_TRUE(edge) << why;
    EXPECT_TRUE(edge->clipped());
}

struct Refused {
    const char* name;
    std::vector<unsigned char> bytes;
    const char* why;
};

TEST(RecordDecoder, RefusesWhatCannotBeTheRecordItClaims) {
    const std::string good = "TIME:SCALe 4E-06;ZERO:OFFSet 393216;VOLT:SCALe 1E-05;";
    const std::vector<Refused> cases{
        {"empty", {}, "an empty record"},
        {"no marker", std::vector<unsigned char>(300, 'x'), "neither record marker"},
        {"timebase code past the table", fixedRecord(35, 8), "timebase code 35"},
        {"sensitivity code past the table", fixedRecord(18, 16), "sensitivity code 16"},
        {"negative size", textRecord("SIZE -5;" + good, 0), "SIZE -5"},
        {"size past the bytes", textRecord("SIZE 2501;" + good, 0), "room for 2500"},
        {"no scale", textRecord("SIZE 10;TIME:SCALe 4E-06;ZERO:OFFSet 0;", 0), "VOLT:SCALe"},
        {"zero interval", textRecord("SIZE 10;TIME:SCALe 0;ZERO:OFFSet 0;VOLT:SCALe 1E-05;", 0),
         "not positive"},
    };
    std::vector<unsigned char> cut = fixedRecord(18, 8);
    cut.resize(cut.size() - 1);
    std::string why;
    EXPECT_FALSE(decodeRecord(cut, why));
    EXPECT_NE(why.find("10040 bytes"), std::string::npos) << why;
    for (const Refused& c : cases) {
        why.clear();
        EXPECT_FALSE(decodeRecord(c.bytes, why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
}

}  // namespace
