// Hardcopies against the simulator: the destination, language and colour arrive, and a
// hardcopy to a file in the instrument's memory is a bitmap of the screen that comes to
// the PC with fileTransfer.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace {

using qvinteg::DriverSession;
using qvinteg::readFile;
using qvinteg::Setting;

std::uint32_t littleEndian(const std::vector<std::uint8_t>& b, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | b.at(at + std::size_t(i));
    return v;
}

class Hardcopy : public DriverSession {
protected:
    ViStatus configure(ViInt16 language, ViInt16 destination, const std::string& name,
                       ViBoolean colour) {
        std::string n = name;
        return dvQV4200_setHardcopy(vi_, language, destination, n.data(), colour);
    }
};

TEST_P(Hardcopy, SetHardcopyArrivesForEveryLanguage) {
    struct Case {
        ViInt16 language, destination;
        const char* fileName;
        ViBoolean colour;
        std::array<Setting, 3> expected;
    };
    constexpr std::array cases{
        Case{DVQV4200_HCOPY_LANG_IBM,
             DVQV4200_HCOPY_DEST_SERIAL,
             "",
             VI_FALSE,
             {{{"HCOP:DEST?", "\"SER\""}, {"HCOP:DEV:LANG?", "IBM"}, {"HCOP:DEV:COL?", "0"}}}},
        Case{DVQV4200_HCOPY_LANG_EPS,
             DVQV4200_HCOPY_DEST_PARALLEL,
             "ignored",
             VI_TRUE,
             {{{"HCOP:DEST?", "\"CENT\""}, {"HCOP:DEV:LANG?", "EPS"}, {"HCOP:DEV:COL?", "1"}}}},
        Case{DVQV4200_HCOPY_LANG_CANON,
             DVQV4200_HCOPY_DEST_NETWORK,
             "",
             VI_FALSE,
             {{{"HCOP:DEST?", "\"NET\""}, {"HCOP:DEV:LANG?", "CAN"}, {"HCOP:DEV:COL?", "0"}}}},
        Case{DVQV4200_HCOPY_LANG_PCL,
             DVQV4200_HCOPY_DEST_FILE,
             "PRINT.PC",
             VI_TRUE,
             {{{"HCOP:DEST?", "\"PRINT.PC\""}, {"HCOP:DEV:LANG?", "PCL"}, {"HCOP:DEV:COL?", "1"}}}},
        Case{DVQV4200_HCOPY_LANG_DPU,
             DVQV4200_HCOPY_DEST_SERIAL,
             "",
             VI_TRUE,
             {{{"HCOP:DEST?", "\"SER\""}, {"HCOP:DEV:LANG?", "DPU"}, {"HCOP:DEV:COL?", "1"}}}},
        Case{DVQV4200_HCOPY_LANG_POSTSCRIPT,
             DVQV4200_HCOPY_DEST_PARALLEL,
             "",
             VI_FALSE,
             {{{"HCOP:DEST?", "\"CENT\""}, {"HCOP:DEV:LANG?", "POST"}, {"HCOP:DEV:COL?", "0"}}}},
        Case{DVQV4200_HCOPY_LANG_GIF,
             DVQV4200_HCOPY_DEST_NETWORK,
             "",
             VI_TRUE,
             {{{"HCOP:DEST?", "\"NET\""}, {"HCOP:DEV:LANG?", "GIF"}, {"HCOP:DEV:COL?", "1"}}}},
        Case{DVQV4200_HCOPY_LANG_BMP,
             DVQV4200_HCOPY_DEST_FILE,
             "SCRN.BMP",
             VI_FALSE,
             {{{"HCOP:DEST?", "\"SCRN.BMP\""}, {"HCOP:DEV:LANG?", "BMP"}, {"HCOP:DEV:COL?", "0"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected[1].answer);
        ASSERT_EQ(configure(c.language, c.destination, c.fileName, c.colour), VI_SUCCESS);
        expectSettings(c.expected);
        EXPECT_EQ(eventRegister() & 0x30, 0);
    }
}

// The instrument stores a bitmap of the screen: in monochrome 1 bit per pixel at the
// screen's 320 x 240, in colour 16 colours at 160 x 120, both small enough for the
// driver's 10300-byte transfer.
TEST_P(Hardcopy, AHardcopyToAFileComesToThePcAsABitmap) {
    struct Case {
        const char* name;
        ViBoolean colour;
        std::uint32_t size, width, height, bitsPerPixel;
    };
    constexpr std::array cases{
        Case{"MONO.BMP", VI_FALSE, 9662, 320, 240, 1},
        Case{"COLR.BMP", VI_TRUE, 9718, 160, 120, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(configure(DVQV4200_HCOPY_LANG_BMP, DVQV4200_HCOPY_DEST_FILE, c.name, c.colour),
                  VI_SUCCESS);
        {
            qvinteg::WireLog log;
            ASSERT_EQ(dvQV4200_runHardcopy(vi_, VI_TRUE), VI_SUCCESS);
            EXPECT_EQ(log.written(vi_), "HCOP:SDUM\r");
        }
        EXPECT_EQ(eventRegister(), 0);
        const std::vector<std::uint8_t> stored =
            queryBlock("MMEM:DATA? \"" + std::string(c.name) + "\"", 2).data;

        std::string name = c.name;
        ASSERT_EQ(dvQV4200_fileTransfer(vi_, name.data(), DVQV4200_TRANSFER_DOWNLOAD, VI_FALSE),
                  VI_SUCCESS);
        const std::vector<std::uint8_t> bitmap = readFile(c.name);
        EXPECT_EQ(bitmap, stored);
        ASSERT_EQ(bitmap.size(), c.size);
        EXPECT_EQ(bitmap[0], 'B');
        EXPECT_EQ(bitmap[1], 'M');
        EXPECT_EQ(littleEndian(bitmap, 2, 4), c.size);           // file size
        EXPECT_EQ(littleEndian(bitmap, 18, 4), c.width);         // width
        EXPECT_EQ(littleEndian(bitmap, 22, 4), c.height);        // height
        EXPECT_EQ(littleEndian(bitmap, 28, 2), c.bitsPerPixel);  // bits per pixel
    }
    qvinteg::WireLog log;
    EXPECT_EQ(dvQV4200_runHardcopy(vi_, VI_FALSE), VI_SUCCESS);
    EXPECT_EQ(log.written(vi_), "HCOP:SDUM:UNDO\r");
    EXPECT_EQ(eventRegister(), 0);
}

// runHardcopy reads no status: a hardcopy the instrument cannot make (it renders
// bitmaps only) still returns the write's success, and the register tells.
TEST_P(Hardcopy, ARefusedHardcopyShowsOnlyInTheEventRegister) {
    ASSERT_EQ(configure(DVQV4200_HCOPY_LANG_GIF, DVQV4200_HCOPY_DEST_FILE, "SCRN.GIF", VI_FALSE),
              VI_SUCCESS);
    EXPECT_EQ(dvQV4200_runHardcopy(vi_, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(eventRegister() & 0x10, 0x10);
    EXPECT_EQ(query("MMEM:CAT?").find("SCRN.GIF"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Integration, Hardcopy, qvinteg::everyTransport(), qvinteg::transportName);

}  // namespace
