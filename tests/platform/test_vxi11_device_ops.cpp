// The operations VXI-11 carries beside messages (device_readstb, device_trigger,
// device_remote and device_local) and the LAN attributes of a VXI-11 session, against
// the simulator's LAN front serving a scripted device in-process.
#include <gtest/gtest.h>

#if __has_include("vxi11_front.h")

#include <visa.h>

#include <memory>
#include <string>

#include "scripted_device.h"
#include "vxi11_front.h"

namespace {

class Vxi11DeviceOps : public ::testing::Test {
protected:
    void SetUp() override {
        // The front is built on device_, which is declared before it and therefore outlives it
        // when the members are destroyed in reverse order.
        front_ = std::make_unique<qvsim::Vxi11Front>(device_, qvsim::Vxi11Options{});
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
        // The port is known only once the front is listening, so the resource string is put
        // together here.
        const std::string resource =
            "TCPIP::127.0.0.1:" + std::to_string(front_->port()) + "::INST0::INSTR";
        ASSERT_EQ(viOpen(rm_, resource.c_str(), VI_NULL, VI_TMO_IMMEDIATE, &vi_), VI_SUCCESS);
    }
    void TearDown() override { viClose(rm_); }

    qvtest::ScriptedDevice device_;
    std::unique_ptr<qvsim::Vxi11Front> front_;
    ViSession rm_ = VI_NULL;
    ViSession vi_ = VI_NULL;
};

TEST_F(Vxi11DeviceOps, TheStatusByteComesFromTheDeviceWithoutAMessage) {
    device_.setStatusByte(0x44);
    ViUInt16 stb = 0;
    ASSERT_EQ(viReadSTB(vi_, &stb), VI_SUCCESS);
    EXPECT_EQ(stb, 0x44);
    // A second, different value shows that the status byte is fetched anew by the second call and
    // not remembered from the first.
    device_.setStatusByte(0x60);
    ASSERT_EQ(viReadSTB(vi_, &stb), VI_SUCCESS);
    EXPECT_EQ(stb, 0x60);
    EXPECT_EQ(device_.written(), "");  // no "*STB?" went out
    EXPECT_EQ(viReadSTB(vi_, nullptr), VI_ERROR_USER_BUF);
}

TEST_F(Vxi11DeviceOps, RemoteAndLocalForEveryModeAndNoOtherMode) {
    // The mode constants run without gaps from 0 to 6, so counting up reaches each of them, and
    // the 7 tried after the loop is the first value past the end.
    for (ViUInt16 mode = VI_GPIB_REN_DEASSERT; mode <= VI_GPIB_REN_ADDRESS_GTL; ++mode) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(viGpibControlREN(vi_, mode), VI_SUCCESS);
    }
    EXPECT_EQ(viGpibControlREN(vi_, 7), VI_ERROR_INV_MODE);
    EXPECT_EQ(device_.written(), "");
}

TEST_F(Vxi11DeviceOps, ATriggerReachesTheDeviceWhichMaySayItHasNone) {
    // The simulated instrument answers device_trigger with "not supported".
    EXPECT_EQ(viAssertTrigger(vi_, VI_TRIG_PROT_DEFAULT), VI_ERROR_NSUP_OPER);
    // An undefined protocol gets a status of its own, which keeps a bad argument apart from a
    // device that has no trigger.
    EXPECT_EQ(viAssertTrigger(vi_, 3), VI_ERROR_INV_PROT);
    EXPECT_EQ(device_.written(), "");
}

TEST_F(Vxi11DeviceOps, LanAttributesOfAVxi11Session) {
    char text[256];
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_TCPIP_ADDR, text), VI_SUCCESS);
    // The address comes back without the port extension that the resource string carried.
    EXPECT_STREQ(text, "127.0.0.1");
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_TCPIP_DEVICE_NAME, text), VI_SUCCESS);
    EXPECT_STREQ(text, "INST0");  // as the resource names it
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_TCPIP_HOSTNAME, text), VI_SUCCESS);
    // The session was opened by numeric address, and that address is not repeated as a host name.
    EXPECT_STREQ(text, "");
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_RSRC_CLASS, text), VI_SUCCESS);
    EXPECT_STREQ(text, "INSTR");
    // The port and the socket options belong to SOCKET resources.
    ViUInt16 port = 0;
    EXPECT_EQ(viGetAttribute(vi_, VI_ATTR_TCPIP_PORT, &port), VI_ERROR_NSUP_ATTR);
    EXPECT_EQ(viSetAttribute(vi_, VI_ATTR_TCPIP_NODELAY, VI_TRUE), VI_ERROR_NSUP_ATTR);
}

TEST_F(Vxi11DeviceOps, AClosedSessionIsRefused) {
    // Only the session is closed. rm_ stays open for the last check and for TearDown.
    ASSERT_EQ(viClose(vi_), VI_SUCCESS);
    ViUInt16 stb = 0;
    EXPECT_EQ(viReadSTB(vi_, &stb), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viAssertTrigger(vi_, VI_TRIG_PROT_DEFAULT), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viGpibControlREN(vi_, VI_GPIB_REN_ASSERT), VI_ERROR_INV_OBJECT);
    // The resource manager is still a valid object, so the refusal names the operation and not the
    // handle.
    EXPECT_EQ(viReadSTB(rm_, &stb), VI_ERROR_NSUP_OPER);  // a resource manager has none
}

}  // namespace

#else

// Takes the place of the fixture's tests when the front's header is not found, so the test run
// shows a skip instead of silently having fewer tests. The name can be reused because only one
// branch of the #if is compiled.
TEST(Vxi11DeviceOps, NeedsTheSimulatorsLanFront) {
    GTEST_SKIP() << "built without the simulator";
}

#endif
