// Session attributes: the width viGetAttribute writes, defaults, read-only and
// serial-only attributes, refused values; and the session table (handles, close).
#include <array>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "scripted_instrument.h"
#include "test_visa_peer.h"

namespace qvtest {
namespace {

// Drives the VISA attribute calls and the session table against two kinds of session: a loop
// session held by ChunkPeer and a serial one opened by ScriptedInstrument. Rows of expected widths
// go through expectWidth, which relies on getRaw to tell how many bytes a read stored; other tests
// use getRaw alone to compare a value before and after a set. The session tests open managers and
// sessions of their own beside the peer's, so that they can close them in a chosen order and check
// what the old handles then return.
struct Width {
    ViAttr id;
    std::size_t width;
    ViAttrState expected;
};

// Reads an attribute into a buffer of marker bytes: how many bytes it wrote, and the
// value they hold.
std::pair<std::size_t, ViAttrState> getRaw(ViSession vi, ViAttr id) {
    // Twice the 8 bytes of the widest value in the tables, so a write that is too wide shows up in
    // the count instead of running past the buffer.
    std::array<unsigned char, 16> raw;
    raw.fill(0xA5);
    EXPECT_EQ(viGetAttribute(vi, id, raw.data()), VI_SUCCESS) << std::hex << id;
    // Counts back over untouched markers. A timeout of 2000 is stored as D0 07 00 00, so the scan
    // stops at 4; the zero bytes count as written. A value whose last byte is 0xA5 would be
    // counted short, so expected values must not end in it.
    std::size_t written = raw.size();
    while (written > 0 && raw[written - 1] == 0xA5) --written;
    // Starts at zero so that a 1, 2 or 4 byte value is zero-extended. The bytes land at the low
    // end, which gives the right number on a little-endian machine only. The min keeps a write of
    // more than 8 bytes from overrunning the variable.
    ViAttrState value = 0;
    std::memcpy(&value, raw.data(), std::min<std::size_t>(written, sizeof value));
    return {written, value};
}

void expectWidth(ViSession vi, const Width& w) {
    const auto [written, value] = getRaw(vi, w.id);
    // Width and value are separate non-fatal checks, so one bad attribute reports both and the
    // rest of the table still runs.
    EXPECT_EQ(written, w.width) << "attribute 0x" << std::hex << w.id;
    EXPECT_EQ(value, w.expected) << "attribute 0x" << std::hex << w.id;
}

TEST(VisaAttributes, EachIsWrittenAtItsNaturalWidthOnALoopSession) {
    ChunkPeer peer("attr-width");
    const ViSession vi = peer.vi();
    // Every byte differs, so the VI_ATTR_USER_DATA_32 row can tell which half it gets: the low
    // one, 0x05060708. The top byte, 0x01, is not the marker, so all 8 bytes are counted.
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_USER_DATA, 0x0102030405060708ull), VI_SUCCESS);
    const Width widths[] = {
        {VI_ATTR_INTF_TYPE, 2, VI_INTF_TCPIP},
        {VI_ATTR_TMO_VALUE, 4, 2000},
        {VI_ATTR_TERMCHAR, 1, '\n'},
        {VI_ATTR_TERMCHAR_EN, 2, VI_FALSE},
        {VI_ATTR_SEND_END_EN, 2, VI_TRUE},
        {VI_ATTR_SUPPRESS_END_EN, 2, VI_FALSE},
        {VI_ATTR_RD_BUF_OPER_MODE, 2, VI_FLUSH_DISABLE},
        {VI_ATTR_WR_BUF_OPER_MODE, 2, VI_FLUSH_WHEN_FULL},
        {VI_ATTR_RM_SESSION, 4, peer.rm()},
        {VI_ATTR_USER_DATA, 8, 0x0102030405060708ull},
        {VI_ATTR_USER_DATA_32, 4, 0x05060708},
    };
    for (const Width& w : widths) expectWidth(vi, w);
}

