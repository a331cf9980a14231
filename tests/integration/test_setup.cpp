// Setups saved and recalled against the simulator, on the PC and in the instrument: a
// setup saved, changed and recalled restores the settings, and setup files are exactly
// the instrument's block, on the PC and after a trip through the instrument. A recall
// waits 1.5 s, so each test recalls as few times as it can.
#include <filesystem>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace {

using qvinteg::bytesOf;
using qvinteg::DriverSession;
using qvinteg::readFile;
using qvinteg::Setting;
using qvinteg::writeFile;

namespace fs = std::filesystem;

// What the tests change from the defaults, and how the instrument then reports it.
constexpr Setting kChanged[] = {
    {"DISP:TRAC:X:PDIV?", "2E-3"}, {"SWE:OFFS:TIME?", "3E-3"}, {"DISP:TRAC:STAT2?", "1"},
    {"INP2:COUP?", "AC"},          {"VOLT2:RANG:PTP?", "16V"}, {"VOLT2:RANG:OFFS?", "1.5"},
    {"DISP:TRAC:Y:PDIV2?", "10"},  {"TRIG:SOUR?", "INT2"},     {"TRIG:SLOP?", "NEG"},
    {"TRIG:LEV?", "0.2"},          {"TRIG:HOLD?", "1E-3"},     {"DEV:MOD?", "ANALYS"},
    {"SYST:LANG?", "GER"},
};

class Setups : public DriverSession {
protected:
    void change() {
        ASSERT_EQ(dvQV4200_horizontalSetup(vi_, DVQV4200_TIMEBASE_2MS, 3.0), VI_SUCCESS);
        ASSERT_EQ(dvQV4200_verticalSetup(vi_, 2, VI_TRUE, DVQV4200_COUPLING_AC, DVQV4200_PROBE_X10,
                                         DVQV4200_SENS_16V, 1.5, VI_FALSE),
                  VI_SUCCESS);
        ASSERT_EQ(dvQV4200_setGeneralTrigger(vi_, DVQV4200_TRIG_SOURCE_2, DVQV4200_SLOPE_FALLING,
                                             DVQV4200_TRIG_COUPLING_AC, 1,
                                             DVQV4200_TRIG_MODE_NORMAL, 0.2, 1e-3),
                  VI_SUCCESS);
        ASSERT_EQ(dvQV4200_setOptionDisplay(vi_, DVQV4200_MODE_ANALYSER, DVQV4200_LANGUAGE_GERMAN),
                  VI_SUCCESS);
        expectSettings(kChanged);
    }
    // Back to the defaults, which differ from kChanged in every row.
    void forget() {
        ASSERT_EQ(dvQV4200_reset(vi_), VI_SUCCESS);
        EXPECT_EQ(query("DISP:TRAC:X:PDIV?"), "1E-3");
        EXPECT_EQ(query("DEV:MOD?"), "SCOP");
    }
    ViStatus setup(ViBoolean operation, ViInt16 location, const std::string& name,
                   ViBoolean overwrite = VI_FALSE) {
        std::string n = name;
        return dvQV4200_saveSetup(vi_, operation, location, n.data(), overwrite);
    }
    std::vector<std::uint8_t> instrumentBlock() { return blockBytes(queryBlock("SYST:SET?", 2)); }
};

