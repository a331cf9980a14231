// Mass memory, trace files, setups and hardcopies, through the commands a controller
// sends and the exact bytes the instrument answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "errors.h"
#include "mass_memory.h"
#include "record.h"
#include "settings.h"
#include "sim_session.h"

namespace {

namespace e = qvsim::errors;
using namespace std::literals;

// Wraps bytes as a definite-length block: '#', the number of length digits, the length, then the
// data. "hello" becomes "#15hello", no data becomes "#10", and 1024 bytes start with "#41024". The
// view carries its own size, so NUL bytes in the data are kept.
std::string block(std::string_view data) {
    std::string length = std::to_string(data.size());
    return "#" + std::to_string(length.size()) + length + std::string(data);
}

// The parser has to take the block by its counted length. The 261 bytes, sent as "#3261" and the
// data, hold carriage returns, semicolons and quotes that would end or split the message if they
// were read as syntax.
TEST(MassMemory, DataRoundTripsEveryByteWithTheTwoByteTrailer) {
    SimSession sim;
    std::string data;
    for (int i = 0; i < 256; ++i) data.push_back(char(i));
    // A second run of terminators and separators at the very end stands right before the real
    // "\r", where a parser that stops early or late would lose or add a byte.
    data += "\r\r\n;\"";
    sim.cleared().send("MMEM:DATA \"LOGO.BMP\"," + block(data) + "\r");
    EXPECT_EQ(sim.nextErrorCode(), 0);
    // Asking in lower case shows that names match without regard to case. The "\r\n" after the
    // block is the trailer and is not counted in its length.
    EXPECT_EQ(sim.ask("MMEM:DATA? \"logo.bmp\""), block(data) + "\r\n");
}

// An empty file still answers a block, "#10" with the trailer, which tells it apart from a missing
// file, for which nothing is sent.
TEST(MassMemory, EmptyFileIsABlockOfLengthZero) {
    SimSession sim;
    sim.cleared().send("MMEM:DATA \"E.BIN\",#10\r");
    EXPECT_EQ(sim.ask("MMEM:DATA? \"E.BIN\""), "#10\r\n");
}

TEST(MassMemory, CatalogListsUsedFreeAndEachFileOnOneLine) {
    SimSession sim;
    sim.cleared().send("MMEM:DATA \"B.TXT\",#13abc\rMMEM:DATA \"A.CFG\",#15hello\r");
    // The two files hold 3 + 5 = 8 bytes. Only the data counts as used, not the names or the block
    // headers, and used plus free has to add up to the capacity.
    const std::size_t free = qvsim::MassMemory::capacity - 8;
    // B.TXT is stored first but A.CFG is listed first, so the expected order is by name and not by
    // time of storing. Each entry is name, extension and size inside one pair of quotes.
    EXPECT_EQ(sim.ask("MMEM:CAT?"),
              "8," + std::to_string(free) + ",\"A.CFG,CFG,5\",\"B.TXT,TXT,3\"\r");
}

TEST(MassMemory, StoringAgainReplacesAndDeleteRemoves) {
    SimSession sim;
    // The second store uses the other case and a shorter file, 2 bytes after 3. A second entry, or
    // a leftover "c", would show in the next answer.
    sim.cleared().send("MMEM:DATA \"X.BIN\",#13abc\rMMEM:DATA \"x.bin\",#12de\r");
    EXPECT_EQ(sim.ask("MMEM:DATA? \"X.BIN\""), "#12de\r\n");
    sim.send("MMEM:DEL \"X.BIN\"\r");
    EXPECT_EQ(sim.nextErrorCode(), 0);
    // A missing file gives an empty answer, not an empty block; the reason is only in the error
    // queue.
    EXPECT_EQ(sim.ask("MMEM:DATA? \"X.BIN\""), "");
    EXPECT_EQ(sim.nextErrorCode(), e::fileNameNotFound);
    sim.send("MMEM:DEL \"X.BIN\"\r");
    EXPECT_EQ(sim.nextErrorCode(), e::fileNameNotFound);
    // Both failures set the same bit, 0x10, the execution error of the standard event register.
    // Taking the errors from the queue has not cleared it, and an exact match shows that no
    // command error came with them.
    EXPECT_EQ(sim.eventRegister(), 0x10);
}

struct NameCase {
    std::string_view name;
    bool acceptable;
};

class FileNames : public testing::TestWithParam<NameCase> {};

// Calls the name rule directly, with no instrument in between. The name is printed on failure
// because the parameter index alone says little.
TEST_P(FileNames, StayInsideTheMemory) {
    EXPECT_EQ(qvsim::MassMemory::acceptableName(GetParam().name), GetParam().acceptable)
        << GetParam().name;
}

// The last two names mark the length limit: 26 letters and 6 digits make 32 characters, which is
// accepted, and one more is refused. The name with a NUL is built with its length of 3, since a
// view made from the plain literal would end at "a" and be a valid name.
INSTANTIATE_TEST_SUITE_P(
    Names, FileNames,
    testing::Values(NameCase{"TRACE1.TRC", true}, NameCase{"___tmp__.TRC", true},
                    NameCase{"SCREEN01", true}, NameCase{"", false}, NameCase{".", false},
                    NameCase{"..", false}, NameCase{"../x", false}, NameCase{"a/b", false},
                    NameCase{"A\\B.TRC", false}, NameCase{"C:X", false}, NameCase{"A B", false},
                    NameCase{".hidden", false}, NameCase{std::string_view("a\0b", 3), false},
                    NameCase{"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", true},
                    NameCase{"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", false}));

TEST(MassMemory, LimitsOnCountAndSize) {
    qvsim::MassMemory memory;
    std::vector<std::uint8_t> one(1);
    // One-byte files reach the limit on the count long before the limit on the size, so the next
    // refusal can only come from the count.
    for (std::size_t i = 0; i < qvsim::MassMemory::maxFiles; ++i)
        ASSERT_EQ(memory.store("F" + std::to_string(i), one), qvsim::MassMemory::Result::Ok);
    EXPECT_EQ(memory.store("ONEMORE", one), qvsim::MassMemory::Result::TooManyFiles);
    EXPECT_EQ(memory.store("F0", one), qvsim::MassMemory::Result::Ok);  // a replacement
    // F1 would grow to the whole capacity while the other files still hold a byte each, so the sum
    // is too large. Replacing a file gives back only that file's own old bytes.
    std::vector<std::uint8_t> big(qvsim::MassMemory::capacity);
    EXPECT_EQ(memory.store("F1", big), qvsim::MassMemory::Result::Full);
}

// Gives each case its own storage directory on the real file system, and builds options that point
// an instrument at it.
class StorageDirectory : public testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep runs in parallel apart. The directory is removed first in
        // case an earlier run left one of the same name, and it is not created here: the
        // instrument has to do that itself.
        dir = std::filesystem::temp_directory_path() /
              ("qvsim-storage-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Builds the same options at each call, so two sessions in one test open the same directory.
    qvsim::Options options() {
        qvsim::Options o;
        o.storageDirectory = dir;
        return o;
    }
    std::filesystem::path dir;
};

// The inner scope ends the first instrument before the second starts, so what the second one
// answers can only have come from the disk.
TEST_F(StorageDirectory, FilesSurviveARestart) {
    {
        SimSession sim(options());
        // The sv suffix keeps the NUL inside the four data bytes a, CR, b, NUL; as a plain C
        // string the message would be cut there.
        sim.send("MMEM:DATA \"KEEP.BIN\",#14a\rb\0\rMMEM:DATA \"GONE.BIN\",#11x\r"sv);
        sim.send("MMEM:DEL \"GONE.BIN\"\r");
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "KEEP.BIN"));
    EXPECT_FALSE(std::filesystem::exists(dir / "GONE.BIN"));
    SimSession restarted(options());
    // The length 9 is given for the same reason: "#14", four data bytes and the two-byte trailer.
    EXPECT_EQ(restarted.ask("MMEM:DATA? \"KEEP.BIN\""), std::string("#14a\rb\0\r\n", 9));
    EXPECT_EQ(restarted.ask("MMEM:DATA? \"GONE.BIN\""), "");
}