TEST(VisaAttributes, SerialOnesAreWrittenAtTheirWidthAndHoldTheLineSettings) {
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    // The test sets nothing itself, so these rows expect what inst.open() leaves in place, such as
    // a 4000 ms timeout where the loop session has 2000. The last row needs a line with no input
    // waiting.
    const Width widths[] = {
        {VI_ATTR_INTF_TYPE, 2, VI_INTF_ASRL},
        {VI_ATTR_ASRL_BAUD, 4, 115200},
        {VI_ATTR_ASRL_DATA_BITS, 2, 8},
        {VI_ATTR_ASRL_STOP_BITS, 2, VI_ASRL_STOP_ONE},
        {VI_ATTR_ASRL_FLOW_CNTRL, 2, VI_ASRL_FLOW_RTS_CTS},
        {VI_ATTR_ASRL_END_IN, 2, VI_ASRL_END_TERMCHAR},
        {VI_ATTR_TERMCHAR, 1, 13},
        {VI_ATTR_TMO_VALUE, 4, 4000},
        {VI_ATTR_RD_BUF_OPER_MODE, 2, VI_FLUSH_ON_ACCESS},
        {VI_ATTR_ASRL_PARITY, 2, VI_ASRL_PAR_NONE},
        {VI_ATTR_ASRL_END_OUT, 2, VI_ASRL_END_NONE},
        {VI_ATTR_ASRL_AVAIL_NUM, 4, 0},
    };
    for (const Width& w : widths) expectWidth(vi, w);
}

TEST(VisaAttributes, ResourceNameIsTheOpenedString) {
    ChunkPeer peer("attr-name");
    char name[256];
    // With no zero byte in the buffer beforehand, the string comparison holds only if the call
    // writes the terminator too.
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(viGetAttribute(peer.vi(), VI_ATTR_RSRC_NAME, name), VI_SUCCESS);
    EXPECT_STREQ(name, "LOOP::attr-name::INSTR");
    // Starts non-zero, so the 0 expected below must have come from the call.
    ViUInt16 number = 0xFFFF;
    ASSERT_EQ(viGetAttribute(peer.vi(), VI_ATTR_INTF_NUM, &number), VI_SUCCESS);
    EXPECT_EQ(number, 0);
}

TEST(VisaAttributes, SetValuesReadBack) {
    ChunkPeer peer("attr-set");
    const ViSession vi = peer.vi();
    // Each value differs from the loop session's default in the width test, so a set that was
    // accepted but dropped would show on reading back. 0xFF is the highest termination character
    // that fits its one byte.
    const std::pair<ViAttr, ViAttrState> settings[] = {
        {VI_ATTR_TMO_VALUE, VI_TMO_INFINITE},
        {VI_ATTR_TERMCHAR, 0xFF},
        {VI_ATTR_TERMCHAR_EN, VI_TRUE},
        {VI_ATTR_SEND_END_EN, VI_FALSE},
        {VI_ATTR_SUPPRESS_END_EN, VI_TRUE},
        {VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS},
        {VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS},
    };
    for (const auto& [id, value] : settings) {
        ASSERT_EQ(viSetAttribute(vi, id, value), VI_SUCCESS) << std::hex << id;
        // An infinite timeout reads back as four 0xFF bytes, which differ from the marker and so
        // are counted in full.
        EXPECT_EQ(getRaw(vi, id).second, value) << std::hex << id;
    }
}

TEST(VisaAttributes, ReadOnlyOnesRefuseAndKeepTheirValue) {
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    for (const ViAttr id :
         {VI_ATTR_INTF_TYPE, VI_ATTR_RM_SESSION, VI_ATTR_RSRC_NAME, VI_ATTR_INTF_NUM,
          VI_ATTR_ASRL_AVAIL_NUM, VI_ATTR_RD_BUF_SIZE, VI_ATTR_WR_BUF_SIZE}) {
        EXPECT_EQ(viSetAttribute(vi, id, 1), VI_ERROR_ATTR_READONLY) << std::hex << id;
    }
    // The refused value 1 is not VI_INTF_ASRL, so a set that went through in spite of its status
    // would be seen here.
    ViUInt16 type = 0;
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type), VI_SUCCESS);
    EXPECT_EQ(type, VI_INTF_ASRL);
}