TEST_P(Setups, ASetupOnThePcIsTheInstrumentsBlockAndRestoresTheSettings) {
    change();
    fs::create_directory("saved");
    ASSERT_EQ(setup(DVQV4200_SETUP_SAVE, DVQV4200_LOCATION_PC, "saved/A.CFG"), VI_SUCCESS);
    const std::vector<std::uint8_t> file = readFile("saved/A.CFG");
    EXPECT_EQ(file, instrumentBlock());
    EXPECT_EQ(std::string(file.begin(), file.begin() + 2), "#4");
    EXPECT_EQ(timeout(), 4000u);

    // Not replaced unless asked.
    EXPECT_EQ(setup(DVQV4200_SETUP_SAVE, DVQV4200_LOCATION_PC, "saved/A.CFG"),
              DVQV4200_ERROR_FILENAME_USED);
    forget();
    EXPECT_EQ(setup(DVQV4200_SETUP_SAVE, DVQV4200_LOCATION_PC, "saved/A.CFG"),
              DVQV4200_ERROR_FILENAME_USED);
    EXPECT_EQ(readFile("saved/A.CFG"), file);

    ASSERT_EQ(setup(DVQV4200_SETUP_RECALL, DVQV4200_LOCATION_PC, "saved/A.CFG"), VI_SUCCESS);
    expectSettings(kChanged);
    EXPECT_EQ(instrumentBlock(), file);

    forget();
    ASSERT_EQ(setup(DVQV4200_SETUP_SAVE, DVQV4200_LOCATION_PC, "saved/A.CFG", VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(readFile("saved/A.CFG"), instrumentBlock());
    EXPECT_NE(readFile("saved/A.CFG"), file);
}

// Saved in the instrument, fetched to the PC as a file, sent back under another name and
// fetched again: the bytes never change, and the instrument recalls them.
TEST_P(Setups, ASetupInTheInstrumentRestoresTheSettingsAndTravelsAsAFile) {
    change();
    ASSERT_EQ(setup(DVQV4200_SETUP_SAVE, DVQV4200_LOCATION_INSTRUMENT, "B.CFG"), VI_SUCCESS);
    const std::vector<std::uint8_t> block = instrumentBlock();
    EXPECT_EQ(blockBytes(queryBlock("MMEM:DATA? \"B.CFG\"", 2)), block);

    std::string name = "B.CFG";
    ASSERT_EQ(dvQV4200_fileTransfer(vi_, name.data(), DVQV4200_TRANSFER_DOWNLOAD, VI_FALSE),
              VI_SUCCESS);
    EXPECT_EQ(readFile("B.CFG"), block);

    forget();
    EXPECT_EQ(setup(DVQV4200_SETUP_SAVE, DVQV4200_LOCATION_INSTRUMENT, "B.CFG"),
              DVQV4200_ERROR_FILENAME_USED);
    EXPECT_EQ(blockBytes(queryBlock("MMEM:DATA? \"B.CFG\"", 2)), block);
    ASSERT_EQ(setup(DVQV4200_SETUP_RECALL, DVQV4200_LOCATION_INSTRUMENT, "B.CFG"), VI_SUCCESS);
    expectSettings(kChanged);

    // Back into the instrument under a new name: the setup file travels as it is.
    fs::create_directory("pc");
    fs::copy_file("B.CFG", "pc/C.CFG");
    std::string copy = "pc/C.CFG";
    ASSERT_EQ(dvQV4200_fileTransfer(vi_, copy.data(), DVQV4200_TRANSFER_UPLOAD, VI_FALSE),
              VI_SUCCESS);
    EXPECT_EQ(blockBytes(queryBlock("MMEM:DATA? \"C.CFG\"", 2)), block);
    std::string back = "C.CFG";
    ASSERT_EQ(dvQV4200_fileTransfer(vi_, back.data(), DVQV4200_TRANSFER_DOWNLOAD, VI_FALSE),
              VI_SUCCESS);
    EXPECT_EQ(readFile("C.CFG"), block);

    forget();
    ASSERT_EQ(setup(DVQV4200_SETUP_SAVE, DVQV4200_LOCATION_INSTRUMENT, "B.CFG", VI_TRUE),
              VI_SUCCESS);
    EXPECT_EQ(blockBytes(queryBlock("MMEM:DATA? \"B.CFG\"", 2)), instrumentBlock());
    EXPECT_NE(instrumentBlock(), block);
}

TEST_P(Setups, RecallsOfMissingOrForeignFilesAreRefused) {
    EXPECT_EQ(setup(DVQV4200_SETUP_RECALL, DVQV4200_LOCATION_INSTRUMENT, "NONE.CFG"),
              DVQV4200_ERROR_FILE_NOT_AVAILABLE);
    EXPECT_EQ(setup(DVQV4200_SETUP_RECALL, DVQV4200_LOCATION_PC, "NONE.CFG"),
              DVQV4200_ERROR_FILE_NOT_AVAILABLE);
    // Not a block at all: refused before it reaches the instrument.
    writeFile("TEXT.CFG", bytesOf("TIMEBASE=1ms\n"));
    EXPECT_EQ(setup(DVQV4200_SETUP_RECALL, DVQV4200_LOCATION_PC, "TEXT.CFG"),
              DVQV4200_ERROR_FILE_CONTENT_INVALID);
    // A block the instrument does not take as a setup: it says so, and keeps its own.
    std::vector<std::uint8_t> foreign = bytesOf("#40016");
    for (int i = 0; i < 16; ++i) foreign.push_back(std::uint8_t(i));
    writeFile("FOREIGN.CFG", foreign);
    change();
    EXPECT_EQ(setup(DVQV4200_SETUP_RECALL, DVQV4200_LOCATION_PC, "FOREIGN.CFG"),
              DVQV4200_ERROR_INSTRUMENT_SPECIFIC);
    expectSettings(kChanged);
}

INSTANTIATE_TEST_SUITE_P(Integration, Setups, qvinteg::everyTransport(), qvinteg::transportName);

}  // namespace
