// Traces into arrays: a channel's trace and a trace file from the instrument or the PC,
// with the exact commands, the block read on both kinds of link (the read budget shows
// in the status check that follows: a byte too few or too many spoils its reply), the
// refusals before traffic and the outputs left alone when a record is unusable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvQV4200_internal.h"
#include "pc_files.h"
#include "scripted_instrument.h"
#include "waveform_records.h"

namespace {

using qvtest::CurrentTempDir;
using qvtest::fixedRecord;
using qvtest::Link;
using qvtest::ScriptedInstrument;
using qvtest::zeroLevel;

constexpr double untouched = -7777.0;
constexpr ViInt32 untouchedPoints = -77;

// 1 ms/div, 1 V/div: 4 us per sample; the first counts are 1 V, -1 V, 2 V.
const std::string record =
    fixedRecord(18, 8, {zeroLevel + 32768, zeroLevel - 32768, zeroLevel + 65536});
// The instrument follows a trace block with 5 bytes, a file block with 2.
const std::string traceReply = record + "\r\nEND";
const std::string fileReply = record + "\r\n";

struct Waveform {
    std::vector<ViReal64> volts = std::vector<ViReal64>(2501, untouched);
    ViInt32 points = untouchedPoints;
    ViReal64 interval = untouched;

    void expectRecord() const {
        EXPECT_EQ(points, 2500);
        EXPECT_DOUBLE_EQ(interval, 4e-6);
        EXPECT_EQ(volts[0], 1.0);
        EXPECT_EQ(volts[1], -1.0);
        EXPECT_EQ(volts[2], 2.0);
        EXPECT_EQ(volts[2499], 0.0);
        EXPECT_EQ(volts[2500], untouched);
    }
    void expectUntouched() const {
        EXPECT_EQ(points, untouchedPoints);
        EXPECT_EQ(interval, untouched);
        EXPECT_EQ(volts[0], untouched);
    }
};

std::vector<std::pair<ViAttr, ViAttrState>> changes(const ScriptedInstrument& inst) {
    std::vector<std::pair<ViAttr, ViAttrState>> list;
    for (const auto& change : inst.attributes()) list.emplace_back(change.attribute, change.value);
    return list;
}

// A transfer raises the timeout and, on a serial line, lets binary data pass; both
// come back afterwards.
std::vector<std::pair<ViAttr, ViAttrState>> transferAttributes(Link link) {
    if (link == Link::Loop) return {{VI_ATTR_TMO_VALUE, 10000}, {VI_ATTR_TMO_VALUE, 4000}};
    return {{VI_ATTR_TMO_VALUE, 10000},
            {VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE},
            {VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR},
            {VI_ATTR_TMO_VALUE, 4000}};
}

class WaveformOnEachLink : public ::testing::TestWithParam<Link> {};
INSTANTIATE_TEST_SUITE_P(Waveform, WaveformOnEachLink, ::testing::Values(Link::Serial, Link::Loop),
                         [](const auto& info) {
                             return info.param == Link::Serial ? "Serial" : "Loop";
                         });

// ---- dvQV4200_readChToArr ---------------------------------------------------------

TEST_P(WaveformOnEachLink, ChannelTraceIntoVolts) {
    ScriptedInstrument inst(GetParam());
    const ViSession vi = inst.open();
    inst.on(":DISP:TRAC:STAT2?\r", "1\r");
    inst.on("TRAC? INT2\r", traceReply);
    qvtest::passStatusChecks(inst);

    Waveform out;
    EXPECT_EQ(dvQV4200_readChToArr(vi, 1, out.volts.data(), &out.points, 99, &out.interval),
              VI_SUCCESS);
    EXPECT_EQ(inst.written(), ":DISP:TRAC:STAT2?\rTRAC? INT2\r*ESR?\r");
    out.expectRecord();
    EXPECT_EQ(changes(inst), transferAttributes(GetParam()));
}

TEST(ReadChToArr, ChannelsAreSentOneUp) {
    for (const ViInt16 channel : {0, 3}) {
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        const std::string n = std::to_string(channel + 1);
        inst.on(":DISP:TRAC:STAT" + n + "?\r", "1\r");
        inst.on("TRAC? INT" + n + "\r", traceReply);
        qvtest::passStatusChecks(inst);
        Waveform out;
        EXPECT_EQ(
            dvQV4200_readChToArr(vi, channel, out.volts.data(), &out.points, 0, &out.interval),
            VI_SUCCESS);
        EXPECT_EQ(inst.written(), ":DISP:TRAC:STAT" + n + "?\rTRAC? INT" + n + "\r*ESR?\r");
    }
}

TEST(ReadChToArr, ChannelOutOfRangeSendsNothing) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    for (const ViInt16 channel : {-1, 4, 32767}) {
        Waveform out;
        EXPECT_EQ(
            dvQV4200_readChToArr(vi, channel, out.volts.data(), &out.points, 0, &out.interval),
            VI_ERROR_PARAMETER2);
    }
    EXPECT_EQ(inst.written(), "");
}