TEST_F(StorageDirectory, NamesThatWouldLeaveTheDirectoryAreRefused) {
    SimSession sim(options());
    sim.cleared().send("MMEM:DATA \"../ESCAPE.BIN\",#11x\rMMEM:DATA \"/tmp/ABS.BIN\",#11x\r");
    // Two refused messages leave two errors, one for the relative path and one for the absolute
    // path.
    EXPECT_EQ(sim.nextErrorCode(), e::fileNameError);
    EXPECT_EQ(sim.nextErrorCode(), e::fileNameError);
    EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "ESCAPE.BIN"));
    // is_empty throws if the directory does not exist, so this also needs the instrument to have
    // created it at start without any file stored.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// Symbolic links planted in the storage directory lead nowhere: one present at start is
// not loaded, storing a file of its name replaces the link (the file it pointed at
// stays as it was), deleting removes the link and not its target. Afterwards the
// instrument serves as usual.
TEST_F(StorageDirectory, SymbolicLinksInsideAreNeverFollowed) {
    // A sibling of the storage directory, so TearDown does not remove it; the last line of this
    // test does.
    const std::filesystem::path outside = dir.string() + "-outside";
    // The directory has to exist before the session starts, because the links must already be in
    // place when the instrument looks for files to load.
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(outside);
    // Both helpers work in binary mode and go around the instrument, so they show what is really
    // on the disk.
    const auto writeText = [](const std::filesystem::path& p, std::string_view text) {
        std::ofstream(p, std::ios::binary) << text;
    };
    const auto readText = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    writeText(outside / "SECRET.TXT", "secret");
    writeText(outside / "VICTIM.TXT", "victim");
    writeText(outside / "KEEP.TXT", "keep");
    std::filesystem::create_symlink(outside / "SECRET.TXT", dir / "READ.BIN");
    std::filesystem::create_symlink(outside / "VICTIM.TXT", dir / "WRITE.BIN");
    std::filesystem::create_symlink(outside / "KEEP.TXT", dir / "DEL.BIN");
    // A link to a directory is planted as well, so that loading must neither enter it nor list
    // what it leads to.
    std::filesystem::create_directory_symlink(outside, dir / "SUBDIR");

    SimSession sim(options());
    sim.cleared();
    EXPECT_EQ(sim.query("MMEM:CAT?"), "0,4194304");  // no link was loaded
    EXPECT_EQ(sim.ask("MMEM:DATA? \"READ.BIN\""), "");
    EXPECT_EQ(sim.nextErrorCode(), e::fileNameNotFound);

    sim.send("MMEM:DATA \"WRITE.BIN\",#13new\r");
    EXPECT_EQ(sim.nextErrorCode(), 0);
    EXPECT_EQ(readText(outside / "VICTIM.TXT"), "victim");
    // is_symlink looks at the entry itself. Reading the text alone could not tell a new regular
    // file from a link whose target had been overwritten.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "WRITE.BIN"));
    EXPECT_EQ(readText(dir / "WRITE.BIN"), "new");

    // The link was not loaded, so the name has to be stored before the delete can find it. The
    // store already puts a regular file in the link's place.
    sim.send("MMEM:DATA \"DEL.BIN\",#11x\rMMEM:DEL \"DEL.BIN\"\r");
    EXPECT_EQ(sim.nextErrorCode(), 0);
    EXPECT_EQ(readText(outside / "KEEP.TXT"), "keep");
    // symlink_status does not follow links, so a link left behind would be seen here even if its
    // target were gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "DEL.BIN")));

    EXPECT_EQ(sim.ask("*IDN?"), "DV Instruments,QV4204,SIM00001,1.02\r");
    EXPECT_EQ(sim.ask("MMEM:DATA? \"WRITE.BIN\""), "#13new\r\n");
    std::filesystem::remove_all(outside);
}

