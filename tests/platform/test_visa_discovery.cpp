// LAN discovery in viFindRsrc: the simulator's LAN front answers the portmapper call
// for the VXI-11 core program, on a port of the test's choosing, and what viFindRsrc
// lists opens. Discovery is pointed at the loopback network only.
#include <gtest/gtest.h>

#if __has_include("vxi11_front.h")

#include <visa.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "scripted_device.h"
#include "vxi11_front.h"

namespace {

using namespace std::chrono_literals;

// Runs viFindRsrc against a simulated LAN instrument and checks which names it lists. A test
// starts a front, puts its portmapper address into QVISA_LAN_DISCOVERY and then calls find, which
// walks the whole result list and closes it. The manager is already open by then, so these
// settings have to take effect at the time of the search. Timing checks show whether a search
// waited for answers.
class Discovery : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
        // A short wait for answers, as a search may last for the whole of it.
        setenv("QVISA_LAN_DISCOVERY_TMO", "300", 1);
    }
    void TearDown() override {
        viClose(rm_);
        // Set to off rather than removed, so tests that run later in this process do not search
        // the network.
        setenv("QVISA_LAN_DISCOVERY", "off", 1);
        unsetenv("QVISA_LAN_DISCOVERY_TMO");
    }

    // A LAN front on `address` that also answers portmapper calls on a free port.
    std::unique_ptr<qvsim::Vxi11Front> front(const char* address) {
        qvsim::Vxi11Options options;
        options.address = address;
        options.portmapperPort = 0;
        return std::make_unique<qvsim::Vxi11Front>(device_, options);
    }

    // A failed search has its status and no names.
    struct Found {
        ViStatus status;
        std::vector<std::string> names;
    };
    Found find(const char* expression) {
        ViFindList list = VI_NULL;
        ViUInt32 count = 0;
        char name[VI_FIND_BUFLEN] = {};
        Found found{viFindRsrc(rm_, expression, &list, &count, name), {}};
        // A failure gives no list to walk or close. On success the first name is already in the
        // buffer, so the loop below starts at 1, and one call beyond the count must find nothing.
        if (found.status < VI_SUCCESS) return found;
        found.names.emplace_back(name);
        for (ViUInt32 i = 1; i < count; ++i) {
            EXPECT_EQ(viFindNext(list, name), VI_SUCCESS);
            found.names.emplace_back(name);
        }
        EXPECT_EQ(viFindNext(list, name), VI_ERROR_RSRC_NFOUND);
        viClose(list);
        return found;
    }

    // The front answers from this object, so replies added after the front was made still count.
    // As a member of the fixture it outlives the front, which is local to the test body.
    qvtest::ScriptedDevice device_;
    ViSession rm_ = VI_NULL;
};

TEST_F(Discovery, AnInstrumentThatAnswersIsListedUnderANameThatOpens) {
    const auto lan = front("127.0.0.1");
    const std::string target = "127.0.0.1:" + std::to_string(lan->portmapperPort());
    setenv("QVISA_LAN_DISCOVERY", target.c_str(), 1);
    const Found found = find("TCPIP?*::INSTR");
    ASSERT_EQ(found.status, VI_SUCCESS);
    // Not port 111, so the name carries the core channel's port.
    const std::string expected =
        "TCPIP0::127.0.0.1:" + std::to_string(lan->port()) + "::inst0::INSTR";
    EXPECT_EQ(found.names, std::vector<std::string>{expected});

    device_.on("*IDN?\r", "DV Instruments,QV4204,SIM00001,1.02\r");
    ViSession vi = VI_NULL;
    ASSERT_EQ(viOpen(rm_, expected.c_str(), VI_NULL, VI_TMO_IMMEDIATE, &vi), VI_SUCCESS);
    ViUInt32 count = 0;
    ASSERT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>("*IDN?\r"), 6, &count), VI_SUCCESS);
    char reply[64] = {};
    ASSERT_EQ(viRead(vi, reinterpret_cast<ViPBuf>(reply), sizeof reply, &count), VI_SUCCESS);
    EXPECT_EQ(std::string(reply, count), "DV Instruments,QV4204,SIM00001,1.02\r");
}

// Asked by their own addresses, the hosts have all answered when each has: the call
// does not wait out its bound.
TEST_F(Discovery, WhenEveryHostAskedHasAnsweredTheCallReturns) {
    const auto first = front("127.0.0.1");
    const auto second = front("127.0.0.1");
    const std::string targets = "127.0.0.1:" + std::to_string(first->portmapperPort()) + "," +
                                "127.0.0.1:" + std::to_string(second->portmapperPort());
    setenv("QVISA_LAN_DISCOVERY", targets.c_str(), 1);
    setenv("QVISA_LAN_DISCOVERY_TMO", "60000", 1);
    const auto start = std::chrono::steady_clock::now();
    const Found found = find("TCPIP?*::INSTR");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // not the minute of the bound
    ASSERT_EQ(found.status, VI_SUCCESS);
    EXPECT_EQ(found.names.size(), 2u);
}

TEST_F(Discovery, TheLoopbackBroadcastReachesAnInstrumentListeningOnEveryAddress) {
    const auto lan = front("0.0.0.0");
    const std::string target = "127.255.255.255:" + std::to_string(lan->portmapperPort());
    setenv("QVISA_LAN_DISCOVERY", target.c_str(), 1);
    const Found found = find("?*");
    ASSERT_EQ(found.status, VI_SUCCESS);
    const std::string expected =
        "TCPIP0::127.0.0.1:" + std::to_string(lan->port()) + "::inst0::INSTR";
    EXPECT_NE(std::find(found.names.begin(), found.names.end(), expected), found.names.end());
}

