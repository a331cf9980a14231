// Trace files: a channel's trace stored in the instrument or on the PC (through the
// temporary trace file and a download), with the overwrite rules on both sides, the
// order of the checks, and a PC file that is never lost when the new trace does not
// arrive; and a trace file loaded into a reference memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dvQV4200_internal.h"
#include "pc_files.h"
#include "scripted_instrument.h"
#include "waveform_records.h"

namespace {

using qvtest::CurrentTempDir;
using qvtest::Link;
using qvtest::ScriptedInstrument;

const std::string record = qvtest::fixedRecord(18, 8, {qvtest::zeroLevel + 32768});
// The catalog that shows the temporary name free, then the store under it.
const std::string storeTemporary = "MMEM:CAT?\rMMEM:STOR:TRAC INT1,\"___tmp__.TRC\"\r";
const std::string downloadTemporary = "MMEM:CAT?\rMMEM:DATA? \"___tmp__.TRC\"\r*ESR?\r";
const std::string deleteTemporary = "MMEM:DEL \"___tmp__.TRC\"\r";

// The instrument name the trace was stored under ("MMEM:STOR:TRAC INT1,\"<name>\""), or
// nothing when no store was sent.
std::string parkedName(const std::string& sent) {
    constexpr std::string_view store = "MMEM:STOR:TRAC INT1,\"";
    const std::size_t at = sent.find(store);
    if (at == std::string::npos) return "";
    const std::size_t from = at + store.size();
    return sent.substr(from, sent.find('"', from) - from);
}

// Every byte of a PC-bound trace of channel 0 parked under `parked`: the channel's
// state, the catalog, the store, the catalog, the fetch and the delete.
std::string parkedTraceExchange(const std::string& parked) {
    return ":DISP:TRAC:STAT1?\rMMEM:CAT?\rMMEM:STOR:TRAC INT1,\"" + parked +
           "\"\rMMEM:CAT?\rMMEM:DATA? \"" + parked + "\"\r*ESR?\rMMEM:DEL \"" + parked +
           "\"\r*ESR?\r";
}

// Channels 0 and 1 (STAT1, STAT2) are on, channel 2 (STAT3) is off.
void answerChannelStates(ScriptedInstrument& inst) {
    inst.on(":DISP:TRAC:STAT1?\r", "1\r");
    inst.on(":DISP:TRAC:STAT2?\r", "1\r");
    inst.on(":DISP:TRAC:STAT3?\r", "0\r");
}

// The first catalog, asked before the store, without the temporary trace file: a rule
// given before the catalog the instrument answers once the trace is stored.
void answerCatalogBeforeTheStore(ScriptedInstrument& inst) {
    inst.on("MMEM:CAT?\r", "20000,80000,\"OTHER.TRC,TRC,10041\"\r", 1);
}

// An instrument that stores the temporary trace file and hands it out.
void holdTemporaryTrace(ScriptedInstrument& inst) {
    answerChannelStates(inst);
    answerCatalogBeforeTheStore(inst);
    inst.on("MMEM:CAT?\r", "___TMP__.TRC,OTHER.TRC\r");
    inst.on("MMEM:DATA? \"___tmp__.TRC\"\r", record + "\r\n");
    qvtest::passStatusChecks(inst);
}

// ---- dvQV4200_readChToFile --------------------------------------------------------

TEST(ReadChToFile, OrderOfTheChecks) {
    struct Case {
        ViInt16 channel;
        ViInt16 location;
        const char* name;
        ViBoolean overwrite;
        ViStatus status;
        const char* written;
    };
    const std::vector<Case> cases = {
        {4, 1, "T.TRC", 0, VI_ERROR_PARAMETER2, ""},
        {-1, 9, "bad", 9, VI_ERROR_PARAMETER2, ""},
        {0, 2, "T.TRC", 0, VI_ERROR_PARAMETER3, ""},
        {0, 1, "bad", 2, VI_ERROR_PARAMETER5, ""},
        // A name that would break out of the quoted command: refused before any traffic.
        {0, 1, "A\"B.TRC", 1, VI_ERROR_PARAMETER4, ""},
        {0, 1, "A\nB.TRC", 1, VI_ERROR_PARAMETER4, ""},
        // The name rules come after the channel query.
        {1, 1, "bad.cfg", 1, VI_ERROR_PARAMETER4, ":DISP:TRAC:STAT2?\r"},
        {1, 1, "ABCDEFGHI.TRC", 0, VI_ERROR_PARAMETER4, ":DISP:TRAC:STAT2?\r"},
        {1, 0, "dir/ABCDEFGHIJ.TRC", 1, VI_ERROR_PARAMETER4, ":DISP:TRAC:STAT2?\r"},
        // An inactive channel is reported before a bad name.
        {2, 1, "bad", 1, DVQV4200_ERROR_CHANNEL_NOT_ACTIVE, ":DISP:TRAC:STAT3?\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        answerChannelStates(inst);
        std::string name = c.name;
        EXPECT_EQ(dvQV4200_readChToFile(vi, c.channel, c.location, name.data(), c.overwrite),
                  c.status);
        EXPECT_EQ(inst.written(), c.written);
    }
}

TEST(ReadChToFile, IntoTheInstrumentFollowsTheOverwriteRule) {
    const std::string query = ":DISP:TRAC:STAT2?\rMMEM:CAT?\r";
    const std::string store = "MMEM:STOR:TRAC INT2,\"TRACE2.TRC\"\r*ESR?\r";
    struct Case {
        const char* catalog;
        ViBoolean overwrite;
        ViStatus status;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"A.TRC,B.TRC\r", 0, VI_SUCCESS, query + store},
        {"A.TRC,trace2.trc\r", 0, DVQV4200_ERROR_FILENAME_USED, query},
        {"A.TRC,TRACE2.TRC\r", 1, VI_SUCCESS, query + "MMEM:DEL \"TRACE2.TRC\"\r" + store},
        // Another file whose name merely contains this one is no reason to refuse.
        {"XTRACE2.TRC,TRACE2.TRC1\r", 0, VI_SUCCESS, query + store},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catalog);
        ScriptedInstrument inst(Link::Serial);
        const ViSession vi = inst.open();
        answerChannelStates(inst);
        inst.on("MMEM:CAT?\r", c.catalog);
        qvtest::passStatusChecks(inst);
        ViChar name[] = "TRACE2.TRC";
        EXPECT_EQ(dvQV4200_readChToFile(vi, 1, DVQV4200_LOCATION_INSTRUMENT, name, c.overwrite),
                  c.status);
        EXPECT_EQ(inst.written(), c.written);
    }
}

