// Files between the PC and the instrument's memory, against the simulator: any file and
// trace files make byte-identical round trips, trace files read back into the volts of
// the trace they hold, and a trace file loads into a reference memory.
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "sim_fixture.h"

namespace {

using qvinteg::bytesOf;
using qvinteg::DriverSession;
using qvinteg::readFile;
using qvinteg::writeFile;

namespace fs = std::filesystem;

// Every byte value, carriage returns, line feeds and "#" included.
std::vector<std::uint8_t> binaryContent(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t((i * 7 + i / 256) & 0xFF);
    return bytes;
}

struct Waveform {
    std::vector<ViReal64> volts = std::vector<ViReal64>(DVQV4200_TRACE_POINTS, -999.0);
    ViInt32 points = -1;
    ViReal64 interval = -1.0;
};

class Files : public DriverSession {
protected:
    ViStatus transfer(const std::string& name, ViInt16 direction, ViBoolean overwrite) {
        std::string n = name;
        return dvQV4200_fileTransfer(vi_, n.data(), direction, overwrite);
    }
    ViStatus traceToFile(ViInt16 location, const std::string& name, ViBoolean overwrite) {
        std::string n = name;
        return dvQV4200_readChToFile(vi_, 0, location, n.data(), overwrite);
    }
    ViStatus fileToArray(ViInt16 location, const std::string& name, Waveform& w) {
        std::string n = name;
        return dvQV4200_readFileToArr(vi_, location, n.data(), w.volts.data(), &w.points, 0,
                                      &w.interval);
    }
    bool inCatalog(const std::string& name) {
        return query("MMEM:CAT?").find("\"" + name + ",") != std::string::npos;
    }
    std::vector<std::uint8_t> stored(const std::string& name) {
        return queryBlock("MMEM:DATA? \"" + name + "\"", 2).data;
    }
    // The channel-1 waveform of a stopped acquisition, which later reads repeat.
    Waveform frozenTrace() {
        EXPECT_EQ(dvQV4200_runAcquisition(vi_, VI_FALSE), VI_SUCCESS);
        Waveform w;
        EXPECT_EQ(dvQV4200_readChToArr(vi_, 0, w.volts.data(), &w.points, 0, &w.interval),
                  VI_SUCCESS);
        EXPECT_EQ(w.points, DVQV4200_TRACE_POINTS);
        return w;
    }
};

// Plain files get a block header on the way in and lose it on the way out. Each row
// uploads once (the driver waits 1.5 s for the instrument to store a file).
TEST_P(Files, AnyFileMakesAByteIdenticalRoundTrip) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> content;
        const char* header;
    };
    const std::vector<Case> cases{
        {"DATA.BIN", binaryContent(4096), "MMEM:DATA \"DATA.BIN\", #44096"},
        // The largest that fits the driver's buffer with its header, both ways.
        {"BIG.DAT", binaryContent(10000), "MMEM:DATA \"BIG.DAT\", #510000"},
        {"NOTES.TXT", bytesOf("first line\r\nsecond line\r\n#not a block\n"),
         "MMEM:DATA \"NOTES.TXT\", #238"},
    };
    fs::create_directory("pc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(fs::path("pc") / c.name, c.content);
        {
            qvinteg::WireLog log;
            ASSERT_EQ(transfer("pc/" + std::string(c.name), DVQV4200_TRANSFER_UPLOAD, VI_FALSE),
                      VI_SUCCESS);
            std::string expected = "MMEM:CAT?\r" + std::string(c.header);
            expected.append(c.content.begin(), c.content.end());
            expected += "\r*ESR?\r";
            EXPECT_EQ(log.written(vi_), expected);
        }
        EXPECT_TRUE(inCatalog(c.name));
        EXPECT_EQ(stored(c.name), c.content);

        ASSERT_EQ(transfer(c.name, DVQV4200_TRANSFER_DOWNLOAD, VI_FALSE), VI_SUCCESS);
        EXPECT_EQ(readFile(c.name), c.content);
        EXPECT_EQ(timeout(), 4000u);
    }
}