TEST(VisaAttributes, SerialOnesAreNotSupportedOnALoopSession) {
    ChunkPeer peer("attr-serial");
    for (const ViAttr id : {VI_ATTR_ASRL_BAUD, VI_ATTR_ASRL_DATA_BITS, VI_ATTR_ASRL_PARITY,
                            VI_ATTR_ASRL_STOP_BITS, VI_ATTR_ASRL_FLOW_CNTRL, VI_ATTR_ASRL_END_IN,
                            VI_ATTR_ASRL_END_OUT, VI_ATTR_ASRL_AVAIL_NUM}) {
        // A pattern rather than zero, so that even a stored 0 would be noticed: an unsupported
        // attribute must leave the caller's variable alone.
        ViUInt32 value = 0x5A5A5A5A;
        EXPECT_EQ(viGetAttribute(peer.vi(), id, &value), VI_ERROR_NSUP_ATTR) << std::hex << id;
        EXPECT_EQ(value, 0x5A5A5A5Au) << "nothing written for 0x" << std::hex << id;
        // VI_ATTR_ASRL_AVAIL_NUM is read-only on a serial session but gives VI_ERROR_NSUP_ATTR
        // here, so whether the session has the attribute counts before whether it can be written.
        EXPECT_EQ(viSetAttribute(peer.vi(), id, 2), VI_ERROR_NSUP_ATTR) << std::hex << id;
    }
}

TEST(VisaAttributes, UnknownOnesAreNotSupported) {
    ChunkPeer peer("attr-unknown");
    ViUInt32 value = 0;
    EXPECT_EQ(viGetAttribute(peer.vi(), 0x3FFF0FFFu, &value), VI_ERROR_NSUP_ATTR);
    EXPECT_EQ(viSetAttribute(peer.vi(), 0x3FFF0FFFu, 1), VI_ERROR_NSUP_ATTR);
}

// One attribute and a state it must refuse. The value has the full ViAttrState width, so a row can
// hold a number too big for the attribute itself.
struct BadValue {
    ViAttr id;
    ViAttrState value;
};

TEST(VisaAttributes, ValuesOutsideTheirRangeAreRefusedAndChangeNothing) {
    ScriptedInstrument inst(Link::Serial);
    const ViSession vi = inst.open();
    // Several rows would become valid if they were narrowed before the check: 0x10000 cut to 16
    // bits is 0, which is VI_FALSE, and 0x100000000 cut to 32 bits is a timeout of 0. The two
    // buffer rows give each buffer the mode that is the other one's default on a loop session.
    const BadValue cases[] = {
        {VI_ATTR_TERMCHAR, 256},
        {VI_ATTR_TERMCHAR_EN, 2},
        {VI_ATTR_SEND_END_EN, 7},
        {VI_ATTR_SUPPRESS_END_EN, 0x10000},
        {VI_ATTR_TMO_VALUE, 0x100000000ull},
        {VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_WHEN_FULL},
        {VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_DISABLE},
        {VI_ATTR_ASRL_BAUD, 0},
        {VI_ATTR_ASRL_BAUD, 12345},  // no such line speed
        {VI_ATTR_ASRL_DATA_BITS, 4},
        {VI_ATTR_ASRL_DATA_BITS, 9},
        {VI_ATTR_ASRL_PARITY, 5},
        {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE5},
        {VI_ATTR_ASRL_STOP_BITS, 1},
        {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_DTR_DSR},
        {VI_ATTR_ASRL_END_IN, VI_ASRL_END_BREAK},
        {VI_ATTR_ASRL_END_OUT, 9},
    };
    for (const BadValue& c : cases) {
        // Taken anew for each row, so the check needs no knowledge of the defaults and one row's
        // failure does not spoil the next.
        const ViAttrState before = getRaw(vi, c.id).second;
        EXPECT_EQ(viSetAttribute(vi, c.id, c.value), VI_ERROR_NSUP_ATTR_STATE)
            << std::hex << c.id << " = " << c.value;
        EXPECT_EQ(getRaw(vi, c.id).second, before) << std::hex << c.id;
    }
}