// A hard link in the storage directory to a file outside it is refused like a symbolic
// link: not loaded, and storing a file of its name replaces the entry without writing
// the file it shares.
TEST_F(StorageDirectory, FilesWithOtherHardLinksAreRefusedLikeSymbolicLinks) {
    const std::filesystem::path outside = dir.string() + "-outside";
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "SECRET.TXT", std::ios::binary) << "secret";
    std::ofstream(outside / "VICTIM.TXT", std::ios::binary) << "victim";
    std::ofstream(dir / "MINE.BIN", std::ios::binary) << "mine";
    std::filesystem::create_hard_link(outside / "SECRET.TXT", dir / "READ.BIN");
    std::filesystem::create_hard_link(outside / "VICTIM.TXT", dir / "WRITE.BIN");

    SimSession sim(options());
    sim.cleared();
    EXPECT_EQ(sim.query("MMEM:CAT?"), "4,4194300,\"MINE.BIN,BIN,4\"");
    EXPECT_EQ(sim.ask("MMEM:DATA? \"READ.BIN\""), "");
    EXPECT_EQ(sim.nextErrorCode(), e::fileNameNotFound);
    sim.send("MMEM:DATA \"WRITE.BIN\",#13new\r");
    EXPECT_EQ(sim.nextErrorCode(), 0);
    std::ifstream victim(outside / "VICTIM.TXT", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "victim");
    EXPECT_EQ(std::filesystem::hard_link_count(dir / "WRITE.BIN"), 1u);
    std::filesystem::remove_all(outside);
}