class ReadChToFileToThePc : public ::testing::TestWithParam<Link> {};
INSTANTIATE_TEST_SUITE_P(TraceFile, ReadChToFileToThePc,
                         ::testing::Values(Link::Serial, Link::Loop),
                         [](const auto& info) { return qvtest::linkName(info.param); });

// The trace goes through the temporary file in the instrument and in the current
// directory; the target is replaced only once the trace has arrived.
TEST_P(ReadChToFileToThePc, ReplacesTheTargetWithTheBlock) {
    CurrentTempDir dir;
    const auto target = dir.path() / "out.trc";
    qvtest::writeFile(target, "OLD");
    ScriptedInstrument inst(GetParam());
    const ViSession vi = inst.open();
    holdTemporaryTrace(inst);

    std::string name = target.string();
    EXPECT_EQ(dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_PC, name.data(), VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(inst.written(), ":DISP:TRAC:STAT1?\r" + storeTemporary + downloadTemporary +
                                  deleteTemporary + "*ESR?\r");
    EXPECT_EQ(qvtest::readFile(target), record);  // the block, without the 2 bytes behind it
    EXPECT_FALSE(std::filesystem::exists("___tmp__.TRC"));
}

TEST(ReadChToFile, ExistingPcFileIsKeptWithoutOverwrite) {
    CurrentTempDir dir;
    qvtest::writeFile("out.trc", "OLD");
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    holdTemporaryTrace(inst);
    ViChar name[] = "out.trc";
    EXPECT_EQ(dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_PC, name, VI_FALSE),
              DVQV4200_ERROR_FILENAME_USED);
    EXPECT_EQ(inst.written(), ":DISP:TRAC:STAT1?\r");
    EXPECT_EQ(qvtest::readFile("out.trc"), "OLD");
}