TEST(VisaAttributes, BuffersRecordTheirSizes) {
    ChunkPeer peer("attr-buf");
    // The masks combine: one call sets both sizes, which are then read back separately.
    ASSERT_EQ(viSetBuf(peer.vi(), VI_READ_BUF | VI_WRITE_BUF, 4000), VI_SUCCESS);
    ViUInt32 read = 0;
    ViUInt32 write = 0;
    ASSERT_EQ(viGetAttribute(peer.vi(), VI_ATTR_RD_BUF_SIZE, &read), VI_SUCCESS);
    ASSERT_EQ(viGetAttribute(peer.vi(), VI_ATTR_WR_BUF_SIZE, &write), VI_SUCCESS);
    EXPECT_EQ(read, 4000u);
    EXPECT_EQ(write, 4000u);
    // The serial buffer masks are accepted on a loop session too, while a bit that names no
    // buffer, as in the next call, gives VI_ERROR_INV_MASK.
    EXPECT_EQ(viSetBuf(peer.vi(), VI_ASRL_IN_BUF | VI_ASRL_OUT_BUF, 5000), VI_SUCCESS);
    EXPECT_EQ(viSetBuf(peer.vi(), 0x400, 10), VI_ERROR_INV_MASK);
}

TEST(VisaAttributes, ManagerSessionsHaveUserDataButNoInstrumentAttributes) {
    ViSession rm = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(rm, VI_ATTR_USER_DATA, 42), VI_SUCCESS);
    EXPECT_EQ(getRaw(rm, VI_ATTR_USER_DATA).second, 42u);
    ViUInt32 timeout = 0;
    EXPECT_EQ(viGetAttribute(rm, VI_ATTR_TMO_VALUE, &timeout), VI_ERROR_NSUP_ATTR);
    ViByte byte = 0;
    ViUInt32 count = 0;
    // Buffer, length and count pointer are all valid, so the refusal can only come from the kind
    // of session.
    EXPECT_EQ(viRead(rm, &byte, 1, &count), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

// ---- The session table --------------------------------------------------------------

TEST(VisaSessions, ClosingTwiceGivesInvalidObject) {
    ChunkPeer peer("close-twice");
    ViSession rm = VI_NULL;
    ViSession vi = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, peer.resource().c_str(), VI_NULL, 0, &vi), VI_SUCCESS);
    EXPECT_EQ(viClose(vi), VI_SUCCESS);
    // A stale handle must be recognised as such in every call that takes one, not just in viClose;
    // the read and the write below check that.
    EXPECT_EQ(viClose(vi), VI_ERROR_INV_OBJECT);
    ViSession owner = VI_NULL;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_RM_SESSION, &owner), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(writeText(vi, "*ESR?\r"), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
    EXPECT_EQ(viClose(rm), VI_ERROR_INV_OBJECT);
    // The null handle is refused like a stale one, not accepted as nothing to do.
    EXPECT_EQ(viClose(VI_NULL), VI_ERROR_INV_OBJECT);
}