// A temporary that a simulator killed in the middle of a store left behind is removed
// at the next start; one of a process that still runs (it may be storing now) stays.
TEST_F(StorageDirectory, TemporariesOfSimulatorsThatAreGoneAreRemovedAtStart) {
    std::filesystem::create_directories(dir);
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string left = ".TRACE.BIN.qvsim-" + std::to_string(gone) + "-0-1a2b.tmp";
    const std::string running = ".SETUP.CFG.qvsim-1-0-ff.tmp";  // process 1 runs as long as we do
    std::ofstream(dir / left) << "half";
    std::ofstream(dir / running) << "half";
    std::ofstream(dir / "KEEP.BIN") << "kept";
    SimSession sim(options());
    EXPECT_FALSE(std::filesystem::exists(dir / left));
    EXPECT_TRUE(std::filesystem::exists(dir / running));
    EXPECT_EQ(sim.query("MMEM:CAT?"), "4,4194300,\"KEEP.BIN,BIN,4\"");
}

TEST(TraceFiles, StoreWritesTheFixedRecordDataAndLoadFillsAReference) {
    SimSession sim;
    sim.cleared().send("MMEM:STOR:TRAC INT2,\"TRACE2.TRC\"\r");
    EXPECT_EQ(sim.nextErrorCode(), 0);
    std::string file = sim.ask("MMEM:DATA? \"TRACE2.TRC\"");
    // The file holds the 10034 bytes after "#510034", so the block is the record.
    ASSERT_EQ(file.size(), qvsim::fixedRecordSize + 2);
    EXPECT_EQ(file.substr(0, 7), "#510034");
    EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
    EXPECT_EQ(std::uint8_t(file[7]), 2);  // the channel
    // A reference that was never filled has no data to send: the answer is empty and an error is
    // queued. This also shows that the later answer comes from the load.
    EXPECT_EQ(sim.ask("TRAC? TRACE4"), "");
    EXPECT_EQ(sim.nextErrorCode(), e::dataCorruptOrStale);
    sim.send("MMEM:LOAD:TRAC TRACE4,\"trace2.trc\"\r");
    EXPECT_EQ(sim.nextErrorCode(), 0);
    std::string reference = sim.ask("TRAC? TRACE4");
    ASSERT_EQ(reference.size(), qvsim::fixedRecordSize + qvsim::traceTrailerSize);
    // Only the record is compared, because a trace answer and a file answer end in trailers of
    // different kinds.
    EXPECT_EQ(reference.substr(0, qvsim::fixedRecordSize), file.substr(0, qvsim::fixedRecordSize));
}