// When the new trace does not arrive, the old file is still there.
TEST(ReadChToFile, FailedTransferLeavesTheTargetAsItWas) {
    struct Case {
        const char* what;
        const char* catalog;
        std::string reply;
        ViStatus status;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"not stored", "OTHER.TRC\r", "", DVQV4200_ERROR_FILE_NOT_AVAILABLE, "MMEM:CAT?\r"},
        {"no block", "___tmp__.TRC\r", "ERROR\r\n", DVQV4200_ERROR_FILE_CONTENT_INVALID,
         "MMEM:CAT?\rMMEM:DATA? \"___tmp__.TRC\"\r"},
        {"cut block", "___tmp__.TRC\r", record.substr(0, 5000), DVQV4200_ERROR_FILE_CONTENT_INVALID,
         "MMEM:CAT?\rMMEM:DATA? \"___tmp__.TRC\"\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CurrentTempDir dir;
        qvtest::writeFile("out.trc", "OLD");
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        answerChannelStates(inst);
        answerCatalogBeforeTheStore(inst);
        inst.on("MMEM:CAT?\r", c.catalog);
        inst.on("MMEM:DATA? \"___tmp__.TRC\"\r", c.reply);
        qvtest::passStatusChecks(inst);
        ViChar name[] = "out.trc";
        EXPECT_EQ(dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_PC, name, VI_TRUE), c.status);
        EXPECT_EQ(inst.written(), ":DISP:TRAC:STAT1?\r" + storeTemporary + c.written);
        EXPECT_EQ(qvtest::readFile("out.trc"), "OLD");
    }
}

// A target that cannot be written is reported, and no temporary file is left behind,
// neither beside the target nor in the current directory.
TEST(ReadChToFile, UnwritableTargetIsReported) {
    CurrentTempDir dir;
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    holdTemporaryTrace(inst);
    std::string name = (dir.path() / "missing" / "out.trc").string();
    EXPECT_EQ(dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_PC, name.data(), VI_FALSE),
              VI_ERROR_INSTR_FILE_WRITE);
    EXPECT_EQ(inst.written(),
              ":DISP:TRAC:STAT1?\r" + storeTemporary + "MMEM:CAT?\rMMEM:DATA? \"___tmp__.TRC\"\r");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A user's own file named like the instrument's temporary trace file is none of the
// driver's business: it stays as it is.
TEST(ReadChToFile, LeavesAUsersFileOfTheTemporaryNameAlone) {
    CurrentTempDir dir;
    qvtest::writeFile("___tmp__.TRC", "MINE");
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    holdTemporaryTrace(inst);
    ViChar name[] = "out.trc";
    EXPECT_EQ(dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_PC, name, VI_FALSE), VI_SUCCESS);
    EXPECT_EQ(qvtest::readFile("___tmp__.TRC"), "MINE");
    EXPECT_EQ(qvtest::readFile("out.trc"), record);
}

// Two sessions storing traces on the PC at the same time, in the same directory: each
// file holds its own session's trace.
TEST(ReadChToFile, TwoSessionsAtOnceKeepTheirOwnTraces) {
    CurrentTempDir dir;
    constexpr int rounds = 40;
    const auto store = [&](int which, std::vector<std::string>* wrong) {
        const std::string own = qvtest::fixedRecord(18, 8, {qvtest::zeroLevel + which});
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        for (int i = 0; i < rounds; ++i) {
            inst.clearRules();
            answerChannelStates(inst);
            answerCatalogBeforeTheStore(inst);
            inst.on("MMEM:CAT?\r", "___TMP__.TRC\r");
            inst.on("MMEM:DATA? \"___tmp__.TRC\"\r", own + "\r\n");
            qvtest::passStatusChecks(inst);
            std::string name = "s" + std::to_string(which) + "_" + std::to_string(i) + ".trc";
            const ViStatus status =
                dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_PC, name.data(), VI_TRUE);
            if (status != VI_SUCCESS || qvtest::readFile(name) != own) wrong->push_back(name);
        }
    };
    std::vector<std::string> wrongFirst, wrongSecond;
    std::thread first(store, 1, &wrongFirst);
    std::thread second(store, 2, &wrongSecond);
    first.join();
    second.join();
    EXPECT_TRUE(wrongFirst.empty()) << wrongFirst.size() << " files of session 1 are wrong";
    EXPECT_TRUE(wrongSecond.empty()) << wrongSecond.size() << " files of session 2 are wrong";
}