TEST(VisaSessions, ClosingTheManagerClosesItsSessionsOnly) {
    ChunkPeer peer("close-manager");
    ViSession rm1 = VI_NULL;
    ViSession rm2 = VI_NULL;
    ViSession vi1 = VI_NULL;
    ViSession vi2 = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm1), VI_SUCCESS);
    ASSERT_EQ(viOpenDefaultRM(&rm2), VI_SUCCESS);
    // Each call gives a separate manager with its own sessions; the rest of the test depends on
    // the two being distinct.
    EXPECT_NE(rm1, rm2);
    ASSERT_EQ(viOpen(rm1, peer.resource().c_str(), VI_NULL, 0, &vi1), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm2, peer.resource().c_str(), VI_NULL, 0, &vi2), VI_SUCCESS);
    ViSession owner = VI_NULL;
    ASSERT_EQ(viGetAttribute(vi1, VI_ATTR_RM_SESSION, &owner), VI_SUCCESS);
    EXPECT_EQ(owner, rm1);
    ASSERT_EQ(viClose(rm1), VI_SUCCESS);
    // vi1 was never closed directly: closing its manager ended it. The attribute read on vi2 then
    // shows that the other manager's session is still alive.
    EXPECT_EQ(viClose(vi1), VI_ERROR_INV_OBJECT);
    ASSERT_EQ(viGetAttribute(vi2, VI_ATTR_RM_SESSION, &owner), VI_SUCCESS);
    EXPECT_EQ(owner, rm2);
    EXPECT_EQ(viClose(rm2), VI_SUCCESS);
}

TEST(VisaSessions, HandlesAreNonZeroAndNotReusedSoonAfterClose) {
    ChunkPeer peer("handles");
    // Starts with the peer's two live handles, so a new session must differ from those as well as
    // from the closed ones.
    std::set<ViSession> seen{peer.rm(), peer.vi()};
    for (int i = 0; i < 200; ++i) {
        ViSession vi = VI_NULL;
        ASSERT_EQ(viOpen(peer.rm(), peer.resource().c_str(), VI_NULL, 0, &vi), VI_SUCCESS);
        EXPECT_NE(vi, VI_NULL);
        // insert gives false for a handle already in the set. As each session is closed before the
        // next opens, a table that handed out the freed number at once would fail in the second
        // round.
        EXPECT_TRUE(seen.insert(vi).second) << "handle " << vi << " handed out again";
        ASSERT_EQ(viClose(vi), VI_SUCCESS);
    }
}

struct OpenFailure {
    const char* resource;
    ViStatus status;
};

TEST(VisaSessions, OpenFailuresNameTheirCause) {
    ChunkPeer peer("open-case");
    // A name that breaks the syntax gives VI_ERROR_INV_RSRC_NAME; one that is well formed but
    // leads to nothing usable gives VI_ERROR_RSRC_NFOUND. ASRL0 is in the first group because
    // numbered ports start at 1: ttyS0 is ASRL1.
    const OpenFailure cases[] = {
        {"GPIB0::12::INSTR", VI_ERROR_RSRC_NFOUND},
        {"", VI_ERROR_INV_RSRC_NAME},
        {"LOOP::nobody-here::INSTR", VI_ERROR_RSRC_NFOUND},
        {"LOOP::a::b::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"ASRL/dev/no-such-port::INSTR", VI_ERROR_RSRC_NFOUND},
        {"ASRL0::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"ASRL/dev/null::INSTR", VI_ERROR_RSRC_NFOUND},  // not a serial line
    };
    for (const OpenFailure& c : cases) {
        // Not null beforehand, so the check below proves that a failed viOpen clears the handle.
        ViSession vi = 0x1234;
        EXPECT_EQ(viOpen(peer.rm(), c.resource, VI_NULL, 0, &vi), c.status) << c.resource;
        EXPECT_EQ(vi, VI_NULL) << c.resource;
    }
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(peer.vi(), peer.resource().c_str(), VI_NULL, 0, &vi), VI_ERROR_INV_OBJECT)
        << "only a manager opens sessions";
}

TEST(VisaSessions, ResourcePrefixIgnoresCase) {
    ChunkPeer peer("casefree");
    ViSession vi = VI_NULL;
    // Prefix and suffix are both in lower case here. The peer's own name is spelt as registered,
    // so the test says nothing about its case.
    ASSERT_EQ(viOpen(peer.rm(), "loop::casefree::instr", VI_NULL, 0, &vi), VI_SUCCESS);
    ViUInt16 type = 0;
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type), VI_SUCCESS);
    EXPECT_EQ(type, VI_INTF_TCPIP);
    EXPECT_EQ(viClose(vi), VI_SUCCESS);
}