// Only the answer 1 means the trace is on; then nothing else is sent and the timeout
// is not touched.
TEST(ReadChToArr, InactiveChannelStopsAfterTheQuery) {
    for (const char* answer : {"0\r", "2\r", "-1\r", "ON\r", "\r"}) {
        SCOPED_TRACE(answer);
        ScriptedInstrument inst(Link::Serial);
        const ViSession vi = inst.open();
        inst.on(":DISP:TRAC:STAT1?\r", answer);
        inst.clearAttributes();
        Waveform out;
        EXPECT_EQ(dvQV4200_readChToArr(vi, 0, out.volts.data(), &out.points, 0, &out.interval),
                  DVQV4200_ERROR_CHANNEL_NOT_ACTIVE);
        EXPECT_EQ(inst.written(), ":DISP:TRAC:STAT1?\r");
        EXPECT_TRUE(inst.attributes().empty());
        out.expectUntouched();
    }
}

// A block that is no waveform record: refused without the status check, outputs
// untouched, the session put back.
TEST_P(WaveformOnEachLink, UnusableRecordSkipsTheStatusCheck) {
    ScriptedInstrument inst(GetParam());
    const ViSession vi = inst.open();
    inst.on(":DISP:TRAC:STAT1?\r", "1\r");
    inst.on("TRAC? INT1\r", "#3200" + std::string(200, 'x') + "\r\nEND");
    qvtest::passStatusChecks(inst);
    Waveform out;
    EXPECT_EQ(dvQV4200_readChToArr(vi, 0, out.volts.data(), &out.points, 0, &out.interval),
              DVQV4200_ERROR_FILE_CONTENT_INVALID);
    EXPECT_EQ(inst.written(), ":DISP:TRAC:STAT1?\rTRAC? INT1\r");
    out.expectUntouched();
    EXPECT_EQ(changes(inst), transferAttributes(GetParam()));
}

TEST(ReadChToArr, StatusCheckResultIsReturnedWithTheArraysFilled) {
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    inst.on(":DISP:TRAC:STAT1?\r", "1\r");
    inst.on("TRAC? INT1\r", traceReply);
    inst.on("*ESR?\r", "32\r");
    Waveform out;
    EXPECT_EQ(dvQV4200_readChToArr(vi, 0, out.volts.data(), &out.points, 0, &out.interval),
              DVQV4200_ERROR_INSTRUMENT_SPECIFIC);
    out.expectRecord();
}

// ---- dvQV4200_readFileToArr -------------------------------------------------------

TEST_P(WaveformOnEachLink, TraceFileFromTheInstrument) {
    ScriptedInstrument inst(GetParam());
    const ViSession vi = inst.open();
    inst.on("MMEM:CAT?\r", "A.TRC,TRACE1.TRC,SETUP.CFG\r");
    inst.on("MMEM:DATA? \"trace1.trc\"\r", fileReply);
    qvtest::passStatusChecks(inst);

    Waveform out;
    ViChar name[] = "trace1.trc";  // the catalog is searched without regard to case
    EXPECT_EQ(dvQV4200_readFileToArr(vi, DVQV4200_LOCATION_INSTRUMENT, name, out.volts.data(),
                                     &out.points, 0, &out.interval),
              VI_SUCCESS);
    EXPECT_EQ(inst.written(), "MMEM:CAT?\rMMEM:DATA? \"trace1.trc\"\r*ESR?\r");
    out.expectRecord();
    EXPECT_EQ(changes(inst), transferAttributes(GetParam()));
}

