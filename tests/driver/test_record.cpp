// The waveform record decoder: both record layouts, the windows in which markers and
// keywords count, and records that are cut short or hostile, which must be refused or
// bounded without a read past the bytes received or a write past the samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "dvQV4200_internal.h"
#include "waveform_records.h"

namespace {

using qvtest::fixedRecord;
using qvtest::place;
using qvtest::textRecord;
using qvtest::TextRecordLayout;
using qvtest::zeroLevel;

constexpr double untouched = -7777.0;
constexpr ViInt32 untouchedPoints = -77;

// The decoder's outputs, pre-set so that a test can tell what was written. The array
// is sized exactly, so that a write past `room` values is caught by the sanitizer.
struct Decoded {
    explicit Decoded(std::size_t room) : waveform(room + 1, untouched) {}
    std::vector<double> waveform;  // one sentinel behind the room
    ViInt32 points = untouchedPoints;
    double interval = untouched;
    ViStatus status = VI_SUCCESS;
};

Decoded decode(const std::string& record, std::size_t room = 2500) {
    Decoded out(room);
    const std::vector<ViByte> bytes(record.begin(), record.end());
    out.status = dvQV4200_makeDataReadable(std::span<const ViByte>(bytes), out.waveform.data(),
                                           &out.points, 12345, &out.interval);
    return out;
}

void expectUntouched(const Decoded& out) {
    EXPECT_EQ(out.status, DVQV4200_ERROR_FILE_CONTENT_INVALID);
    EXPECT_EQ(out.points, untouchedPoints);
    EXPECT_EQ(out.interval, untouched);
    EXPECT_EQ(out.waveform[0], untouched);
}

// Timebase code 18 (1 ms/div) and sensitivity code 8 (1 V/div): 4 us per sample and
// 1/32768 V per count around the zero level 393216.
TEST(RecordDecoder, FixedHeaderWorkedExample) {
    const std::vector<std::int32_t> counts = {zeroLevel, zeroLevel + 32768, zeroLevel - 32768, -1,
                                              std::numeric_limits<std::int32_t>::min()};
    const std::string record = fixedRecord(18, 8, counts);
    ASSERT_EQ(record.substr(41, 20),
              std::string("\x00\x06\x00\x00\x00\x06\x80\x00\x00\x05\x80\x00\xFF\xFF\xFF\xFF"
                          "\x80\x00\x00\x00",
                          20));
    const Decoded out = decode(record);
    ASSERT_EQ(out.status, VI_SUCCESS);
    EXPECT_EQ(out.points, 2500);
    EXPECT_DOUBLE_EQ(out.interval, 4e-6);
    EXPECT_EQ(out.waveform[0], 0.0);
    EXPECT_EQ(out.waveform[1], 1.0);
    EXPECT_EQ(out.waveform[2], -1.0);
    EXPECT_EQ(out.waveform[3], -12.000030517578125);
    EXPECT_EQ(out.waveform[4], -65548.0);  // the most negative count, not a large positive one
    EXPECT_EQ(out.waveform[2499], 0.0);
    EXPECT_EQ(out.waveform[2500], untouched);
}

TEST(RecordDecoder, FixedHeaderScalesComeFromBothTables) {
    struct Case {
        unsigned timebase;
        unsigned sensitivity;
        double interval;
        double voltsPerDivision;
    };
    const std::vector<Case> cases = {
        {0, 0, 1e-9 / 250, 0.0025},
        {9, 3, 1e-6 / 250, 0.02},
        {26, 12, 500e-3 / 250, 20},
        {34, 15, 200.0 / 250, 200},  // the last row of each table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timebase);
        const Decoded out = decode(fixedRecord(c.timebase, c.sensitivity, {zeroLevel + 65536}));
        ASSERT_EQ(out.status, VI_SUCCESS);
        EXPECT_DOUBLE_EQ(out.interval, c.interval);
        EXPECT_DOUBLE_EQ(out.waveform[0], 2 * c.voltsPerDivision);  // two divisions up
    }
}

// The marker may start anywhere in the first 14 bytes (it must lie within bytes 0 to
// 19); its codes and samples are found relative to its "#", not to the buffer.
TEST(RecordDecoder, FixedMarkerAnywhereInTheFirstTwentyBytes) {
    for (const std::size_t lead : {0u, 1u, 7u, 13u}) {
        SCOPED_TRACE(lead);
        std::string record = fixedRecord(18, 8, {zeroLevel + 32768}, lead);
        // Decoys where the codes would be if they were read from the buffer's start:
        // timebase 200 (no such row) and sensitivity 3 (0.02 V/div).
        const auto decoy = [&](std::size_t at, unsigned value) {
            const bool inMarker = at >= lead && at < lead + 7;
            if (lead > 0 && !inMarker && at != lead + 10 && at != lead + 30) {
                record[at] = static_cast<char>(value);
            }
        };
        decoy(10, 200);
        decoy(30, 3);
        const Decoded out = decode(record);
        ASSERT_EQ(out.status, VI_SUCCESS);
        EXPECT_EQ(out.points, 2500);
        EXPECT_DOUBLE_EQ(out.interval, 4e-6);
        EXPECT_EQ(out.waveform[0], 1.0);
    }
}

TEST(RecordDecoder, FixedMarkerPastItsWindowIsNoFixedRecord) {
    // At 14 the marker ends at byte 20. "#5100" is then found as a text-header marker,
    // whose keywords are missing.
    expectUntouched(decode(fixedRecord(18, 8, {}, 14)));
}

TEST(RecordDecoder, FixedMarkerWinsOverTheTextMarkerItContains) {
    std::string record = fixedRecord(18, 8, {zeroLevel + 32768});
    place(record, 100, "SCALe 9 SIZE 3 OFFSet 0 SCALe 9");  // would be read as a text header
    const Decoded out = decode(record);
    ASSERT_EQ(out.status, VI_SUCCESS);
    EXPECT_EQ(out.points, 2500);
    EXPECT_EQ(out.waveform[0], 1.0);
}

TEST(RecordDecoder, CodesOutsideTheTablesAreRefused) {
    struct Case {
        unsigned timebase;
        unsigned sensitivity;
    };
    for (const Case c : {Case{35, 8}, Case{255, 8}, Case{18, 16}, Case{18, 255}}) {
        SCOPED_TRACE(testing::Message() << c.timebase << "/" << c.sensitivity);
        expectUntouched(decode(fixedRecord(c.timebase, c.sensitivity)));
    }
}

TEST(RecordDecoder, FixedRecordCutShortDecodesOnlyWhatArrived) {
    const std::string whole = fixedRecord(18, 8, {zeroLevel + 32768, zeroLevel - 32768});
    struct Case {
        std::size_t received;
        ViInt32 points;
    };
    // 41 header bytes, then whole counts only; bytes 10 and 30 must have arrived.
    for (const Case c : {Case{41 + 4 * 10 + 3, 10}, Case{42, 0}, Case{41, 0}, Case{31, 0},
                         Case{whole.size() - 1, 2499}, Case{whole.size(), 2500}}) {
        SCOPED_TRACE(c.received);
        const Decoded out = decode(whole.substr(0, c.received), static_cast<std::size_t>(c.points));
        ASSERT_EQ(out.status, VI_SUCCESS);
        EXPECT_EQ(out.points, c.points);
        EXPECT_DOUBLE_EQ(out.interval, 4e-6);
        EXPECT_EQ(out.waveform[static_cast<std::size_t>(c.points)], untouched);
        if (c.points >= 2) {
            EXPECT_EQ(out.waveform[1], -1.0);
        }
    }
    for (const std::size_t received : {0u, 7u, 30u}) {
        SCOPED_TRACE(received);
        expectUntouched(decode(whole.substr(0, received)));
    }
}

TEST(RecordDecoder, TextHeaderRecord) {
    const Decoded out =
        decode(textRecord(TextRecordLayout{}, {1000, 1002, 998, -2147483647 - 1}), 4);
    ASSERT_EQ(out.status, VI_SUCCESS);
    EXPECT_EQ(out.points, 4);
    EXPECT_EQ(out.interval, 4e-6);
    EXPECT_EQ(out.waveform[0], 0.0);
    EXPECT_EQ(out.waveform[1], 1.0);
    EXPECT_EQ(out.waveform[2], -1.0);
    EXPECT_EQ(out.waveform[3], (-2147483648.0 - 1000) * 0.5);
    EXPECT_EQ(out.waveform[4], untouched);
}

TEST(RecordDecoder, TextHeaderKeywordsInAnyCase) {
    for (const bool upper : {false, true}) {
        TextRecordLayout layout;
        layout.interval = upper ? "SCALE 2e-3" : "scale 2e-3";
        layout.size = upper ? "SIZE 2" : "size 2";
        layout.offset = upper ? "OFFSET 10" : "offset 10";
        layout.volts = upper ? "SCALE 0.25" : "scale 0.25";
        const Decoded out = decode(textRecord(layout, {14, 6}), 2);
        ASSERT_EQ(out.status, VI_SUCCESS);
        EXPECT_EQ(out.points, 2);
        EXPECT_EQ(out.interval, 2e-3);
        EXPECT_EQ(out.waveform[0], 1.0);
        EXPECT_EQ(out.waveform[1], -1.0);
    }
}

TEST(RecordDecoder, TextHeaderSizeZeroWritesNoSampleButTheInterval) {
    TextRecordLayout layout;
    layout.size = "SIZE 0";
    const Decoded out = decode(textRecord(layout, {5, 5}), 0);
    ASSERT_EQ(out.status, VI_SUCCESS);
    EXPECT_EQ(out.points, 0);
    EXPECT_EQ(out.interval, 4e-6);
    EXPECT_EQ(out.waveform[0], untouched);
}

// A negative size is no count of samples: the record is refused, nothing is stored.
TEST(RecordDecoder, TextHeaderNegativeSizeIsRefused) {
    TextRecordLayout layout;
    for (const std::string size : {"SIZE -1", "SIZE -5", "SIZE -2147483648"}) {
        SCOPED_TRACE(size);
        layout.size = size;
        const Decoded out = decode(textRecord(layout, {5, 5}), 0);
        EXPECT_EQ(out.status, DVQV4200_ERROR_FILE_CONTENT_INVALID);
        EXPECT_EQ(out.points, untouchedPoints);
        EXPECT_EQ(out.waveform[0], untouched);
    }
}

TEST(RecordDecoder, TextMarkerWindow) {
    struct Case {
        std::size_t markerAt;
        bool decoded;
    };
    for (const Case c :
         {Case{120, true}, Case{195, true}, Case{196, false}, Case{200, false}, Case{260, false}}) {
        SCOPED_TRACE(c.markerAt);
        TextRecordLayout layout;
        layout.markerAt = c.markerAt;
        const Decoded out = decode(textRecord(layout, {1002}), 1);
        if (c.decoded) {
            ASSERT_EQ(out.status, VI_SUCCESS);
            EXPECT_EQ(out.waveform[0], 1.0);
        } else {
            expectUntouched(out);
        }
    }
}

// Each keyword counts only within its window; a keyword that is missing there, or
// whose value is no number, makes the record unusable.
TEST(RecordDecoder, TextHeaderFieldsMissingOrUnreadable) {
    struct Case {
        const char* what;
        void (*change)(TextRecordLayout&);
        bool decoded;
    };
    const std::vector<Case> cases = {
        {"interval at 75 ends in its window", [](TextRecordLayout& l) { l.intervalAt = 75; }, true},
        {"interval at 76 leaves its window", [](TextRecordLayout& l) { l.intervalAt = 76; }, false},
        {"size at 86 ends in its window", [](TextRecordLayout& l) { l.sizeAt = 86; }, true},
        {"size at 87 leaves its window", [](TextRecordLayout& l) { l.sizeAt = 87; }, false},
        {"volts at 90 is before its window", [](TextRecordLayout& l) { l.voltsAt = 90; }, false},
        {"interval missing", [](TextRecordLayout& l) { l.interval = "SCAL 4e-06"; }, false},
        {"size missing", [](TextRecordLayout& l) { l.size = "SIZ 4"; }, false},
        {"offset missing", [](TextRecordLayout& l) { l.offset = "OFFSt 1000"; }, false},
        {"volts missing", [](TextRecordLayout& l) { l.volts = "SCAL 0.5"; }, false},
        {"interval no number", [](TextRecordLayout& l) { l.interval = "SCALe x"; }, false},
        {"size no number", [](TextRecordLayout& l) { l.size = "SIZE four"; }, false},
        {"size too large for 32 bits", [](TextRecordLayout& l) { l.size = "SIZE 9999999999"; },
         false},
        {"offset no number", [](TextRecordLayout& l) { l.offset = "OFFSet -"; }, false},
        {"volts no number", [](TextRecordLayout& l) { l.volts = "SCALe ."; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextRecordLayout layout;
        layout.markerAt = 160;
        c.change(layout);
        const Decoded out = decode(textRecord(layout, {1002, 998, 1000, 1000}), 4);
        if (c.decoded) {
            ASSERT_EQ(out.status, VI_SUCCESS);
            EXPECT_EQ(out.points, 4);
            EXPECT_EQ(out.waveform[1], -1.0);
        } else {
            expectUntouched(out);
        }
    }
}

TEST(RecordDecoder, KeywordWhoseValueWouldLieBeyondTheBytesReceived) {
    std::string record;
    place(record, 0, "SCALe 1e-3");
    place(record, 20, "SIZE 1000");
    place(record, 40, "OFFSet 0");
    place(record, 60, "#510000");
    place(record, 200, "SCALe ");  // the record ends where the volts value would begin
    expectUntouched(decode(record));

    record += "0.5";
    const Decoded out = decode(record);
    ASSERT_EQ(out.status, VI_SUCCESS);
    EXPECT_EQ(out.points, static_cast<ViInt32>((record.size() - 67) / 4));  // what arrived
    EXPECT_EQ(out.interval, 1e-3);
}

// A size field far beyond the record: only the samples that arrived are decoded, and
// nothing is written past them (the sanitizer sees a write beyond the room given).
TEST(RecordDecoder, HostileSizeIsBoundedByTheBytesReceived) {
    for (const std::string size : {"SIZE 2147483647", "SIZE 2501", "SIZE 3"}) {
        SCOPED_TRACE(size);
        TextRecordLayout layout;
        layout.size = size;
        const std::string record = textRecord(layout, {1002, 998, 1000});
        const Decoded out = decode(record, 3);
        ASSERT_EQ(out.status, VI_SUCCESS);
        EXPECT_EQ(out.points, 3);
        EXPECT_EQ(out.waveform[1], -1.0);
        EXPECT_EQ(out.waveform[3], untouched);
    }
}

TEST(RecordDecoder, RecordsWithoutEitherMarker) {
    const std::vector<std::string> records = {
        std::string(),
        std::string(10300, '\0'),
        std::string(10300, '\xFF'),
        std::string(10300, '#'),
        "#410034" + std::string(10034, '\0'),  // a block, but of another layout
        "#5" + std::string(10300, '1'),
    };
    for (const std::string& record : records) {
        SCOPED_TRACE(record.size());
        expectUntouched(decode(record));
    }
}

}  // namespace
