// Hardcopies against the simulator: the destination, language and colour arrive, and a
// hardcopy to a file in the instrument's memory is a bitmap of the screen, which comes
// to the PC with fileTransfer when it fits the transfer's buffer.
#include <array>
#include <cstdint>
#include <filesystem>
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

// The instrument stores a bitmap of the screen at its 320 x 240: in monochrome 1 bit per
// pixel, small enough for the driver's 10300-byte transfer, and in colour 16 colours, a
// file the transfer refuses with a defined status and without touching the PC file, and
// which comes whole as the block "MMEM:DATA?" answers. Either way the session stays in
// step.
TEST_P(Hardcopy, AHardcopyToAFileIsABitmapOfTheWholeScreen) {
    struct Case {
        const char* name;
        ViBoolean colour;
        std::uint32_t size, bitsPerPixel;
        bool transfers;
    };
    constexpr std::array cases{
        Case{"MONO.BMP", VI_FALSE, 9662, 1, true},
        Case{"COLR.BMP", VI_TRUE, 38518, 4, false},
    };
    const std::string identity = query("*IDN?");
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
        const std::vector<std::uint8_t> bitmap =
            queryBlock("MMEM:DATA? \"" + std::string(c.name) + "\"", 2).data;
        ASSERT_EQ(bitmap.size(), c.size);
        EXPECT_EQ(bitmap[0], 'B');
        EXPECT_EQ(bitmap[1], 'M');
        EXPECT_EQ(littleEndian(bitmap, 2, 4), c.size);           // file size
        EXPECT_EQ(littleEndian(bitmap, 18, 4), 320u);            // width
        EXPECT_EQ(littleEndian(bitmap, 22, 4), 240u);            // height
        EXPECT_EQ(littleEndian(bitmap, 28, 2), c.bitsPerPixel);  // bits per pixel

        std::string name = c.name;
        const ViStatus status =
            dvQV4200_fileTransfer(vi_, name.data(), DVQV4200_TRANSFER_DOWNLOAD, VI_FALSE);
        if (c.transfers) {
            ASSERT_EQ(status, VI_SUCCESS);
            EXPECT_EQ(readFile(c.name), bitmap);
        } else {
            // Over VXI-11 the driver receives a cut block; on the serial line it sees the
            // announced length will not fit and drops the rest.
            EXPECT_TRUE(status == DVQV4200_ERROR_FILE_CONTENT_INVALID ||
                        status == VI_ERROR_INSTR_INTERPRETING_RESPONSE)
                << std::hex << status;
            EXPECT_FALSE(std::filesystem::exists(c.name));
        }
        EXPECT_EQ(query("*IDN?"), identity) << "the link is out of step";
    }
    // The refused colour bitmap left the link suspect: the next call resynchronises it
    // first (a lone carriage return where no device clear ended a half command).
    qvinteg::WireLog log;
    EXPECT_EQ(dvQV4200_runHardcopy(vi_, VI_FALSE), VI_SUCCESS);
    const std::string resync =
        GetParam() == qvinteg::Transport::Vxi11 ? "*OPC?;*OPC?\r" : "\r*OPC?;*OPC?\r";
    EXPECT_EQ(log.written(vi_), resync + "HCOP:SDUM:UNDO\r");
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