TEST(TraceFiles, LoadRefusesMissingAndForeignFiles) {
    SimSession sim;
    sim.cleared().send("MMEM:LOAD:TRAC TRACE1,\"NONE.TRC\"\r");
    EXPECT_EQ(sim.nextErrorCode(), e::fileNameNotFound);
    sim.send("MMEM:DATA \"BAD.TRC\",#13abc\rMMEM:LOAD:TRAC TRACE1,\"BAD.TRC\"\r");
    EXPECT_EQ(sim.nextErrorCode(), e::dataCorruptOrStale);
    // BAD.TRC is still unreadable as a trace, yet the error is about the parameter: INT1 is a live
    // channel and not a reference, and that is judged before the file's contents.
    sim.send("MMEM:LOAD:TRAC INT1,\"BAD.TRC\"\r");
    EXPECT_EQ(sim.nextErrorCode(), e::illegalParameterValue);
}

TEST(Setups, SystSetQueryIsAFourDigitBlockThatRestoresEverySetting) {
    SimSession sim;
    // One message sets everything. A leading colon goes back to the root of the command tree,
    // while a header without one continues from the path before it, as OFFS does after
    // VOLT3:RANG:PTP.
    sim.cleared().send(
        "INP3:COUP AC;:VOLT3:RANG:PTP 40V;OFFS -3.25;:DISP:TRAC:Y:PDIV3 10;:TRIG:LEV 1.5;"
        "HOLD 0.25;:DISP:CURS:TIME2:POS 1.25;:HCOP:DEST \"SCREEN02\";:FUNC RES;:RANG:OHM 800;"
        ":RANG4:AUTO 0;:SYST:LANG ITA;:DISP:TRAC:X:PDIV 2.5E-6;:SWE:OFFS:TIME 1e-6\r");
    ASSERT_EQ(sim.nextErrorCode(), 0);
    const std::string queries =
        "INP3:COUP?;:VOLT3:RANG:PTP?;OFFS?;:DISP:TRAC:Y:PDIV3?;:TRIG:LEV?;HOLD?;"
        ":DISP:CURS:TIME2:POS?;:HCOP:DEST?;:FUNC?;:RANG:OHM?;:RANG4:AUTO?;:SYST:LANG?;"
        ":DISP:TRAC:X:PDIV?;:SWE:OFFS:TIME?";
    const std::string before = sim.query(queries);
    std::string setup = sim.ask("SYST:SET?");
    // Six header characters, 1024 bytes of setup and the two-byte trailer make 1032.
    ASSERT_EQ(setup.size(), 6 + qvsim::setupDataSize + 2);
    EXPECT_EQ(setup.substr(0, 6), "#41024");
    EXPECT_EQ(setup.substr(setup.size() - 2), "\r\n");

    sim.send("*RST\r");
    // Guards the comparison that follows: if the reset left these settings as they were, a recall
    // that did nothing would pass too.
    ASSERT_NE(sim.query(queries), before);
    // Recalled as the driver sends it: SYST:SET, a blank, the block and a carriage return.
    sim.send("SYST:SET " + setup.substr(0, setup.size() - 2) + "\r");
    EXPECT_EQ(sim.nextErrorCode(), 0);
    EXPECT_EQ(sim.query(queries), before);
    // Pins the text as well, since equal answers before and after would not show that the values
    // were the ones sent. Number formats differ between queries: 2.5E-6 for one time and 1e-06 for
    // another.
    EXPECT_EQ(before, "AC;40V;-3.25;10;1.5;0.25;1.25;\"SCREEN02\";RES;800;0;ITA;2.5E-6;1e-06");
}