TEST_F(Discovery, NoAnswerWithinTheBoundListsNothingAndTheCallReturnsInTime) {
    const auto lan = front("127.0.0.1");
    // The port is read while the front is still running; after the stop the target is an address
    // where nobody answers.
    const std::string target = "127.0.0.1:" + std::to_string(lan->portmapperPort());
    lan->stop();  // nothing answers there any more
    setenv("QVISA_LAN_DISCOVERY", target.c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(find("TCPIP?*").status, VI_ERROR_RSRC_NFOUND);
    const auto took = std::chrono::steady_clock::now() - start;
    // A little under the 300 ms set in SetUp, to leave room for timer differences.
    EXPECT_GE(took, 250ms);  // it waited for answers ...
    EXPECT_LT(took, 5s);     // ... for its bound, not longer
}

TEST_F(Discovery, ExpressionsThatCannotNameALanResourceDoNotLookForOne) {
    const auto lan = front("127.0.0.1");
    const std::string target = "127.0.0.1:" + std::to_string(lan->portmapperPort());
    setenv("QVISA_LAN_DISCOVERY", target.c_str(), 1);
    // Long enough that a search which wrongly waited for LAN answers would break the 2 s limit
    // below.
    setenv("QVISA_LAN_DISCOVERY_TMO", "5000", 1);
    const auto start = std::chrono::steady_clock::now();
    const Found found = find("ASRL?*::INSTR");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // no 5 s wait for answers
    for (const std::string& name : found.names) EXPECT_EQ(name.rfind("ASRL", 0), 0u) << name;
    // With discovery off, a LAN expression finds nothing either.
    setenv("QVISA_LAN_DISCOVERY", "off", 1);
    // The front is still running, so finding nothing is due to the setting alone.
    EXPECT_EQ(find("TCPIP?*").status, VI_ERROR_RSRC_NFOUND);
}

TEST_F(Discovery, AnAttributeExpressionKeepsTheResourcesWhoseAttributesPass) {
    const auto lan = front("127.0.0.1");
    const std::string target = "127.0.0.1:" + std::to_string(lan->portmapperPort());
    setenv("QVISA_LAN_DISCOVERY", target.c_str(), 1);
    const std::vector<std::string> theInstrument{
        "TCPIP0::127.0.0.1:" + std::to_string(lan->port()) + "::inst0::INSTR"};
    const std::pair<const char*, bool> cases[] = {
        {"TCPIP?*{VI_ATTR_INTF_TYPE==6}", true},
        {"TCPIP?*{VI_ATTR_INTF_TYPE == 0x4}", false},
        {"TCPIP?*{VI_ATTR_INTF_NUM==0 && VI_ATTR_RSRC_CLASS==\"instr\"}", true},
        {"TCPIP?*{VI_ATTR_TCPIP_HOSTNAME==\"127.0.0.1\" && !(VI_ATTR_INTF_NUM>0)}", true},
        {"TCPIP?*{VI_ATTR_TCPIP_DEVICE_NAME==\"inst0\"}", true},
        {"TCPIP?*{VI_ATTR_RSRC_CLASS==\"SOCKET\" || VI_ATTR_INTF_NUM!=0}", false},
        // An INSTR resource has no port attribute: no comparison on it holds.
        {"TCPIP?*{VI_ATTR_TCPIP_PORT!=5025}", false},
    };
    for (const auto& [expression, listed] : cases) {
        SCOPED_TRACE(expression);
        const Found found = find(expression);
        if (listed) {
            EXPECT_EQ(found.names, theInstrument);
        } else {
            EXPECT_EQ(found.status, VI_ERROR_RSRC_NFOUND);
        }
    }
}

TEST_F(Discovery, AMalformedExpressionIsRefused) {
    // Each is broken in its own way: no value, an unknown attribute, a missing brace, an unquoted
    // string, text after the brace, an open parenthesis.
    for (const char* expression : {"?*{VI_ATTR_INTF_NUM==}", "?*{VI_ATTR_NO_SUCH==1}",
                                   "?*{VI_ATTR_INTF_NUM==0", "?*{VI_ATTR_RSRC_CLASS==INSTR}",
                                   "?*{VI_ATTR_INTF_NUM==0}x", "?*{(VI_ATTR_INTF_NUM==0}"}) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(find(expression).status, VI_ERROR_INV_EXPR);
    }
    // Both start non-zero to show that a refused expression resets them. The call also passes no
    // buffer for the name.
    ViFindList list = 77;
    ViUInt32 count = 77;
    EXPECT_EQ(viFindRsrc(rm_, "(ASRL", &list, &count, nullptr), VI_ERROR_INV_EXPR);
    EXPECT_EQ(list, VI_NULL);
    EXPECT_EQ(count, 0u);
}

}  // namespace

#else

// Skipping keeps the gap visible in the test results. Only one branch of the #if is compiled, so
// the suite name does not clash with the fixture's.
TEST(Discovery, NeedsTheSimulatorsLanFront) {
    GTEST_SKIP() << "built without the simulator";
}

#endif
