// viParseRsrc and viParseRsrcEx over the forms of VISA resource names: what each says
// (interface, board, class, the name spelled out) and which are refused.
#include <gtest/gtest.h>
#include <visa.h>

#include <cstring>
#include <string>

namespace {

// Holds one resource manager session per test. The names are only parsed, never opened, so no
// device, host or port behind them has to exist.
class ParseRsrc : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS); }
    void TearDown() override { viClose(rm_); }
    ViSession rm_ = VI_NULL;
};

// A name as given, then the answers expected for it. The expanded form has the parts that were
// left out filled in and the keywords in capitals.
struct Parsed {
    const char* name;
    ViUInt16 interfaceType;
    ViUInt16 board;
    const char* resourceClass;
    const char* expanded;
};

TEST_F(ParseRsrc, EveryFormSaysWhatItNames) {
    // For example "tcpip::scope.lab" has no board, device or class, so they become 0, inst0 and
    // INSTR: "TCPIP0::scope.lab::inst0::INSTR". In "GPIB1::12::3" the 3 is a secondary address and
    // only the class is added. A device path keeps its spelling and counts as board 0, and a loop
    // name reports the TCPIP interface.
    const Parsed cases[] = {
        {"ASRL1::INSTR", VI_INTF_ASRL, 1, "INSTR", "ASRL1::INSTR"},
        {"asrl3", VI_INTF_ASRL, 3, "INSTR", "ASRL3::INSTR"},
        {"ASRL/dev/ttyUSB0::INSTR", VI_INTF_ASRL, 0, "INSTR", "ASRL/dev/ttyUSB0::INSTR"},
        {"TCPIP::10.0.0.5::INSTR", VI_INTF_TCPIP, 0, "INSTR", "TCPIP0::10.0.0.5::inst0::INSTR"},
        {"tcpip::scope.lab", VI_INTF_TCPIP, 0, "INSTR", "TCPIP0::scope.lab::inst0::INSTR"},
        {"TCPIP1::10.0.0.5::gpib0,7::INSTR", VI_INTF_TCPIP, 1, "INSTR",
         "TCPIP1::10.0.0.5::gpib0,7::INSTR"},
        {"TCPIP::127.0.0.1:40123::INSTR", VI_INTF_TCPIP, 0, "INSTR",
         "TCPIP0::127.0.0.1:40123::inst0::INSTR"},
        {"TCPIP::[fe80::1]::INSTR", VI_INTF_TCPIP, 0, "INSTR", "TCPIP0::[fe80::1]::inst0::INSTR"},
        {"TCPIP::10.0.0.5::5025::SOCKET", VI_INTF_TCPIP, 0, "SOCKET",
         "TCPIP0::10.0.0.5::5025::SOCKET"},
        {"TCPIP2::[::1]::5025::socket", VI_INTF_TCPIP, 2, "SOCKET", "TCPIP2::[::1]::5025::SOCKET"},
        {"GPIB::12::INSTR", VI_INTF_GPIB, 0, "INSTR", "GPIB0::12::INSTR"},
        {"GPIB1::12::3", VI_INTF_GPIB, 1, "INSTR", "GPIB1::12::3::INSTR"},
        {"GPIB0::INTFC", VI_INTF_GPIB, 0, "INTFC", "GPIB0::INTFC"},
        {"GPIB-VXI::24", VI_INTF_GPIB_VXI, 0, "INSTR", "GPIB-VXI0::24::INSTR"},
        {"VXI0::MEMACC", VI_INTF_VXI, 0, "MEMACC", "VXI0::MEMACC"},
        {"USB::0x1AB1::0x0588::DS1ED141904883::INSTR", VI_INTF_USB, 0, "INSTR",
         "USB0::0x1AB1::0x0588::DS1ED141904883::INSTR"},
        {"USB0::0x1AB1::0x0588::SN1::0::RAW", VI_INTF_USB, 0, "RAW",
         "USB0::0x1AB1::0x0588::SN1::0::RAW"},
        {"PXI0::3::INSTR", VI_INTF_PXI, 0, "INSTR", "PXI0::3::INSTR"},
        {"LOOP::peer::INSTR", VI_INTF_TCPIP, 0, "INSTR", "LOOP::peer::INSTR"},
    };
    for (const Parsed& c : cases) {
        SCOPED_TRACE(c.name);
        // The outputs start with values that no row expects, so one that was not written shows up
        // as a mismatch.
        ViUInt16 type = 0xFFFF;
        ViUInt16 board = 0xFFFF;
        char resourceClass[VI_FIND_BUFLEN] = "x";
        char expanded[VI_FIND_BUFLEN] = "x";
        char alias[VI_FIND_BUFLEN] = "x";
        ASSERT_EQ(viParseRsrcEx(rm_, c.name, &type, &board, resourceClass, expanded, alias),
                  VI_SUCCESS);
        EXPECT_EQ(type, c.interfaceType);
        EXPECT_EQ(board, c.board);
        EXPECT_STREQ(resourceClass, c.resourceClass);
        EXPECT_STREQ(expanded, c.expanded);
        EXPECT_STREQ(alias, "");  // no aliases
        // Reset, so that viParseRsrc has to give the answers itself and cannot pass on those of
        // the call above.
        type = board = 0xFFFF;
        ASSERT_EQ(viParseRsrc(rm_, c.name, &type, &board), VI_SUCCESS);
        EXPECT_EQ(type, c.interfaceType);
        EXPECT_EQ(board, c.board);
    }
}