TEST(Setups, CorruptSetupBlockIsRefusedAndChangesNothing) {
    SimSession sim;
    sim.cleared();
    auto data = qvsim::encodeSetup(qvsim::Settings::defaults());
    std::string good(data.begin(), data.end());
    std::string flipped = good;
    // One bit changes while the block header and the length stay right, so the refusal has to come
    // from looking at the contents.
    flipped[100] = char(flipped[100] ^ 0x01);
    for (const std::string& bad : {flipped, good.substr(0, 1000), std::string(1024, '\0')}) {
        // The level is set in a message of its own and takes effect first. If the bad setup were
        // applied even in part, the level could move away from 2.
        sim.send("TRIG:LEV 2\rSYST:SET " + block(bad) + "\r");
        EXPECT_EQ(sim.nextErrorCode(), e::invalidBlockData);
        EXPECT_EQ(sim.query("TRIG:LEV?"), "2");
    }
}

// encodeSetup writes the values as they are given and decodeSetup judges them. An offset of
// exactly 0.08 V is accepted, so the limit belongs to the allowed range.
TEST(Setups, DecodeRefusesValuesOutsideTheTables) {
    qvsim::Settings s = qvsim::Settings::defaults();
    s.channels[1].rangeRow = 0;
    s.channels[1].offset = 0.5;  // more than the 0.08 V that row allows
    EXPECT_FALSE(qvsim::decodeSetup(qvsim::encodeSetup(s)));
    s.channels[1].offset = 0.08;
    EXPECT_TRUE(qvsim::decodeSetup(qvsim::encodeSetup(s)));
}

TEST(Setups, StoreStateAndLoadStateThroughMassMemory) {
    SimSession sim;
    sim.cleared().send("TRIG:SOUR INT3;:AVER:COUN 64\rMMEM:STORE:STATE \"SETUP1.CFG\"\r*RST\r");
    // Confirms that the reset undid both settings, so INT3 and 64 can only come back from the
    // file.
    ASSERT_EQ(sim.query("TRIG:SOUR?;:AVER:COUN?"), "INT1;16");
    sim.send("MMEM:LOAD:STATE \"setup1.cfg\"\r");
    EXPECT_EQ(sim.nextErrorCode(), 0);
    EXPECT_EQ(sim.query("TRIG:SOUR?;:AVER:COUN?"), "INT3;64");
    // The file is the setup data: downloaded it is the same block SYST:SET? answers.
    EXPECT_EQ(sim.ask("MMEM:DATA? \"SETUP1.CFG\""), sim.ask("SYST:SET?"));
    sim.send("MMEM:LOAD:STATE \"NONE.CFG\"\r");
    EXPECT_EQ(sim.nextErrorCode(), e::fileNameNotFound);
    sim.send("MMEM:DATA \"JUNK.CFG\",#13abc\rMMEM:LOAD:STATE \"JUNK.CFG\"\r");
    // A file that is not a setup is reported as corrupt data, while the same fault in a block sent
    // with SYST:SET is invalid block data.
    EXPECT_EQ(sim.nextErrorCode(), e::dataCorruptOrStale);
}

