// The table of attribute rows against what viGetAttribute and viSetAttribute do on real
// sessions of every kind (a resource manager, a LOOP session, a serial line, a raw
// socket and, with the simulator's LAN front, a VXI-11 link): each row exists where its
// scope says and nowhere else, is written at its width, refuses a write when read-only,
// takes every value of its range and refuses the values just outside it. And every
// session attribute visa.h defines has a row.
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qvisa_ext.h>
#include <visa.h>

#include "attribute_table.h"
#include "pty_line.h"
#include "socket_peer.h"

#ifdef QVISA_TEST_HAVE_LAN_FRONT
#include "scripted_device.h"
#include "vxi11_front.h"
#endif

namespace qvtest {
namespace {

using qvisa::Access;
using qvisa::AttributeRow;
using qvisa::Scope;
using qvisa::Width;

constexpr ViAttrState kMax = std::numeric_limits<ViAttrState>::max();

std::size_t bytesOf(Width w) {
    switch (w) {
        case Width::U8:
            return 1;
        case Width::U16:
        case Width::Boolean:
            return 2;
        case Width::U32:
        case Width::Session:
            return 4;
        case Width::U64:
            return 8;
        case Width::String:
            return 0;
    }
    return 0;
}

// A value as viGetAttribute hands it back at the row's width.
ViAttrState atWidth(Width w, ViAttrState v) {
    const std::size_t n = bytesOf(w);
    return n >= sizeof v ? v : v & ((ViAttrState{1} << (8 * n)) - 1);
}

// What viGetAttribute wrote, read through a buffer of marker bytes: the status, and the
// value (or text). A write past the row's width (or past a string's zero) fails the test.
struct Got {
    ViStatus status;
    ViAttrState value = 0;
    std::string text;
};

Got get(ViSession vi, const AttributeRow& row) {
    Got got{VI_SUCCESS, 0, {}};
    std::array<unsigned char, 300> raw{};
    for (const unsigned char marker : {0xA5, 0x5A}) {
        raw.fill(marker);
        got.status = viGetAttribute(vi, row.id, raw.data());
        if (got.status != VI_SUCCESS) {
            for (const unsigned char b : raw) EXPECT_EQ(b, marker) << "written on failure";
            return got;
        }
        const std::size_t used = row.width == Width::String
                                     ? std::strlen(reinterpret_cast<const char*>(raw.data())) + 1
                                     : bytesOf(row.width);
        EXPECT_LE(used, 256u);
        for (std::size_t i = used; i < raw.size(); ++i)
            EXPECT_EQ(raw[i], marker) << "byte " << i << " written past the value";
        if (row.width == Width::String) {
            got.text = reinterpret_cast<const char*>(raw.data());
        } else {
            ViAttrState value = 0;
            std::memcpy(&value, raw.data(), used);
            if (marker == 0x5A) {
                EXPECT_EQ(value, got.value) << "not every byte of the value was written";
            }
            got.value = value;
        }
    }
    return got;
}

bool inRange(const qvisa::Range& r, ViAttrState v) {
    return r.contains(v);
}

// Values a row must take, and values just outside its range it must refuse.
std::vector<ViAttrState> insideOf(const qvisa::Range& r) {
    if (!r.only().empty()) return {r.only().begin(), r.only().end()};
    return {r.low, r.high};
}
std::vector<ViAttrState> outsideOf(const qvisa::Range& r) {
    std::set<ViAttrState> out;
    if (r.only().empty()) {
        if (r.low > 0) out.insert(r.low - 1);
        if (r.high < kMax) out.insert(r.high + 1);
        return {out.begin(), out.end()};
    }
    for (const ViAttrState c : r.only()) {
        if (c > 0 && !inRange(r, c - 1)) out.insert(c - 1);
        if (c < kMax && !inRange(r, c + 1)) out.insert(c + 1);
    }
    if (!inRange(r, kMax)) out.insert(kMax);
    return {out.begin(), out.end()};
}

// A line takes only the rates it knows, which the row's range cannot list: the
// attribute is tried with two of them instead of its range's ends.
std::vector<ViAttrState> valuesTaken(const AttributeRow& row) {
    if (row.id == VI_ATTR_ASRL_BAUD) return {9600, 115200};
    return insideOf(row.range);
}

struct Kind {
    const char* name;
    ViSession vi;
    bool manager;
    bool serial;
    bool lan;
};

ViStatus quiet(void*, const ViByte*, ViUInt32, ViBoolean) {
    return VI_SUCCESS;
}
ViStatus silent(void*, ViByte*, ViUInt32, ViUInt32* count, ViBoolean* end, ViUInt32) {
    *count = 0;
    *end = VI_FALSE;
    return VI_ERROR_TMO;
}

class AttributeTable : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
        const qvisaLoopPeer peer{nullptr, quiet, silent, nullptr};
        ASSERT_EQ(qvisaRegisterLoopPeer("attribute-table", &peer), VI_SUCCESS);
        kinds_.push_back({"resource manager", rm_, true, false, false});
        kinds_.push_back({"LOOP", open("LOOP::attribute-table::INSTR"), false, false, false});
        kinds_.push_back({"serial", open(line_.resource()), false, true, false});
        ASSERT_TRUE(socket_.listening());
        kinds_.push_back({"socket", open(socket_.resource()), false, false, true});
#ifdef QVISA_TEST_HAVE_LAN_FRONT
        front_ = std::make_unique<qvsim::Vxi11Front>(device_, qvsim::Vxi11Options{});
        kinds_.push_back({"VXI-11", open(front_->resource()), false, false, true});
#endif
    }
    void TearDown() override {
        viClose(rm_);
        qvisaRegisterLoopPeer("attribute-table", nullptr);
    }