// A trace that arrives empty ("#10"), or as a block that is no record, is refused before
// the PC file is touched: the user's old trace is not replaced by something worse.
TEST(ReadChToFile, AnEmptyOrUndecodableTraceIsRefused) {
    for (const char* block : {"#10", "#15HELLO"}) {
        SCOPED_TRACE(block);
        CurrentTempDir dir;
        qvtest::writeFile("out.trc", "OLD");
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        answerChannelStates(inst);
        answerCatalogBeforeTheStore(inst);
        inst.on("MMEM:CAT?\r", "___TMP__.TRC\r");
        inst.on("MMEM:DATA? \"___tmp__.TRC\"\r", std::string(block) + "\r\n");
        qvtest::passStatusChecks(inst);
        ViChar name[] = "out.trc";
        EXPECT_EQ(dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_PC, name, VI_TRUE),
                  DVQV4200_ERROR_FILE_CONTENT_INVALID);
        EXPECT_EQ(qvtest::readFile("out.trc"), "OLD");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// Without overwrite, a file that appears at the target while the data is on its way is
// kept, for each of the three functions that write PC files; nothing is left beside it.
TEST(PcFiles, AFileCreatedDuringTheTransferIsKeptWithoutOverwrite) {
    struct Case {
        const char* what;
        std::string query;  // the one whose answer the file appears before
        std::string reply;
        std::function<ViStatus(ViSession, ViChar*)> call;
        std::string target = "out.trc";
        bool parksATrace = false;  // asks the catalog before the store
    };
    const std::string setup = "#3300" + qvtest::everyByte(300);
    const std::vector<Case> cases = {
        {"readChToFile", "MMEM:DATA? \"___tmp__.TRC\"\r", record + "\r\n",
         [](ViSession vi, ViChar* name) {
             return dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_PC, name, VI_FALSE);
         },
         "out.trc", true},
        {"fileTransfer", "MMEM:DATA? \"out.trc\"\r", record + "\r\n",
         [](ViSession vi, ViChar* name) {
             return dvQV4200_fileTransfer(vi, name, DVQV4200_TRANSFER_DOWNLOAD, VI_FALSE);
         }},
        {"saveSetup", "SYST:SET?\r", setup + "\r\n",
         [](ViSession vi, ViChar* name) {
             return dvQV4200_saveSetup(vi, DVQV4200_SETUP_SAVE, DVQV4200_LOCATION_PC, name,
                                       VI_FALSE);
         },
         "out.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CurrentTempDir dir;
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        answerChannelStates(inst);
        if (c.parksATrace) answerCatalogBeforeTheStore(inst);
        inst.on("MMEM:CAT?\r", "___TMP__.TRC,OUT.TRC\r");
        inst.on(c.query, "", 1);
        qvtest::passStatusChecks(inst);
        std::thread meanwhile([&] {
            // Another program creates the file after the check and before the data.
            ASSERT_TRUE(inst.waitForWritten(c.query, std::chrono::seconds(5)));
            qvtest::writeFile(c.target, "THEIRS");
            inst.send(c.reply);
        });
        std::string name = c.target;
        EXPECT_EQ(c.call(vi, name.data()), DVQV4200_ERROR_FILENAME_USED);
        meanwhile.join();
        EXPECT_EQ(qvtest::readFile(c.target), "THEIRS");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// With overwrite, a symbolic link at the target is replaced by the trace; the file it
// pointed at (another user's) keeps its bytes.
TEST(ReadChToFile, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    CurrentTempDir dir;
    qvtest::writeFile("theirs.trc", "THEIRS");
    std::filesystem::create_symlink("theirs.trc", "out.trc");
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    holdTemporaryTrace(inst);
    ViChar name[] = "out.trc";
    EXPECT_EQ(dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_PC, name, VI_TRUE), VI_SUCCESS);
    EXPECT_FALSE(std::filesystem::is_symlink("out.trc"));
    EXPECT_EQ(qvtest::readFile("out.trc"), record);
    EXPECT_EQ(qvtest::readFile("theirs.trc"), "THEIRS");
}

// On a VXI-11 link the store, fetch and delete hold the device locked: another link
// cannot have it until the trace is off the instrument, and has it again afterwards.
TEST(ReadChToFile, AVxi11LinkHoldsTheDeviceForTheWholeStore) {
    if (!qvtest::hasVxi11Link()) GTEST_SKIP() << "no VXI-11 front in this build";
    CurrentTempDir dir;
    ScriptedInstrument inst(Link::Vxi11);
    const ViSession vi = inst.open();
    answerChannelStates(inst);
    answerCatalogBeforeTheStore(inst);
    inst.on("MMEM:CAT?\r", "___TMP__.TRC\r");
    inst.on("MMEM:DATA? \"___tmp__.TRC\"\r", "", 1);
    qvtest::passStatusChecks(inst);
    ViSession rm = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ViSession other = VI_NULL;
    ASSERT_EQ(viOpen(rm, inst.resource().c_str(), VI_NULL, 0, &other), VI_SUCCESS);
    std::thread meanwhile([&] {
        ASSERT_TRUE(inst.waitForWritten("MMEM:DATA? \"___tmp__.TRC\"\r", std::chrono::seconds(5)));
        EXPECT_LT(viLock(other, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS);
        inst.send(record + "\r\n");
    });
    ViChar name[] = "out.trc";
    EXPECT_EQ(dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_PC, name, VI_FALSE), VI_SUCCESS);
    meanwhile.join();
    EXPECT_EQ(qvtest::readFile("out.trc"), record);
    EXPECT_EQ(inst.written(), ":DISP:TRAC:STAT1?\r" + storeTemporary + downloadTemporary +
                                  deleteTemporary + "*ESR?\r");
    EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(viUnlock(other), VI_SUCCESS);
    viClose(rm);
}

// A raw socket cannot keep other clients out: the trace is parked under a name of the
// session's own (8.3, not the usual one), stored, fetched and deleted under that name.
TEST(ReadChToFile, ASocketParksTheTraceUnderANameOfItsOwn) {
    CurrentTempDir dir;
    ScriptedInstrument inst(Link::Socket);
    const ViSession vi = inst.open();
    answerChannelStates(inst);
    answerCatalogBeforeTheStore(inst);
    inst.on("MMEM:CAT?\r", "", 1);
    inst.onPrefix("MMEM:DATA? \"QV", record + "\r\n");
    qvtest::passStatusChecks(inst);
    std::thread catalog([&] {
        // The catalog asked after the store lists whatever name the trace went under.
        ASSERT_TRUE(inst.waitForWritten("\"\rMMEM:CAT?\r", std::chrono::seconds(5)));
        const std::string parked = parkedName(inst.written());
        ASSERT_FALSE(parked.empty());
        inst.send("\"" + parked + ",TRC,10041\"\r\n");
    });
    ViChar name[] = "out.trc";
    EXPECT_EQ(dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_PC, name, VI_FALSE), VI_SUCCESS);
    catalog.join();
    EXPECT_EQ(qvtest::readFile("out.trc"), record);
    const std::string sent = inst.written();
    const std::string parked = parkedName(sent);
    ASSERT_TRUE(parked.starts_with("QV")) << sent;
    ASSERT_EQ(parked.size(), 12u) << sent;
    EXPECT_TRUE(parked.ends_with(".TRC")) << parked;
    EXPECT_EQ(sent, parkedTraceExchange(parked));
}

// A file of the user's named like the temporary trace file in the instrument is left
// alone on every link: the catalog shows the name taken, and the trace goes under a
// name of the session's own, stored, fetched and deleted under that name.
class ReadChToFileBesideAUsersFile : public ::testing::TestWithParam<Link> {};
INSTANTIATE_TEST_SUITE_P(TraceFile, ReadChToFileBesideAUsersFile,
                         ::testing::Values(Link::Serial, Link::Loop, Link::Vxi11, Link::Socket),
                         [](const auto& info) { return qvtest::linkName(info.param); });

TEST_P(ReadChToFileBesideAUsersFile, ParksTheTraceUnderAFreeNameOfItsOwn) {
    if (GetParam() == Link::Vxi11 && !qvtest::hasVxi11Link()) {
        GTEST_SKIP() << "no VXI-11 front in this build";
    }
    CurrentTempDir dir;
    ScriptedInstrument inst(GetParam());
    const ViSession vi = inst.open();
    answerChannelStates(inst);
    const std::string usersFile = "20000,80000,\"___tmp__.TRC,TRC,10041\"";
    inst.on("MMEM:CAT?\r", usersFile + "\r", 1);
    inst.on("MMEM:CAT?\r", "", 1);
    inst.onPrefix("MMEM:DATA? \"QV", record + "\r\n");
    qvtest::passStatusChecks(inst);
    std::thread catalog([&] {
        // After the store the catalog lists the user's file and the parked trace.
        ASSERT_TRUE(inst.waitForWritten("\"\rMMEM:CAT?\r", std::chrono::seconds(5)));
        const std::string parked = parkedName(inst.written());
        // A socket's response ends with a line feed (send() adds nothing).
        const std::string end = GetParam() == Link::Socket ? "\r\n" : "\r";
        inst.send(usersFile + ",\"" + parked + ",TRC,10041\"" + end);
    });
    ViChar name[] = "out.trc";
    EXPECT_EQ(dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_PC, name, VI_FALSE), VI_SUCCESS);
    catalog.join();
    EXPECT_EQ(qvtest::readFile("out.trc"), record);
    const std::string sent = inst.written();
    const std::string parked = parkedName(sent);
    ASSERT_TRUE(parked.starts_with("QV")) << sent;
    ASSERT_EQ(parked.size(), 12u) << sent;
    EXPECT_NE(parked, "___tmp__.TRC");
    EXPECT_TRUE(parked.ends_with(".TRC")) << parked;
    EXPECT_EQ(sent, parkedTraceExchange(parked));
}