TEST(VisaSessions, RemovedPeerCutsItsSessionsOff) {
    ViSession rm = VI_NULL;
    ViSession vi = VI_NULL;
    {
        // The peer lives only inside this block, while rm and vi are declared outside it and
        // outlast it.
        ChunkPeer peer("gone");
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
        ASSERT_EQ(viOpen(rm, peer.resource().c_str(), VI_NULL, 0, &vi), VI_SUCCESS);
    }
    // The handle is still in the table, so the status is a lost connection and not an invalid
    // object. The session goes when its manager is closed below.
    EXPECT_EQ(writeText(vi, "*IDN?\r"), VI_ERROR_CONN_LOST);
    EXPECT_EQ(readUpTo(vi, 10).status, VI_ERROR_CONN_LOST);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

TEST(VisaSessions, FindListsTheSerialPortsOfThisMachine) {
    ViSession rm = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    // The expected names are worked out from /dev without the library, so the test fits any
    // machine, including one with no ports.
    std::set<std::string> ports;
    for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
        const std::string name = entry.path().filename().string();
        // Only digits may follow the prefix, and there must be at least one, so stoi has a number
        // to parse. The VISA number is one higher: ttyS4 becomes ASRL5::INSTR. USB and ACM ports
        // are named by their path instead, as in ASRL/dev/ttyUSB0::INSTR.
        if (name.size() > 4 && name.starts_with("ttyS") &&
            name.find_first_not_of("0123456789", 4) == std::string::npos)
            ports.insert("ASRL" + std::to_string(std::stoi(name.substr(4)) + 1) + "::INSTR");
        for (const char* family : {"ttyUSB", "ttyACM"})
            if (name.starts_with(family) &&
                name.find_first_not_of("0123456789", std::strlen(family)) == std::string::npos)
                ports.insert("ASRL/dev/" + name + "::INSTR");
    }
    ViFindList list = VI_NULL;
    ViUInt32 count = 99;
    char desc[VI_FIND_BUFLEN] = {};
    const ViStatus status = viFindRsrc(rm, "?*", &list, &count, desc);
    if (ports.empty()) {
        EXPECT_EQ(status, VI_ERROR_RSRC_NFOUND);
        EXPECT_EQ(count, 0u);
    } else {
        ASSERT_EQ(status, VI_SUCCESS);
        // Compared before the names go into a set, because a set would hide a port listed twice.
        ASSERT_EQ(count, ports.size());
        std::set<std::string> found{desc};
        // viFindRsrc has already delivered the first name in desc, so a count of 3 takes two
        // viFindNext calls. One more call must then report the end of the list.
        for (ViUInt32 i = 1; i < count; ++i) {
            ASSERT_EQ(viFindNext(list, desc), VI_SUCCESS);
            found.insert(desc);
        }
        EXPECT_EQ(viFindNext(list, desc), VI_ERROR_RSRC_NFOUND);
        EXPECT_EQ(found, ports);
        EXPECT_EQ(viClose(list), VI_SUCCESS);
    }
    // No serial port is ever a GPIB resource.
    EXPECT_EQ(viFindRsrc(rm, "GPIB?*INSTR", &list, &count, desc), VI_ERROR_RSRC_NFOUND);
    // If ports were found, list still held the closed handle, so a search without a match has to
    // reset it.
    EXPECT_EQ(list, VI_NULL);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

}  // namespace
}  // namespace qvtest