    ViSession open(const std::string& resource) {
        ViSession vi = VI_NULL;
        EXPECT_EQ(viOpen(rm_, resource.c_str(), VI_NULL, 2000, &vi), VI_SUCCESS) << resource;
        return vi;
    }

    // Whether the row's scope puts it on this session; for a link's attribute, only
    // that it is on no session without a LAN link.
    static std::optional<bool> expected(const AttributeRow& row, const Kind& k) {
        switch (row.scope) {
            case Scope::Any:
                return true;
            case Scope::Instrument:
                return !k.manager;
            case Scope::Serial:
                return k.serial;
            case Scope::Link:
                if (!k.lan) return false;
                return std::nullopt;
        }
        return false;
    }

    PtyLine line_;
    SocketPeer socket_;
#ifdef QVISA_TEST_HAVE_LAN_FRONT
    ScriptedDevice device_;
    std::unique_ptr<qvsim::Vxi11Front> front_;
#endif
    ViSession rm_ = VI_NULL;
    std::vector<Kind> kinds_;
};

TEST_F(AttributeTable, EachRowIsWhereItsScopeSaysAndWrittenAtItsWidth) {
    for (const AttributeRow& row : qvisa::attributeRows()) {
        int sessionsWithIt = 0;
        for (const Kind& k : kinds_) {
            SCOPED_TRACE(std::string(k.name) + ", attribute " + std::to_string(row.id));
            const Got got = get(k.vi, row);
            const std::optional<bool> there = expected(row, k);
            if (there.has_value()) {
                EXPECT_EQ(got.status, *there ? VI_SUCCESS : VI_ERROR_NSUP_ATTR);
            } else {
                EXPECT_TRUE(got.status == VI_SUCCESS || got.status == VI_ERROR_NSUP_ATTR)
                    << got.status;
            }
            if (got.status != VI_SUCCESS) {
                EXPECT_EQ(viSetAttribute(k.vi, row.id, 0), VI_ERROR_NSUP_ATTR);
                continue;
            }
            ++sessionsWithIt;
            if (row.width == Width::Boolean) {
                EXPECT_TRUE(got.value == VI_TRUE || got.value == VI_FALSE) << got.value;
            }
        }
        EXPECT_GT(sessionsWithIt, 0) << "attribute " << row.id << " is on no session";
    }
}

TEST_F(AttributeTable, AReadOnlyRowRefusesEveryWriteAndKeepsItsValue) {
    for (const AttributeRow& row : qvisa::attributeRows()) {
        if (row.access != Access::ReadOnly) continue;
        for (const Kind& k : kinds_) {
            SCOPED_TRACE(std::string(k.name) + ", attribute " + std::to_string(row.id));
            const Got before = get(k.vi, row);
            if (before.status != VI_SUCCESS) continue;
            for (const ViAttrState v : {ViAttrState{0}, ViAttrState{1}, before.value + 1, kMax})
                EXPECT_EQ(viSetAttribute(k.vi, row.id, v), VI_ERROR_ATTR_READONLY) << v;
            const Got after = get(k.vi, row);
            EXPECT_EQ(after.value, before.value);
            EXPECT_EQ(after.text, before.text);
        }
    }
}