// Bitmap header fields, little-endian as the format has them.
std::uint32_t le32(const std::string& s, std::size_t at) {
    // Each char goes through uint8_t first, because a signed char of 0x80 or more would fill the
    // upper bits with ones. The bytes BE 25 00 00 give 0x25BE, which is 9662.
    return std::uint32_t(std::uint8_t(s[at])) | std::uint32_t(std::uint8_t(s[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(s[at + 3])) << 24;
}

TEST(Hardcopy, BitmapToAFileLandsInMassMemory) {
    SimSession sim;
    sim.cleared().send("HCOP:DEST \"SCREEN01\"\rHCOP:DEST \"\"\rHCOP:DEV:LANG BMP; COL 0\r");
    sim.send("HCOP:SDUM\r");
    EXPECT_EQ(sim.nextErrorCode(), 0);
    std::string answer = sim.ask("MMEM:DATA? \"SCREEN01\"");
    // At one bit per pixel a row of 320 takes 40 bytes, which needs no padding, and 240 rows take
    // 9600. The two headers of 14 and 40 bytes and a palette of two 4-byte entries add 62, giving
    // 9662.
    ASSERT_EQ(answer.substr(0, 6), "#49662");
    std::string bmp = answer.substr(6, 9662);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(le32(bmp, 2), 9662u);
    EXPECT_EQ(le32(bmp, 18), 320u);
    EXPECT_EQ(le32(bmp, 22), 240u);
    EXPECT_EQ(std::uint8_t(bmp[28]), 1);  // bits per pixel: monochrome
}

std::uint16_t le16(const std::string& s, std::size_t at) {
    return std::uint16_t(std::uint8_t(s[at]) | std::uint8_t(s[at + 1]) << 8);
}

// The colour picture is a 16-colour bitmap of the whole screen, larger than one
// 10300-byte transfer: "MMEM:DATA?" sends it whole, as a block with five length digits.
TEST(Hardcopy, ColourBitmapIsAPaletteBitmapOfTheWholeScreen) {
    SimSession sim;
    sim.cleared().send("HCOP:DEST \"COLOUR.BMP\";DEV:LANG BMP; COL 1\rHCOP:SDUM\r");
    EXPECT_EQ(sim.nextErrorCode(), 0);
    std::string answer = sim.ask("MMEM:DATA? \"COLOUR.BMP\"");
    // At four bits per pixel a row takes 160 bytes, so the picture is 38400 bytes. Headers of 54
    // bytes and 16 palette entries of 4 bytes bring it to 38518.
    ASSERT_EQ(answer.substr(0, 7), "#538518");
    ASSERT_EQ(answer.size(), 7 + 38518 + 2u);
    EXPECT_EQ(answer.substr(7 + 38518), "\r\n");
    std::string bmp = answer.substr(7, 38518);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(le32(bmp, 2), 38518u);
    EXPECT_EQ(le32(bmp, 18), 320u);
    EXPECT_EQ(le32(bmp, 22), 240u);
    EXPECT_EQ(le16(bmp, 28), 4);  // bits per pixel: 16 colours
    // The catalog gives the size of the file itself, without the seven header characters and the
    // trailer of the download.
    EXPECT_NE(sim.query("MMEM:CAT?").find("\"COLOUR.BMP,BMP,38518\""), std::string::npos);
}

struct HardcopyFailure {
    std::string_view setup;
    int error;
};

class HardcopyFailures : public testing::TestWithParam<HardcopyFailure> {};

TEST_P(HardcopyFailures, AreExecutionErrorsAndStoreNothing) {
    SimSession sim;
    // The setup and the dump are separate messages. The setup has to be accepted, since an error
    // from it would come out of the queue first.
    sim.cleared().send(std::string(GetParam().setup) + "\rHCOP:SDUM\r");
    EXPECT_EQ(sim.nextErrorCode(), GetParam().error);
    EXPECT_EQ(sim.eventRegister(), 0x10);
    // Nothing used and the whole capacity free means that no empty or partial file was left
    // behind.
    EXPECT_EQ(sim.query("MMEM:CAT?"), "0," + std::to_string(qvsim::MassMemory::capacity));
}

INSTANTIATE_TEST_SUITE_P(
    Setups, HardcopyFailures,
    testing::Values(HardcopyFailure{"HCOP:DEST \"SCREEN01\";DEV:LANG PCL", e::executionError},
                    HardcopyFailure{"HCOP:DEST \"SCREEN01\";DEV:LANG GIF", e::executionError},
                    HardcopyFailure{"HCOP:DEST \"\"", e::settingsConflict}));

// "NET" names a port, so no file of that name may appear in the catalog. The abort comes after the
// dump and must not raise an error.
TEST(Hardcopy, ToAPortStoresNothingAndAbortIsAccepted) {
    SimSession sim;
    sim.cleared().send("HCOP:DEST \"NET\"\rHCOP:SDUM\rHCOP:SDUM:UNDO\r");
    EXPECT_EQ(sim.nextErrorCode(), 0);
    EXPECT_EQ(sim.query("MMEM:CAT?"), "0," + std::to_string(qvsim::MassMemory::capacity));
}

}  // namespace