// Each call parks under a name the catalog does not list, never under one it does; once
// the usual name and every name of the session's own are taken, the call fails plainly
// before anything is stored.
TEST(ReadChToFile, ParksOnlyUnderFreeNamesAndFailsWhenNoneIsLeft) {
    CurrentTempDir dir;
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    std::vector<std::string> taken = {"___tmp__.TRC"};
    const auto listing = [&taken] {
        std::string text = "20000,80000";
        for (const std::string& name : taken) text += ",\"" + name + ",TRC,10041\"";
        return text;
    };
    ViChar name[] = "out.trc";
    for (int round = 0; round < 9; ++round) {
        SCOPED_TRACE(round);
        inst.clearRules();
        inst.clearWritten();
        answerChannelStates(inst);
        inst.on("MMEM:CAT?\r", listing(), 1);
        inst.on("MMEM:CAT?\r", "", 1);
        inst.onPrefix("MMEM:DATA? \"QV", record + "\r\n");
        qvtest::passStatusChecks(inst);
        if (round == 8) {
            // The usual name and the eight of the session's own are all listed.
            EXPECT_EQ(dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_PC, name, VI_TRUE),
                      DVQV4200_ERROR_FILENAME_USED);
            EXPECT_EQ(inst.written(), ":DISP:TRAC:STAT1?\rMMEM:CAT?\r");
            break;
        }
        std::thread catalog([&] {
            // After the store the catalog lists the taken names and the parked trace.
            ASSERT_TRUE(inst.waitForWritten("\"\rMMEM:CAT?\r", std::chrono::seconds(5)));
            inst.send(listing() + ",\"" + parkedName(inst.written()) + ",TRC,10041\"");
        });
        const ViStatus status = dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_PC, name, VI_TRUE);
        catalog.join();
        ASSERT_EQ(status, VI_SUCCESS);
        const std::string sent = inst.written();
        const std::string parked = parkedName(sent);
        ASSERT_FALSE(parked.empty()) << sent;
        EXPECT_TRUE(std::find(taken.begin(), taken.end(), parked) == taken.end()) << parked;
        EXPECT_EQ(parked.size(), 12u) << parked;
        EXPECT_TRUE(parked.starts_with("QV") && parked.ends_with(".TRC")) << parked;
        taken.push_back(parked);
    }
}