TEST_F(AttributeTable, AWritableRowTakesItsRangeAndRefusesWhatLiesJustOutside) {
    for (const AttributeRow& row : qvisa::attributeRows()) {
        if (row.access != Access::ReadWrite) continue;
        ASSERT_NE(row.width, Width::String) << "a string attribute that can be set";
        for (const Kind& k : kinds_) {
            SCOPED_TRACE(std::string(k.name) + ", attribute " + std::to_string(row.id));
            const Got before = get(k.vi, row);
            if (before.status != VI_SUCCESS) continue;
            for (const ViAttrState v : outsideOf(row.range)) {
                EXPECT_EQ(viSetAttribute(k.vi, row.id, v), VI_ERROR_NSUP_ATTR_STATE) << v;
                EXPECT_EQ(get(k.vi, row).value, before.value) << "changed by " << v;
            }
            for (const ViAttrState v : valuesTaken(row)) {
                EXPECT_EQ(viSetAttribute(k.vi, row.id, v), VI_SUCCESS) << v;
                EXPECT_EQ(get(k.vi, row).value, atWidth(row.width, v));
            }
            EXPECT_EQ(viSetAttribute(k.vi, row.id, before.value), VI_SUCCESS);
        }
    }
}

TEST(AttributeTableRows, EachRowHasTheCodeItsKindNeeds) {
    for (const AttributeRow& row : qvisa::attributeRows()) {
        SCOPED_TRACE("attribute " + std::to_string(row.id));
        if (row.scope == Scope::Link) {
            // The transport reads and writes it.
            EXPECT_TRUE(!row.read && !row.text && !row.write);
            continue;
        }
        if (row.width == Width::String) {
            EXPECT_TRUE(row.text && !row.read);
        } else {
            EXPECT_TRUE(row.read && !row.text);
        }
        EXPECT_EQ(row.write != nullptr, row.access == Access::ReadWrite);
    }
}

TEST(AttributeTableRows, RangesHaveSomethingJustOutsideUnlessTheyTakeEverything) {
    // A row whose range takes every value is one that keeps what it is given.
    for (const AttributeRow& row : qvisa::attributeRows()) {
        if (row.access != Access::ReadWrite) continue;
        const bool everything = row.range.only().empty() && row.range.low == 0 && row.range.high == kMax;
        EXPECT_EQ(outsideOf(row.range).empty(), everything) << "attribute " << row.id;
        for (const ViAttrState v : insideOf(row.range)) EXPECT_TRUE(row.range.contains(v));
        for (const ViAttrState v : outsideOf(row.range)) EXPECT_FALSE(row.range.contains(v));
    }
}

// The session attributes visa.h defines, by value; those of event objects come after
// their own heading.
std::set<ViAttr> sessionAttributesOfTheHeader() {
    std::ifstream header(QVISA_TEST_VISA_HEADER);
    EXPECT_TRUE(header.good()) << QVISA_TEST_VISA_HEADER;
    const std::regex define(R"(^#define (VI_ATTR_\w+) \((0x[0-9A-Fa-f]+)UL\))");
    std::set<ViAttr> ids;
    std::string line;
    bool events = false;
    while (std::getline(header, line)) {
        if (line.find("event objects") != std::string::npos) events = true;
        if (line.rfind("/* ----", 0) == 0 && line.find("event objects") == std::string::npos)
            events = false;
        std::smatch m;
        if (!events && std::regex_search(line, m, define))
            ids.insert(static_cast<ViAttr>(std::stoul(m[2].str(), nullptr, 16)));
    }
    return ids;
}

TEST(AttributeTableRows, EverySessionAttributeOfTheHeaderHasOneRowAndNoRowIsUnknown) {
    const std::set<ViAttr> header = sessionAttributesOfTheHeader();
    ASSERT_GT(header.size(), 30u);
    ASSERT_TRUE(header.count(VI_ATTR_TMO_VALUE) == 1 && header.count(VI_ATTR_JOB_ID) == 0);
    std::multiset<ViAttr> rows;
    for (const AttributeRow& row : qvisa::attributeRows()) rows.insert(row.id);
    for (const ViAttr id : header) EXPECT_EQ(rows.count(id), 1u) << "attribute " << std::hex << id;
    for (const ViAttr id : rows) EXPECT_EQ(header.count(id), 1u) << "attribute " << std::hex << id;
}

}  // namespace
}  // namespace qvtest
