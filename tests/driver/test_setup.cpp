// Setups saved and recalled, in the instrument's memory and as setup files on the PC:
// the order of the checks, the overwrite rule, the block kept whole with its zero
// bytes, and PC files that cannot be recalled refused before any traffic.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "dvQV4200_internal.h"
#include "file_size_limit.h"
#include "pc_files.h"
#include "scripted_instrument.h"
#include "virtual_clock.h"

namespace {

using qvtest::CurrentTempDir;
using qvtest::everyByte;
using qvtest::Link;
using qvtest::keepWhatWasHeard;
using qvtest::ScriptedInstrument;
using qvtest::VirtualClock;
using namespace std::chrono_literals;
using Waits = std::vector<std::chrono::nanoseconds>;

// The driver call gets a writable character pointer, so the name is copied into a local string
// first. This lets the case tables hold plain literals, and the buffer lives until the call
// returns.
ViStatus saveSetup(ViSession vi, ViBoolean operation, ViInt16 location, const std::string& name,
                   ViBoolean overwrite) {
    std::string text = name;
    return dvQV4200_saveSetup(vi, operation, location, text.data(), overwrite);
}

// Flattens the recorded attribute changes into pairs that compare with == against a literal list.
// Order and repeats are kept, so setting an attribute and setting it back shows as two entries.
std::vector<std::pair<ViAttr, ViAttrState>> changes(const ScriptedInstrument& inst) {
    std::vector<std::pair<ViAttr, ViAttrState>> list;
    for (const auto& change : inst.attributes()) list.emplace_back(change.attribute, change.value);
    return list;
}

constexpr ViBoolean save = DVQV4200_SETUP_SAVE;
constexpr ViBoolean recall = DVQV4200_SETUP_RECALL;
constexpr ViInt16 pc = DVQV4200_LOCATION_PC;
constexpr ViInt16 instrument = DVQV4200_LOCATION_INSTRUMENT;

// Several rows break more than one argument at once, and the returned status shows which check
// runs first. Operation comes first, then location, then overwrite, and the name last: {save,
// instrument, "bad", 2} yields parameter 5 although "bad" has no extension either.
TEST(SaveSetup, ParametersAreCheckedInOrderBeforeAnyTraffic) {
    struct Case {
        ViBoolean operation;
        ViInt16 location;
        const char* name;
        ViBoolean overwrite;
        ViStatus status;
        const char* written;
    };
    // The name rows turn on length: "ABCDEFGHI.CFG" has nine characters before the dot, one too
    // many. "dir\A.CFG" is nine characters in all, so as an instrument name it passes and gets as
    // far as the catalog query. "SETUP001.CFG" just fits with eight before the dot, so on the PC
    // that row fails only because the file does not exist in the working directory.
    const std::vector<Case> cases = {
        {2, 9, "bad", 9, VI_ERROR_PARAMETER2, ""},
        {save, 2, "bad", 9, VI_ERROR_PARAMETER3, ""},
        {save, -1, "S.CFG", 0, VI_ERROR_PARAMETER3, ""},
        {save, instrument, "bad", 2, VI_ERROR_PARAMETER5, ""},  // overwrite before the name
        {save, instrument, "S.TRC", 0, VI_ERROR_PARAMETER4, ""},
        {recall, instrument, "ABCDEFGHI.CFG", 0, VI_ERROR_PARAMETER4, ""},
        {save, instrument, "A\"B.CFG", 1, VI_ERROR_PARAMETER4, ""},
        {save, instrument, "A\rB.CFG", 1, VI_ERROR_PARAMETER4, ""},
        {recall, instrument, "dir\\A.CFG", 0, DVQV4200_ERROR_FILE_NOT_AVAILABLE, "MMEM:CAT?\r"},
        // On the PC only the last component counts; measured whole it is too long.
        {recall, pc, "some\\dir\\SETUP001.CFG", 0, DVQV4200_ERROR_FILE_NOT_AVAILABLE, ""},
        {recall, instrument, "some\\dir\\SETUP001.CFG", 0, VI_ERROR_PARAMETER4, ""},
        {recall, pc, "dir.cfg\\SETUP", 0, VI_ERROR_PARAMETER4, ""},  // the only dot is a dir's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own instrument and session, so written() holds nothing from the case
        // before.
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        // The catalog names none of the files in the table, so a recall that passes the checks
        // stops after this query and no load command follows.
        inst.on("MMEM:CAT?\r", "NONE\r");
        EXPECT_EQ(saveSetup(vi, c.operation, c.location, c.name, c.overwrite), c.status);
        EXPECT_EQ(inst.written(), c.written);
    }
}

TEST(SaveSetup, SaveInTheInstrumentFollowsTheOverwriteRule) {
    // Both successful rows end with this text; the *ESR? query behind the command is part of every
    // completed save here.
    const std::string store = "MMEM:STORE:STATE \"S1.CFG\"\r*ESR?\r";
    struct Case {
        const char* catalog;
        ViBoolean overwrite;
        ViStatus status;
        std::string written;
    };
    // With overwrite 0, "S2.CFG" is another file and the save goes ahead, while "s1.cfg" counts as
    // the same name despite its case and stops the save after the catalog. With overwrite 1 the
    // old file must be deleted before the store command is sent.
    for (const Case& c :
         {Case{"S2.CFG\r", 0, VI_SUCCESS, "MMEM:CAT?\r" + store},
          Case{"s1.cfg\r", 0, DVQV4200_ERROR_FILENAME_USED, "MMEM:CAT?\r"},
          Case{"S1.CFG\r", 1, VI_SUCCESS, "MMEM:CAT?\rMMEM:DEL \"S1.CFG\"\r" + store}}) {
        SCOPED_TRACE(c.catalog);
        ScriptedInstrument inst(Link::Serial);
        const ViSession vi = inst.open();
        inst.on("MMEM:CAT?\r", c.catalog);
        qvtest::passStatusChecks(inst);
        EXPECT_EQ(saveSetup(vi, save, instrument, "S1.CFG", c.overwrite), c.status);
        EXPECT_EQ(inst.written(), c.written);
    }
}

class SetupOnEachLink : public ::testing::TestWithParam<Link> {};
INSTANTIATE_TEST_SUITE_P(Setup, SetupOnEachLink, ::testing::Values(Link::Serial, Link::Loop),
                         [](const auto& info) { return qvtest::linkName(info.param); });

// The file is the block as the instrument sent it, zero bytes included, without the 2
// bytes behind it; the timeout stays at 4000 ms.
TEST_P(SetupOnEachLink, SaveToThePcKeepsTheBlock) {
    CurrentTempDir dir;
    // The file is written and read back by its relative name but saved by its full path. Both mean
    // the same file only while the temporary directory is the current one.
    qvtest::writeFile("S.CFG", "older");
    // The header reads as "#", one digit giving the number of length digits, then the length:
    // "#3300" announces 300 bytes, and the whole block is 305 bytes long. A save stores this
    // three-digit form as it came, whereas a recall accepts "#4" headers only.
    const std::string block = "#3300" + everyByte(300);
    ScriptedInstrument inst(GetParam());
    const ViSession vi = inst.open();
    inst.on("SYST:SET?\r", block + "\r\n");
    qvtest::passStatusChecks(inst);
    EXPECT_EQ(saveSetup(vi, save, pc, (dir.path() / "S.CFG").string(), VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(inst.written(), "SYST:SET?\r*ESR?\r");
    EXPECT_EQ(qvtest::readFile("S.CFG"), block);
    using Changes = std::vector<std::pair<ViAttr, ViAttrState>>;
    // On the serial link a data byte equal to the termination character would end the read early,
    // so that ending is switched off for the block and switched on again afterwards. The order
    // matters: left off, later text replies would not end at their terminator.
    const Changes endOfReadOffAndOn = {{VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE},
                                       {VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR}};
    // The whole list is compared, so any other attribute change, such as a new timeout, fails the
    // test too. The Loop link expects an empty list.
    EXPECT_EQ(changes(inst), GetParam() == Link::Serial ? endOfReadOffAndOn : Changes{});
}

TEST(SaveSetup, SaveToThePcRefusals) {
    struct Case {
        const char* what;
        ViBoolean overwrite;
        std::string reply;
        ViStatus status;
        const char* written;
    };
    // The first row is refused before the instrument is asked, so its well-formed two-byte reply
    // is never requested. "SETUP" has no "#" header, and the cut block announces 1983 bytes but
    // delivers 500. After a bad block no *ESR? follows.
    const std::vector<Case> cases = {
        {"file exists", 0, "#12ab\r\n", DVQV4200_ERROR_FILENAME_USED, ""},
        {"no block", 1, "SETUP\r\n", DVQV4200_ERROR_FILE_CONTENT_INVALID, "SYST:SET?\r"},
        {"cut block", 1, "#41983" + everyByte(500), DVQV4200_ERROR_FILE_CONTENT_INVALID,
         "SYST:SET?\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CurrentTempDir dir;
        qvtest::writeFile("S.CFG", "KEEP");
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        inst.on("SYST:SET?\r", c.reply);
        qvtest::passStatusChecks(inst);
        EXPECT_EQ(saveSetup(vi, save, pc, "S.CFG", c.overwrite), c.status);
        EXPECT_EQ(inst.written(), c.written);
        // The old content must survive every refusal, even with overwrite allowed, so the target
        // may not be touched before a complete block has arrived.
        EXPECT_EQ(qvtest::readFile("S.CFG"), "KEEP");
    }
}

// A save that cannot be written whole (here a file-size limit) keeps the old setup file
// and leaves no temporary file.
TEST(SaveSetup, SaveToThePcThatCannotBeWrittenKeepsTheOldFile) {
    CurrentTempDir dir;
    const std::string old = "#41000" + everyByte(1000, 1);
    qvtest::writeFile("S.CFG", old);
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    // The new block takes 6 + 1983 = 1989 bytes, well over the limit of 1024 set below, so writing
    // fails after the transfer itself has succeeded.
    inst.on("SYST:SET?\r", "#41983" + everyByte(1983, 2) + "\r\n");
    qvtest::passStatusChecks(inst);
    {
        // The inner braces end the limit's lifetime before the directory is examined.
        const qvtest::FileSizeLimit limit(1024);
        EXPECT_EQ(saveSetup(vi, save, pc, "S.CFG", VI_TRUE), VI_ERROR_INSTR_FILE_WRITE);
    }
    EXPECT_EQ(qvtest::readFile("S.CFG"), old);
    // One entry means that S.CFG is alone; a temporary file left beside it would make two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(SaveSetup, RecallFromTheInstrument) {
    struct Case {
        const char* catalog;
        ViStatus status;
        const char* written;
    };
    // The recall ignores overwrite (VI_FALSE here) and waits 1.5 s for the instrument
    // after the recall command, before the status check.
    const std::string load = "MMEM:CAT?\rMMEM:LOAD:STATE \"S1.CFG\"\r";
    for (const Case c : {Case{"A.CFG,S1.CFG\r", VI_SUCCESS, "MMEM:CAT?\rMMEM:LOAD:STATE \"S1.CFG\"\r*ESR?\r"},
                         Case{"S1.CFG1\r", DVQV4200_ERROR_FILE_NOT_AVAILABLE, "MMEM:CAT?\r"}}) {
        SCOPED_TRACE(c.catalog);
        VirtualClock clock;
        ScriptedInstrument inst(Link::Loop);
        std::vector<std::string> heard;
        keepWhatWasHeard(clock, inst, load, heard);
        const ViSession vi = inst.open();
        inst.on("MMEM:CAT?\r", c.catalog);
        qvtest::passStatusChecks(inst);
        EXPECT_EQ(saveSetup(vi, recall, instrument, "S1.CFG", VI_FALSE), c.status);
        EXPECT_EQ(inst.written(), c.written);
        const bool recalled = c.status == VI_SUCCESS;
        EXPECT_EQ(clock.waits(), recalled ? Waits{1500ms} : Waits{});
        EXPECT_EQ(heard, recalled ? std::vector<std::string>{load} : std::vector<std::string>{});
    }
}

// "SYST:SET ", the file's "#4" block unchanged (zeros and carriage returns included),
// "\r": L + 16 bytes in one write.
TEST_P(SetupOnEachLink, RecallFromThePcSendsTheFileBlock) {
    CurrentTempDir dir;
    const std::string block = "#40300" + everyByte(300, 5);
    qvtest::writeFile("S.CFG", block + "extra bytes behind the block");
    VirtualClock clock;
    ScriptedInstrument inst(GetParam());
    const std::string command = "SYST:SET " + block + "\r";
    std::vector<std::string> heard;
    keepWhatWasHeard(clock, inst, command, heard);
    const ViSession vi = inst.open();
    qvtest::passStatusChecks(inst);
    EXPECT_EQ(saveSetup(vi, recall, pc, "S.CFG", VI_TRUE), VI_SUCCESS);
    ASSERT_EQ(command.size(), 300u + 16);
    EXPECT_EQ(inst.written(), command + "*ESR?\r");
    // 1.5 s for the instrument to take the setup, after the block and before the check.
    EXPECT_EQ(clock.waits(), Waits{1500ms});
    EXPECT_EQ(heard, std::vector<std::string>{command});
}

// A file the recall cannot send whole and unchanged is refused before any traffic.
TEST(SaveSetup, RecallFromThePcRefusals) {
    struct Case {
        const char* what;
        std::string content;
        ViStatus status;
    };
    const std::vector<Case> cases = {
        {"largest setup", "#41983" + everyByte(1983), VI_SUCCESS},  // 1983 + 17 = 2000
        {"one byte over the limit", "#41984" + everyByte(1984),
         DVQV4200_ERROR_FILE_CONTENT_INVALID},
        {"three length digits", "#3300" + everyByte(300), DVQV4200_ERROR_FILE_CONTENT_INVALID},
        {"no block", "SETUP DATA", DVQV4200_ERROR_FILE_CONTENT_INVALID},
        {"length not digits", "#4X300" + everyByte(300), DVQV4200_ERROR_FILE_CONTENT_INVALID},
        {"shorter than announced", "#40300" + everyByte(299), DVQV4200_ERROR_FILE_CONTENT_INVALID},
        {"header cut", "#403", DVQV4200_ERROR_FILE_CONTENT_INVALID},
        {"empty", "", DVQV4200_ERROR_FILE_CONTENT_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CurrentTempDir dir;
        qvtest::writeFile("S.CFG", c.content);
        const VirtualClock clock;
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        qvtest::passStatusChecks(inst);
        EXPECT_EQ(saveSetup(vi, recall, pc, "S.CFG", VI_FALSE), c.status);
        EXPECT_EQ(inst.written(),
                  c.status == VI_SUCCESS ? "SYST:SET " + c.content + "\r*ESR?\r" : "");
        // Only a setup that went out is waited for.
        EXPECT_EQ(clock.waits(), c.status == VI_SUCCESS ? Waits{1500ms} : Waits{});
    }
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    EXPECT_EQ(saveSetup(vi, recall, pc, "MISSING.CFG", VI_FALSE),
              DVQV4200_ERROR_FILE_NOT_AVAILABLE);
    EXPECT_EQ(inst.written(), "");
}

// A setup saved to the PC and recalled sends the instrument exactly its own block.
TEST(SaveSetup, RoundTripThroughThePc) {
    CurrentTempDir dir;
    const std::string block = "#41000" + everyByte(1000, 9);
    const VirtualClock clock;
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    inst.on("SYST:SET?\r", block + "\r\n");
    qvtest::passStatusChecks(inst);
    ASSERT_EQ(saveSetup(vi, save, pc, "RT.CFG", VI_FALSE), VI_SUCCESS);
    // A save to the PC has nothing to wait for; the recall waits once.
    EXPECT_EQ(clock.waits(), Waits{});
    inst.clearWritten();
    ASSERT_EQ(saveSetup(vi, recall, pc, "RT.CFG", VI_FALSE), VI_SUCCESS);
    EXPECT_EQ(inst.written(), "SYST:SET " + block + "\r*ESR?\r");
    EXPECT_EQ(clock.waits(), Waits{1500ms});
}

}  // namespace