// A catalog that cannot be read stores nothing: the call fails before the store.
TEST(ReadChToFile, ACatalogThatDoesNotComeStoresNothing) {
    CurrentTempDir dir;
    ScriptedInstrument inst(Link::Loop);
    const ViSession vi = inst.open();
    answerChannelStates(inst);
    qvtest::passStatusChecks(inst);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 100), VI_SUCCESS);
    ViChar name[] = "out.trc";
    EXPECT_EQ(dvQV4200_readChToFile(vi, 0, DVQV4200_LOCATION_PC, name, VI_FALSE), VI_ERROR_TMO);
    EXPECT_EQ(inst.written(), ":DISP:TRAC:STAT1?\rMMEM:CAT?\r");
    EXPECT_FALSE(std::filesystem::exists("out.trc"));
}

// ---- dvQV4200_writeFileToMem ------------------------------------------------------

TEST(WriteFileToMem, RefusedParametersSendNothing) {
    struct Case {
        const char* name;
        ViInt16 memory;
        ViStatus status;
        const char* written;
    };
    const std::vector<Case> cases = {
        {"bad", 0, VI_ERROR_PARAMETER4, ""},  // the memory is checked first
        {"TRACE2.TRC", 5, VI_ERROR_PARAMETER4, ""},
        {"TRACE2.CFG", 1, VI_ERROR_PARAMETER3, ""},
        {"ABCDEFGHI.TRC", 1, VI_ERROR_PARAMETER3, ""},
        // An instrument name is measured whole, backslashes included.
        {"C:\\TR\\A.TRC", 1, DVQV4200_ERROR_FILE_NOT_AVAILABLE, "MMEM:CAT?\r"},
        {"C:\\DIR\\A1.TRC", 1, VI_ERROR_PARAMETER3, ""},
        {"A\"B.TRC", 1, VI_ERROR_PARAMETER3, ""},
        {"A\x7F"
         "B.TRC",
         1, VI_ERROR_PARAMETER3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedInstrument inst(Link::Loop);
        const ViSession vi = inst.open();
        inst.on("MMEM:CAT?\r", "NONE\r");
        std::string name = c.name;
        EXPECT_EQ(dvQV4200_writeFileToMem(vi, name.data(), c.memory), c.status);
        EXPECT_EQ(inst.written(), c.written);
    }
}

TEST(WriteFileToMem, LoadsAFileOfTheCatalog) {
    struct Case {
        const char* catalog;
        ViStatus status;
        const char* written;
    };
    for (const Case c :
         {Case{"A.TRC,TRACE2.TRC\r", VI_SUCCESS,
               "MMEM:CAT?\rMMEM:LOAD:TRAC TRACE4,\"TRACE2.TRC\"\r*ESR?\r"},
          Case{"A.TRC,TRACE22.TRC\r", DVQV4200_ERROR_FILE_NOT_AVAILABLE, "MMEM:CAT?\r"}}) {
        SCOPED_TRACE(c.catalog);
        ScriptedInstrument inst(Link::Serial);
        const ViSession vi = inst.open();
        inst.on("MMEM:CAT?\r", c.catalog);
        qvtest::passStatusChecks(inst);
        ViChar name[] = "TRACE2.TRC";
        EXPECT_EQ(dvQV4200_writeFileToMem(vi, name, 4), c.status);
        EXPECT_EQ(inst.written(), c.written);
    }
}

}  // namespace