TEST_P(Files, TransfersRefuseToReplaceUnlessAskedAndReportMissingFiles) {
    const std::vector<std::uint8_t> first = binaryContent(300);
    const std::vector<std::uint8_t> second = bytesOf("replaced");
    fs::create_directory("pc");
    writeFile("pc/KEEP.BIN", first);
    ASSERT_EQ(transfer("pc/KEEP.BIN", DVQV4200_TRANSFER_UPLOAD, VI_FALSE), VI_SUCCESS);

    // The instrument's file stays as it is.
    writeFile("pc/KEEP.BIN", second);
    EXPECT_EQ(transfer("pc/KEEP.BIN", DVQV4200_TRANSFER_UPLOAD, VI_FALSE),
              DVQV4200_ERROR_FILENAME_USED);
    EXPECT_EQ(stored("KEEP.BIN"), first);

    // So does a PC file.
    writeFile("KEEP.BIN", second);
    EXPECT_EQ(transfer("KEEP.BIN", DVQV4200_TRANSFER_DOWNLOAD, VI_FALSE),
              DVQV4200_ERROR_FILENAME_USED);
    EXPECT_EQ(readFile("KEEP.BIN"), second);
    EXPECT_EQ(transfer("KEEP.BIN", DVQV4200_TRANSFER_DOWNLOAD, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(readFile("KEEP.BIN"), first);

    // Replacing the instrument's file deletes it first.
    ASSERT_EQ(transfer("pc/KEEP.BIN", DVQV4200_TRANSFER_UPLOAD, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(stored("KEEP.BIN"), second);

    EXPECT_EQ(transfer("NOPE.BIN", DVQV4200_TRANSFER_DOWNLOAD, VI_TRUE),
              DVQV4200_ERROR_FILE_NOT_AVAILABLE);
    EXPECT_FALSE(fs::exists("NOPE.BIN"));
    EXPECT_EQ(transfer("pc/NOPE.BIN", DVQV4200_TRANSFER_UPLOAD, VI_TRUE),
              DVQV4200_ERROR_FILE_NOT_AVAILABLE);
    EXPECT_FALSE(inCatalog("NOPE.BIN"));
    EXPECT_EQ(eventRegister() & 0x30, 0);
}

// A trace stored on the PC and in the instrument reads back into the same volts, and
// the PC file holds exactly the block the instrument keeps.
TEST_P(Files, TraceFilesHoldTheTraceOnThePcAndInTheInstrument) {
    const Waveform trace = frozenTrace();

    ASSERT_EQ(traceToFile(DVQV4200_LOCATION_PC, "WAVE.TRC", VI_FALSE), VI_SUCCESS);
    ASSERT_EQ(traceToFile(DVQV4200_LOCATION_INSTRUMENT, "WAVE2.TRC", VI_FALSE), VI_SUCCESS);
    // The temporary file is gone from both sides.
    EXPECT_FALSE(fs::exists(DVQV4200_TEMP_TRACE_FILE));
    EXPECT_FALSE(inCatalog(DVQV4200_TEMP_TRACE_FILE));
    EXPECT_TRUE(inCatalog("WAVE2.TRC"));

    const std::vector<std::uint8_t> pcFile = readFile("WAVE.TRC");
    EXPECT_EQ(pcFile, blockBytes(queryBlock("MMEM:DATA? \"WAVE2.TRC\"", 2)));
    EXPECT_EQ(std::string(pcFile.begin(), pcFile.begin() + 7), "#510034");

    for (const auto location : {DVQV4200_LOCATION_PC, DVQV4200_LOCATION_INSTRUMENT}) {
        SCOPED_TRACE(location == DVQV4200_LOCATION_PC ? "from the PC" : "from the instrument");
        Waveform w;
        ASSERT_EQ(
            fileToArray(location, location == DVQV4200_LOCATION_PC ? "WAVE.TRC" : "WAVE2.TRC", w),
            VI_SUCCESS);
        EXPECT_EQ(w.points, trace.points);
        EXPECT_EQ(w.interval, trace.interval);
        EXPECT_EQ(w.volts, trace.volts);
    }
    EXPECT_EQ(timeout(), 4000u);
}

TEST_P(Files, TraceFilesAreNotReplacedUnlessAsked) {
    frozenTrace();
    ASSERT_EQ(traceToFile(DVQV4200_LOCATION_PC, "WAVE.TRC", VI_FALSE), VI_SUCCESS);
    ASSERT_EQ(traceToFile(DVQV4200_LOCATION_INSTRUMENT, "WAVE.TRC", VI_FALSE), VI_SUCCESS);
    writeFile("WAVE.TRC", bytesOf("old"));
    EXPECT_EQ(traceToFile(DVQV4200_LOCATION_PC, "WAVE.TRC", VI_FALSE),
              DVQV4200_ERROR_FILENAME_USED);
    EXPECT_EQ(readFile("WAVE.TRC"), bytesOf("old"));
    EXPECT_EQ(traceToFile(DVQV4200_LOCATION_INSTRUMENT, "WAVE.TRC", VI_FALSE),
              DVQV4200_ERROR_FILENAME_USED);

    ASSERT_EQ(traceToFile(DVQV4200_LOCATION_PC, "WAVE.TRC", VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(readFile("WAVE.TRC"), blockBytes(queryBlock("MMEM:DATA? \"WAVE.TRC\"", 2)));
    ASSERT_EQ(traceToFile(DVQV4200_LOCATION_INSTRUMENT, "WAVE.TRC", VI_TRUE), VI_SUCCESS);

    Waveform w;
    EXPECT_EQ(fileToArray(DVQV4200_LOCATION_INSTRUMENT, "GONE.TRC", w),
              DVQV4200_ERROR_FILE_NOT_AVAILABLE);
    EXPECT_EQ(fileToArray(DVQV4200_LOCATION_PC, "GONE.TRC", w), DVQV4200_ERROR_FILE_NOT_AVAILABLE);
    EXPECT_EQ(w.points, -1);
}

// A file of the user's that has the parking name in the instrument survives a trace
// stored on the PC, content and all; the trace is parked elsewhere and taken away.
TEST_P(Files, AUsersFileOfTheParkingNameSurvivesATraceForThePc) {
    frozenTrace();
    const std::vector<std::uint8_t> mine = binaryContent(300);
    std::string store = std::string("MMEM:DATA \"") + DVQV4200_TEMP_TRACE_FILE + "\",#3300";
    store.append(mine.begin(), mine.end());
    store += "\r";
    ViUInt32 written = 0;
    ASSERT_EQ(
        viWrite(vi_, reinterpret_cast<ViConstBuf>(store.data()), ViUInt32(store.size()), &written),
        VI_SUCCESS);
    ASSERT_EQ(eventRegister(), 0);
    const std::string catalogBefore = query("MMEM:CAT?");

    ASSERT_EQ(traceToFile(DVQV4200_LOCATION_PC, "WAVE.TRC", VI_FALSE), VI_SUCCESS);
    EXPECT_EQ(stored(DVQV4200_TEMP_TRACE_FILE), mine);
    EXPECT_EQ(query("MMEM:CAT?"), catalogBefore);
    ASSERT_EQ(traceToFile(DVQV4200_LOCATION_INSTRUMENT, "WAVE2.TRC", VI_FALSE), VI_SUCCESS);
    EXPECT_EQ(readFile("WAVE.TRC"), blockBytes(queryBlock("MMEM:DATA? \"WAVE2.TRC\"", 2)));
}

// Both directions move a file through one 10300-byte buffer: an upload holds the
// command head, the file and a carriage return; a download the block and the 2 bytes
// behind it. The largest files that fit arrive whole, one byte more is refused and
// leaves the destination as it was.
TEST_P(Files, TransfersStopAtTheSizeOfTheTransferBuffer) {
    // The head "MMEM:DATA \"UP.BIN\", #510272" is 27 bytes: 10300 - 27 - 1 remain.
    constexpr std::size_t largestUpload = 10272;
    writeFile("UP.BIN", binaryContent(largestUpload + 1));
    EXPECT_EQ(transfer("UP.BIN", DVQV4200_TRANSFER_UPLOAD, VI_FALSE),
              DVQV4200_ERROR_FILE_CONTENT_INVALID);
    EXPECT_FALSE(inCatalog("UP.BIN"));
    writeFile("UP.BIN", binaryContent(largestUpload));
    ASSERT_EQ(transfer("UP.BIN", DVQV4200_TRANSFER_UPLOAD, VI_FALSE), VI_SUCCESS);
    EXPECT_EQ(stored("UP.BIN"), binaryContent(largestUpload));

    // "#5", five digits, the data and 2 bytes: 10300 - 9 for the file. Files that large
    // come into the instrument some other way than through the driver.
    constexpr std::size_t largestDownload = 10291;
    for (const std::size_t size : {largestDownload, largestDownload + 1}) {
        std::string store =
            "MMEM:DATA \"D" + std::to_string(size) + ".BIN\",#5" + std::to_string(size);
        const std::vector<std::uint8_t> content = binaryContent(size);
        store.append(content.begin(), content.end());
        store += "\r";
        ViUInt32 written = 0;
        ASSERT_EQ(viWrite(vi_, reinterpret_cast<ViConstBuf>(store.data()), ViUInt32(store.size()),
                          &written),
                  VI_SUCCESS);
        ASSERT_EQ(eventRegister(), 0);
    }
    const std::string fits = "D" + std::to_string(largestDownload) + ".BIN";
    ASSERT_EQ(transfer(fits, DVQV4200_TRANSFER_DOWNLOAD, VI_FALSE), VI_SUCCESS);
    EXPECT_EQ(readFile(fits), binaryContent(largestDownload));

    // Refused as it arrives: a serial read knows the size from the block header, a LAN
    // read finds the block cut short. Nothing is written on the PC.
    const std::string tooLarge = "D" + std::to_string(largestDownload + 1) + ".BIN";
    EXPECT_EQ(
        transfer(tooLarge, DVQV4200_TRANSFER_DOWNLOAD, VI_FALSE),
        serial() ? VI_ERROR_INSTR_INTERPRETING_RESPONSE : DVQV4200_ERROR_FILE_CONTENT_INVALID);
    EXPECT_FALSE(fs::exists(tooLarge));
    EXPECT_EQ(timeout(), 4000u);
}

// A trace file from the PC goes into the instrument as it is, comes back unchanged, and
// loads into a reference memory, which then shows the very trace it was taken from. In the
// fixed-header format the reference and the live trace answer the same bytes.
TEST_P(Files, ATraceFileFromThePcLoadsIntoAReferenceMemory) {
    ASSERT_EQ(dvQV4200_reset(vi_), VI_SUCCESS);
    frozenTrace();
    fs::create_directory("pc");
    ASSERT_EQ(traceToFile(DVQV4200_LOCATION_PC, "pc/REF.TRC", VI_FALSE), VI_SUCCESS);
    const std::vector<std::uint8_t> file = readFile("pc/REF.TRC");

    ASSERT_EQ(transfer("pc/REF.TRC", DVQV4200_TRANSFER_UPLOAD, VI_FALSE), VI_SUCCESS);
    EXPECT_EQ(blockBytes(queryBlock("MMEM:DATA? \"REF.TRC\"", 2)), file);
    ASSERT_EQ(transfer("REF.TRC", DVQV4200_TRANSFER_DOWNLOAD, VI_FALSE), VI_SUCCESS);
    EXPECT_EQ(readFile("REF.TRC"), file);

    std::string name = "REF.TRC";
    ASSERT_EQ(dvQV4200_writeFileToMem(vi_, name.data(), 3), VI_SUCCESS);
    const qvinteg::Block live = queryBlock("TRAC? INT1", 5);
    const qvinteg::Block reference = queryBlock("TRAC? TRACE3", 5);
    EXPECT_EQ(blockBytes(reference), blockBytes(live));
    EXPECT_EQ(reference.trailer, live.trailer);

    std::string missing = "NONE.TRC";
    EXPECT_EQ(dvQV4200_writeFileToMem(vi_, missing.data(), 1), DVQV4200_ERROR_FILE_NOT_AVAILABLE);
    EXPECT_EQ(eventRegister() & 0x30, 0);
}

// Two sessions on one instrument store traces of different channels on the PC at the
// same time: each file holds its own session's channel, and the instrument's memory
// keeps no trace parked for the PC. A serial line has one client only.
class LanFiles : public Files {};

TEST_P(LanFiles, TwoSessionsStoringTracesAtOnceKeepTheirOwn) {
    ASSERT_EQ(dvQV4200_runAcquisition(vi_, VI_FALSE), VI_SUCCESS);
    const std::string catalogBefore = query("MMEM:CAT?");
    ViSession second = VI_NULL;
    ASSERT_EQ(dvQV4200_init(resource(), VI_FALSE, &second), VI_SUCCESS);
    const fs::path dir = fs::temp_directory_path() / ("dvqv-swap-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Each channel's file, stored alone, as the reference.
    const auto store = [&](ViSession vi, ViInt16 channel, const fs::path& file) {
        std::string name = file.string();
        return dvQV4200_readChToFile(vi, channel, DVQV4200_LOCATION_PC, name.data(), VI_TRUE);
    };
    ASSERT_EQ(store(vi_, 0, dir / "REF0.TRC"), VI_SUCCESS);
    ASSERT_EQ(store(vi_, 1, dir / "REF1.TRC"), VI_SUCCESS);
    const std::vector<std::uint8_t> reference[2] = {readFile((dir / "REF0.TRC").string()),
                                                    readFile((dir / "REF1.TRC").string())};
    ASSERT_NE(reference[0], reference[1]);
    constexpr int rounds = 15;
    std::vector<std::string> wrong[2];
    const auto storeMany = [&](ViSession vi, ViInt16 channel) {
        for (int i = 0; i < rounds; ++i) {
            const fs::path file =
                dir / ("C" + std::to_string(channel) + "_" + std::to_string(i) + ".TRC");
            if (store(vi, channel, file) != VI_SUCCESS ||
                readFile(file.string()) != reference[channel])
                wrong[channel].push_back(file.filename().string());
        }
    };
    std::thread first(storeMany, vi_, 0);
    std::thread other(storeMany, second, 1);
    first.join();
    other.join();
    EXPECT_TRUE(wrong[0].empty()) << wrong[0].size() << " files of channel 1 are wrong";
    EXPECT_TRUE(wrong[1].empty()) << wrong[1].size() << " files of channel 2 are wrong";
    EXPECT_EQ(query("MMEM:CAT?"), catalogBefore);
    EXPECT_EQ(dvQV4200_close(second), VI_SUCCESS);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Integration, Files, qvinteg::everyTransport(), qvinteg::transportName);
INSTANTIATE_TEST_SUITE_P(Integration, LanFiles,
                         testing::Values(qvinteg::Transport::Vxi11, qvinteg::Transport::Socket),
                         qvinteg::transportName);

}  // namespace