TEST_F(ParseRsrc, NamesThatAreNotResourceNamesAreRefusedWithOutputsUntouched) {
    // The range cases sit just outside their limits: 31 is one past the last primary address,
    // 65536 one past the last port. The others lack a part, have one too many, or hold one that is
    // empty or of the wrong kind.
    const char* cases[] = {
        "bogus",
        "",
        "TCPIP",
        "TCPIP::",
        "TCPIP::host::::INSTR",
        "TCPIP::10.0.0.5::SOCKET",         // a socket needs its port
        "TCPIP::10.0.0.5::0::SOCKET",      // port 0
        "TCPIP::10.0.0.5::65536::SOCKET",  // beyond the ports
        "TCPIP::10.0.0.5::http::SOCKET",
        "TCPIP::host:5025::5025::SOCKET",  // a port twice
        "TCPIP::[fe80::1::INSTR",          // unclosed bracket
        "TCPIP::a::b::c::INSTR",
        "ASRL1::2::INSTR",
        "ASRL1::SOCKET",
        "GPIB::31::INSTR",  // primary addresses are 0 to 30
        "GPIB::x::INSTR",
        "USB::0x1AB1::INSTR",
        "ASRL70000::INSTR",  // board beyond 16 bits
        "LOOP::INSTR",
    };
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        ViUInt16 type = 77;
        ViUInt16 board = 77;
        char resourceClass[VI_FIND_BUFLEN] = "untouched";
        // The last two outputs may be null when the caller does not want them. The others keep 77
        // and "untouched", so a caller can rely on a refused name changing nothing.
        EXPECT_EQ(viParseRsrcEx(rm_, name, &type, &board, resourceClass, nullptr, nullptr),
                  VI_ERROR_INV_RSRC_NAME);
        EXPECT_EQ(type, 77);
        EXPECT_EQ(board, 77);
        EXPECT_STREQ(resourceClass, "untouched");
    }
}

TEST_F(ParseRsrc, OnlyAResourceManagerParses) {
    ViUInt16 type = 0;
    ViUInt16 board = 0;
    EXPECT_EQ(viParseRsrc(VI_NULL, "ASRL1::INSTR", &type, &board), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viParseRsrc(rm_ + 1000, "ASRL1::INSTR", &type, &board), VI_ERROR_INV_OBJECT);
    // With a valid manager the null name is what gets refused, and the status tells the two
    // mistakes apart.
    EXPECT_EQ(viParseRsrc(rm_, nullptr, &type, &board), VI_ERROR_INV_RSRC_NAME);
    // A second manager is opened and closed while rm_ stays open, so the refusal concerns that one
    // session and not a library that has been shut down.
    ViSession closed = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&closed), VI_SUCCESS);
    ASSERT_EQ(viClose(closed), VI_SUCCESS);
    EXPECT_EQ(viParseRsrc(closed, "ASRL1::INSTR", &type, &board), VI_ERROR_INV_OBJECT);
}

// The full name would have 322 characters: 8 for "TCPIP0::", 300 for the host and 14 for
// "::inst0::INSTR". The buffer takes 255 and a terminator, so the cut falls within the host, after
// 247 of its letters, and the call still succeeds.
TEST_F(ParseRsrc, AnExpandedNameLongerThanTheBufferIsCutAtItsSize) {
    const std::string host(300, 'h');
    const std::string name = "TCPIP::" + host + "::INSTR";
    // The eight places past the stated size are guards: they must still hold '#' after the call,
    // as the loop at the end checks.
    char expanded[VI_FIND_BUFLEN + 8];
    std::memset(expanded, '#', sizeof expanded);
    ASSERT_EQ(viParseRsrcEx(rm_, name.c_str(), nullptr, nullptr, nullptr, expanded, nullptr),
              VI_SUCCESS);
    EXPECT_EQ(std::strlen(expanded), VI_FIND_BUFLEN - 1u);
    EXPECT_EQ(std::string(expanded, 14), "TCPIP0::hhhhhh");
    for (std::size_t i = VI_FIND_BUFLEN; i < sizeof expanded; ++i) EXPECT_EQ(expanded[i], '#');
}

}  // namespace
