// File transfer between the PC and the instrument: the block header added on upload
// and stripped on download (but not for trace and setup files), the overwrite rules on
// both sides, the name rule, files that cannot fit, replies that are no block, and
// files that come back byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "dvQV4200_internal.h"
#include "file_size_limit.h"
#include "pc_files.h"
#include "scripted_instrument.h"
#include "virtual_clock.h"
#include "waveform_records.h"

namespace {

using qvtest::CurrentTempDir;
using qvtest::everyByte;
using qvtest::Link;
using qvtest::ScriptedInstrument;
using qvtest::VirtualClock;
using Waits = std::vector<std::chrono::nanoseconds>;

using qvtest::linkName;

ViStatus transfer(ViSession vi, const std::string& name, ViInt16 direction, ViBoolean overwrite) {
    std::string text = name;
    return dvQV4200_fileTransfer(vi, text.data(), direction, overwrite);
}

std::vector<std::pair<ViAttr, ViAttrState>> changes(const ScriptedInstrument& inst) {
    std::vector<std::pair<ViAttr, ViAttrState>> list;
    for (const auto& change : inst.attributes()) list.emplace_back(change.attribute, change.value);
    return list;
}

// ---- Parameters -------------------------------------------------------------------

TEST(FileTransfer, ParametersAreCheckedInOrderBeforeAnyTraffic) {
    struct Case {
        const char* name;
        ViInt16 direction;
        ViBoolean overwrite;
        ViStatus status;
        const char* written;
    };
    const std::vector<Case> cases = {
        {"ABCDEFGHI.TRC", 2, 0, VI_ERROR_PARAMETER3, ""},  // direction before the name
        {"ABCDEFGHI.TRC", -1, 2, VI_ERROR_PARAMETER3, ""},
        {"ABCDEFGHI.TRC", 1, 2, VI_ERROR_PARAMETER4, ""},  // overwrite before the name
        {"ABCDEFGHI.TRC", 1, 0, VI_ERROR_PARAMETER2, ""},  // first dot at 9, 13 long
        {"ABCDEFGHI.TRC", 0, 0, VI_ERROR_PARAMETER2, ""},
        // Both directions name the instrument's file by the last part of the PC path.
        {"/home/user/ABCDEFGHI.BIN", 1, 0, VI_ERROR_PARAMETER2, ""},
        // An upload's rule is on the instrument's name, the last part of the PC path.
        {"/home/me/data/LOGO.BMP", 0, 0, DVQV4200_ERROR_FILE_NOT_AVAILABLE, ""},
        {"/home/me/ABCDEFGHI.BMP", 0, 0, VI_ERROR_PARAMETER2, ""},
        {"A\"B.BIN", 1, 0, VI_ERROR_PARAMETER2, ""},  // would end the quoted name
        {"A\tB.BIN", 1, 0, VI_ERROR_PARAMETER2, ""},
        // These pass the rule and reach the catalog.
        {"ABCDEFGH.TRC", 1, 0, DVQV4200_ERROR_FILE_NOT_AVAILABLE, "MMEM:CAT?\r"},
        {"ABCDEFGHIJ.T", 1, 0, DVQV4200_ERROR_FILE_NOT_AVAILABLE, "MMEM:CAT?\r"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1, 0, DVQV4200_ERROR_FILE_NOT_AVAILABLE, "MMEM:CAT?\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        inst.on("MMEM:CAT?\r", "NONE\r");
        EXPECT_EQ(transfer(vi, c.name, c.direction, c.overwrite), c.status);
        EXPECT_EQ(inst.written(), c.written);
    }
}

// ---- Upload -----------------------------------------------------------------------

struct UploadCase {
    const char* label;
    std::string name;
    std::string content;
    const char* catalog;
    std::string written;  // after "MMEM:CAT?\r", before "*ESR?\r"
};

void PrintTo(const UploadCase& c, std::ostream* os) {
    *os << c.label;
}

std::vector<UploadCase> uploadCases() {
    const std::string logo = everyByte(1234);
    const std::string big = everyByte(10271, 3);  // 28 + 10271 + 1 = 10300 bytes
    const std::string record = qvtest::fixedRecord(18, 8);
    return {
        {"HeaderAdded", "LOGO.BMP", logo, "A.BMP\r",
         "MMEM:DATA \"LOGO.BMP\", #41234" + logo + "\r"},
        {"EmptyFile", "E.BIN", "", "\r", "MMEM:DATA \"E.BIN\", #10\r"},
        {"TraceLetters", "TRCLOG.TXT", "#15HELLO", "\r", "MMEM:DATA \"TRCLOG.TXT\",#15HELLO\r"},
        {"SetupLetters", "x.cfg", "#13abc", "\r", "MMEM:DATA \"x.cfg\",#13abc\r"},
        {"TraceFile", "T.TRC", record, "\r", "MMEM:DATA \"T.TRC\"," + record + "\r"},
        {"FillsTheBuffer", "BIG.BIN", big, "\r", "MMEM:DATA \"BIG.BIN\", #510271" + big + "\r"},
        {"OverwriteDeletesFirst", "LOGO.BMP", "xy", "X.BMP,logo.bmp\r",
         "MMEM:DEL \"LOGO.BMP\"\rMMEM:DATA \"LOGO.BMP\", #12xy\r"},
    };
}

class TransferUpload : public ::testing::TestWithParam<std::tuple<Link, UploadCase>> {};

TEST_P(TransferUpload, SendsTheFileInOneCommand) {
    const auto& [link, c] = GetParam();
    CurrentTempDir dir;
    qvtest::writeFile(c.name, c.content);
    VirtualClock clock;
    ScriptedInstrument inst(link);
    std::vector<std::string> heard;
    qvtest::keepWhatWasHeard(clock, inst, "MMEM:CAT?\r" + c.written, heard);
    const ViSession vi = inst.open();
    inst.on("MMEM:CAT?\r", c.catalog);
    qvtest::passStatusChecks(inst);
    EXPECT_EQ(transfer(vi, c.name, DVQV4200_TRANSFER_UPLOAD, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(inst.written(), "MMEM:CAT?\r" + c.written + "*ESR?\r");
    EXPECT_TRUE(inst.attributes().empty());
    // 1.5 s for the instrument to store the file, after the file's command and before
    // the status check.
    EXPECT_EQ(clock.waits(), Waits{std::chrono::milliseconds(1500)});
    EXPECT_EQ(heard, std::vector<std::string>{"MMEM:CAT?\r" + c.written});
}

// Each upload waits for the instrument to store the file: the serial line gets the
// cases whose bytes are binary, the loop link all of them.
std::vector<UploadCase> serialUploadCases() {
    std::vector<UploadCase> cases;
    for (const UploadCase& c : uploadCases()) {
        const std::string label = c.label;
        if (label == "HeaderAdded" || label == "TraceFile" || label == "FillsTheBuffer") {
            cases.push_back(c);
        }
    }
    return cases;
}

std::string uploadName(const ::testing::TestParamInfo<std::tuple<Link, UploadCase>>& info) {
    return std::string(linkName(std::get<0>(info.param))) + std::get<1>(info.param).label;
}

INSTANTIATE_TEST_SUITE_P(Serial, TransferUpload,
                         ::testing::Combine(::testing::Values(Link::Serial),
                                            ::testing::ValuesIn(serialUploadCases())),
                         uploadName);
INSTANTIATE_TEST_SUITE_P(Loop, TransferUpload,
                         ::testing::Combine(::testing::Values(Link::Loop),
                                            ::testing::ValuesIn(uploadCases())),
                         uploadName);

TEST(FileTransfer, UploadTakesTheNameFromThePath) {
    CurrentTempDir dir;
    std::filesystem::create_directory("sub");
    qvtest::writeFile("sub/A.TRC", "#11Z");
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    inst.on("MMEM:CAT?\r", "A.TRC\r");
    // Refused on the name part, so nothing is deleted or sent.
    EXPECT_EQ(transfer(vi, "sub/A.TRC", DVQV4200_TRANSFER_UPLOAD, VI_FALSE),
              DVQV4200_ERROR_FILENAME_USED);
    EXPECT_EQ(inst.written(), "MMEM:CAT?\r");
}

// What cannot be sent is refused before any traffic, so the instrument's file of that
// name is never deleted for nothing.
TEST(FileTransfer, UploadRefusals) {
    CurrentTempDir dir;
    qvtest::writeFile("TOOBIG.BIN", everyByte(10271));  // 31 + 10271 + 1 > 10300
    qvtest::writeFile("TOOBIG.TRC", everyByte(10282));  // 23 + 10282 + 1 > 10300
    qvtest::writeFile("A\"B.BIN", "x");
    std::filesystem::create_directory("D.BIN");  // exists, but cannot be read
    struct Case {
        const char* name;
        ViStatus status;
    };
    for (const Case c :
         {Case{"MISSING.BIN", DVQV4200_ERROR_FILE_NOT_AVAILABLE},
          Case{"TOOBIG.BIN", DVQV4200_ERROR_FILE_CONTENT_INVALID},
          Case{"TOOBIG.TRC", DVQV4200_ERROR_FILE_CONTENT_INVALID},
          Case{"D.BIN", VI_ERROR_INSTR_FILE_OPEN}, Case{"A\"B.BIN", VI_ERROR_PARAMETER2}}) {
        SCOPED_TRACE(c.name);
        const VirtualClock clock;
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        inst.on("MMEM:CAT?\r", std::string(c.name) + "\r");
        EXPECT_EQ(transfer(vi, c.name, DVQV4200_TRANSFER_UPLOAD, VI_TRUE), c.status);
        EXPECT_EQ(inst.written(), "");
        EXPECT_EQ(clock.waits(), Waits{});
    }
}

// ---- Download ---------------------------------------------------------------------

class TransferDownload : public ::testing::TestWithParam<Link> {};
INSTANTIATE_TEST_SUITE_P(Transfer, TransferDownload, ::testing::Values(Link::Serial, Link::Loop),
                         [](const auto& info) { return linkName(info.param); });

TEST_P(TransferDownload, OtherFilesLoseTheBlockHeader) {
    CurrentTempDir dir;
    qvtest::writeFile("DATA.BIN", "an older file");  // replaced with overwrite
    const std::string data = everyByte(30);
    ScriptedInstrument inst(GetParam());
    const ViSession vi = inst.open();
    inst.on("MMEM:CAT?\r", "DATA.BIN\r");
    inst.on("MMEM:DATA? \"DATA.BIN\"\r", "#230" + data + "\r\n");
    qvtest::passStatusChecks(inst);
    EXPECT_EQ(transfer(vi, "DATA.BIN", DVQV4200_TRANSFER_DOWNLOAD, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(inst.written(), "MMEM:CAT?\rMMEM:DATA? \"DATA.BIN\"\r*ESR?\r");
    EXPECT_EQ(qvtest::readFile("DATA.BIN"), data);
    std::vector<std::pair<ViAttr, ViAttrState>> expected = {{VI_ATTR_TMO_VALUE, 10000}};
    if (GetParam() == Link::Serial) {
        expected.emplace_back(VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE);
        expected.emplace_back(VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR);
    }
    expected.emplace_back(VI_ATTR_TMO_VALUE, 4000);
    EXPECT_EQ(changes(inst), expected);
}

TEST_P(TransferDownload, TraceAndSetupFilesKeepTheirHeader) {
    const std::string record = qvtest::fixedRecord(18, 8);
    for (const char* name : {"data.trc", "S.CFG", "TRCLOG.TXT"}) {
        SCOPED_TRACE(name);
        CurrentTempDir dir;
        const std::string block = std::string(name) == "data.trc" ? record : "#225" + everyByte(25);
        ScriptedInstrument inst(GetParam());
        const ViSession vi = inst.open();
        inst.on("MMEM:CAT?\r", "DATA.TRC,S.CFG,TRCLOG.TXT\r");  // any letter case matches
        inst.on(std::string("MMEM:DATA? \"") + name + "\"\r", block + "\r\n");
        qvtest::passStatusChecks(inst);
        EXPECT_EQ(transfer(vi, name, DVQV4200_TRANSFER_DOWNLOAD, VI_FALSE), VI_SUCCESS);
        EXPECT_EQ(qvtest::readFile(name), block);
    }
}

// A download into a directory asks the instrument for the path's last component and
// writes the file at the path.
TEST_P(TransferDownload, IntoADirectoryTakesTheNameFromThePath) {
    CurrentTempDir dir;
    std::filesystem::create_directory("sub");
    const std::string data = everyByte(30);
    ScriptedInstrument inst(GetParam());
    const ViSession vi = inst.open();
    inst.on("MMEM:CAT?\r", "\"DATA.BIN,BIN,30\"\r");
    inst.on("MMEM:DATA? \"DATA.BIN\"\r", "#230" + data + "\r\n");
    qvtest::passStatusChecks(inst);
    EXPECT_EQ(transfer(vi, "sub/DATA.BIN", DVQV4200_TRANSFER_DOWNLOAD, VI_FALSE), VI_SUCCESS);
    EXPECT_EQ(inst.written(), "MMEM:CAT?\rMMEM:DATA? \"DATA.BIN\"\r*ESR?\r");
    EXPECT_EQ(qvtest::readFile("sub/DATA.BIN"), data);
    EXPECT_FALSE(std::filesystem::exists("DATA.BIN"));
}

TEST(FileTransfer, DownloadRefusalsLeaveThePcFileAlone) {
    struct Case {
        const char* what;
        const char* catalog;
        ViBoolean overwrite;
        std::string reply;
        ViStatus status;
        const char* written;
    };
    const std::vector<Case> cases = {
        {"not in the catalog", "DATA.BIN2\r", 1, "#12ab\r\n", DVQV4200_ERROR_FILE_NOT_AVAILABLE,
         "MMEM:CAT?\r"},
        {"exists on the PC", "DATA.BIN\r", 0, "#12ab\r\n", DVQV4200_ERROR_FILENAME_USED,
         "MMEM:CAT?\r"},
        {"no block", "DATA.BIN\r", 1, "FILE ERROR\r\n", DVQV4200_ERROR_FILE_CONTENT_INVALID,
         "MMEM:CAT?\rMMEM:DATA? \"DATA.BIN\"\r"},
        {"block cut short", "DATA.BIN\r", 1, "#3100" + everyByte(60),
         DVQV4200_ERROR_FILE_CONTENT_INVALID, "MMEM:CAT?\rMMEM:DATA? \"DATA.BIN\"\r"},
        {"no trailer", "DATA.BIN\r", 1, "#15abcde", DVQV4200_ERROR_FILE_CONTENT_INVALID,
         "MMEM:CAT?\rMMEM:DATA? \"DATA.BIN\"\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CurrentTempDir dir;
        qvtest::writeFile("DATA.BIN", "KEEP");
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        inst.on("MMEM:CAT?\r", c.catalog);
        inst.on("MMEM:DATA? \"DATA.BIN\"\r", c.reply);
        qvtest::passStatusChecks(inst);
        EXPECT_EQ(transfer(vi, "DATA.BIN", DVQV4200_TRANSFER_DOWNLOAD, c.overwrite), c.status);
        EXPECT_EQ(inst.written(), c.written);
        EXPECT_EQ(qvtest::readFile("DATA.BIN"), "KEEP");
    }
}

// A file whose whole answer is shorter than the first 20 bytes the serial block read
// once waited for: it arrives, and the same bytes go out.
TEST(FileTransfer, SerialDownloadOfAFileOfAFewBytes) {
    for (const std::string& data : {std::string(""), std::string("A"), everyByte(13)}) {
        SCOPED_TRACE(data.size());
        CurrentTempDir dir;
        ScriptedInstrument inst(Link::Serial);
        const ViSession vi = inst.open();
        inst.on("MMEM:CAT?\r", "1,2,\"TINY.BIN,BIN," + std::to_string(data.size()) + "\"\r");
        inst.on("MMEM:DATA? \"TINY.BIN\"\r",
                "#" + std::to_string(std::to_string(data.size()).size()) +
                    std::to_string(data.size()) + data + "\r\n");
        qvtest::passStatusChecks(inst);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(transfer(vi, "TINY.BIN", DVQV4200_TRANSFER_DOWNLOAD, VI_FALSE), VI_SUCCESS);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(inst.written(), "MMEM:CAT?\rMMEM:DATA? \"TINY.BIN\"\r*ESR?\r");
        EXPECT_EQ(qvtest::readFile("TINY.BIN"), data);
    }
}

// A download that cannot be written whole (a file-size limit, as a full disk) reports
// it and leaves the old PC file as it was, with no temporary file behind.
TEST(FileTransfer, DownloadThatCannotBeWrittenKeepsTheOldFile) {
    CurrentTempDir dir;
    const std::string old = everyByte(9984, 5);
    qvtest::writeFile("DATA.BIN", old);
    const std::string data = everyByte(9984, 9);
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    inst.on("MMEM:CAT?\r", "1,2,\"DATA.BIN,BIN,9984\"\r");
    inst.on("MMEM:DATA? \"DATA.BIN\"\r", "#49984" + data + "\r\n");
    qvtest::passStatusChecks(inst);
    {
        const qvtest::FileSizeLimit limit(8192);
        EXPECT_EQ(transfer(vi, "DATA.BIN", DVQV4200_TRANSFER_DOWNLOAD, VI_TRUE),
                  VI_ERROR_INSTR_FILE_WRITE);
    }
    EXPECT_EQ(qvtest::readFile("DATA.BIN"), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// A serial block announced larger than the transfer buffer is not read at all.
TEST(FileTransfer, SerialDownloadTooLargeForTheBuffer) {
    CurrentTempDir dir;
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    inst.on("MMEM:CAT?\r", "DATA.BIN\r");
    inst.on("MMEM:DATA? \"DATA.BIN\"\r", "#510297" + everyByte(13));  // 10297 + 9 > 10300
    EXPECT_EQ(transfer(vi, "DATA.BIN", DVQV4200_TRANSFER_DOWNLOAD, VI_TRUE),
              VI_ERROR_INSTR_INTERPRETING_RESPONSE);
    EXPECT_FALSE(std::filesystem::exists("DATA.BIN"));
}

// ---- Round trips ------------------------------------------------------------------

// What the instrument received for an upload, handed back for a download, gives the
// same file again.
TEST_P(TransferDownload, FilesComeBackByteForByte) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"RT.BIN", everyByte(3000, 11)},
        {"RT.TRC", qvtest::fixedRecord(18, 8, {-1, 0, 1})},
    };
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        CurrentTempDir source;
        qvtest::writeFile(name, content);
        const VirtualClock clock;
        ScriptedInstrument inst(GetParam());
        const ViSession vi = inst.open();
        inst.on("MMEM:CAT?\r", "\r", 1);
        qvtest::passStatusChecks(inst);
        ASSERT_EQ(transfer(vi, name, DVQV4200_TRANSFER_UPLOAD, VI_FALSE), VI_SUCCESS);
        EXPECT_EQ(clock.waits(), Waits{std::chrono::milliseconds(1500)});
        const std::string head = "MMEM:CAT?\rMMEM:DATA \"" + name + "\",";
        const std::string sent = inst.written();
        ASSERT_EQ(sent.substr(0, head.size()), head);
        std::string stored = sent.substr(head.size(), sent.size() - head.size() - 7);
        if (stored[0] == ' ') stored.erase(0, 1);  // the blank before an added header

        CurrentTempDir destination;
        inst.on("MMEM:CAT?\r", name + "\r");
        inst.on("MMEM:DATA? \"" + name + "\"\r", stored + "\r\n");
        ASSERT_EQ(transfer(vi, name, DVQV4200_TRANSFER_DOWNLOAD, VI_FALSE), VI_SUCCESS);
        EXPECT_EQ(qvtest::readFile(name), content);
        // A download has nothing to wait for.
        EXPECT_EQ(clock.waits(), Waits{std::chrono::milliseconds(1500)});
    }
}

}  // namespace