TEST(ReadFileToArr, NameMissingFromTheCatalogSendsNoDataQuery) {
    // BA.TRC holds A.TRC only as a part of a longer name: that is another file.
    for (const char* catalog : {"B.TRC,C.TRC\r", "BA.TRC\r", "A.TRCX\r", "\r"}) {
        SCOPED_TRACE(catalog);
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        inst.on("MMEM:CAT?\r", catalog);
        Waveform out;
        ViChar name[] = "A.TRC";
        EXPECT_EQ(dvQV4200_readFileToArr(vi, DVQV4200_LOCATION_INSTRUMENT, name, out.volts.data(),
                                         &out.points, 0, &out.interval),
                  DVQV4200_ERROR_FILE_NOT_AVAILABLE);
        EXPECT_EQ(inst.written(), "MMEM:CAT?\r");
    }
}

TEST(ReadFileToArr, TraceFileFromThePcStillChecksTheInstrument) {
    CurrentTempDir dir;
    qvtest::writeFile("wave.trc", record);
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    qvtest::passStatusChecks(inst);
    Waveform out;
    std::string path = (dir.path() / "wave.trc").string();
    EXPECT_EQ(dvQV4200_readFileToArr(vi, DVQV4200_LOCATION_PC, path.data(), out.volts.data(),
                                     &out.points, 0, &out.interval),
              VI_SUCCESS);
    EXPECT_EQ(inst.written(), "*ESR?\r");
    out.expectRecord();
    EXPECT_TRUE(inst.attributes().empty());
}

TEST(ReadFileToArr, PcFileThatIsNoRecordOrMissing) {
    CurrentTempDir dir;
    qvtest::writeFile("text.trc", "#5099 no record in here\r\n");
    qvtest::writeFile("empty.trc", "");
    struct Case {
        const char* name;
        ViStatus status;
    };
    for (const Case c : {Case{"text.trc", DVQV4200_ERROR_FILE_CONTENT_INVALID},
                         Case{"empty.trc", DVQV4200_ERROR_FILE_CONTENT_INVALID},
                         Case{"gone.trc", DVQV4200_ERROR_FILE_NOT_AVAILABLE}}) {
        SCOPED_TRACE(c.name);
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        qvtest::passStatusChecks(inst);
        Waveform out;
        std::string name = c.name;
        EXPECT_EQ(dvQV4200_readFileToArr(vi, DVQV4200_LOCATION_PC, name.data(), out.volts.data(),
                                         &out.points, 0, &out.interval),
                  c.status);
        EXPECT_EQ(inst.written(), "");  // no status check either
        out.expectUntouched();
    }
}

TEST(ReadFileToArr, RefusedParametersSendNothing) {
    struct Case {
        ViInt16 location;
        const char* name;
        ViStatus status;
    };
    const std::vector<Case> cases = {
        {2, "A.TRC", VI_ERROR_PARAMETER2},
        {-1, "bad", VI_ERROR_PARAMETER2},  // the location is checked first
        {1, "A.CFG", VI_ERROR_PARAMETER3},
        {1, "ABCDEFGHI.TRC", VI_ERROR_PARAMETER3},  // 13 characters
        {1, "A.TRC.BAK", VI_ERROR_PARAMETER3},
        {1, "A\"B.TRC", VI_ERROR_PARAMETER3},  // would end the quoted name early
        {1, "A\rB.TRC", VI_ERROR_PARAMETER3},
        {1, "\\DIR\\ABCD.TRC", VI_ERROR_PARAMETER3},  // a backslash is a character here
        {0, "C:\\a\\b\\ABCDEFGHIJ.TRC", VI_ERROR_PARAMETER3},
        {0, "nowhere\\A.TRC", DVQV4200_ERROR_FILE_NOT_AVAILABLE},  // a valid PC path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        Waveform out;
        std::string name = c.name;
        EXPECT_EQ(dvQV4200_readFileToArr(vi, c.location, name.data(), out.volts.data(), &out.points,
                                         0, &out.interval),
                  c.status);
        EXPECT_EQ(inst.written(), "");
    }
}

}  // namespace
