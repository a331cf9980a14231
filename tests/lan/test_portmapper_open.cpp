// viOpen of a standard TCPIP::host::INSTR resource: the port comes from the host's
// portmapper on port 111, here the LAN front's own answer. ctest runs it in a network
// namespace of its own (in_netns.sh), where the port is free; run by hand elsewhere, it
// is skipped when port 111 cannot be bound (not root, or a portmapper already runs).
#include <gtest/gtest.h>
#include <qvisa_ext.h>
#include <visa.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "scripted_device.h"
#include "vxi11_front.h"

namespace {

class PortmapperOpen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
        qvsim::Vxi11Options options;
        options.portmapperPort = 111;
        try {
            front_ = std::make_unique<qvsim::Vxi11Front>(device_, options);
        } catch (const std::system_error& e) {
            GTEST_SKIP() << e.what();
        }
    }
    void TearDown() override { viClose(rm_); }

    qvtest::ScriptedDevice device_;
    std::unique_ptr<qvsim::Vxi11Front> front_;
    ViSession rm_ = VI_NULL;
};

TEST_F(PortmapperOpen, StandardResourcesFindTheCoreChannelThroughThePortmapper) {
    device_.on("*IDN?\r", "DV Instruments,QV4204,SIM00001,1.02\r");
    for (const char* resource : {"TCPIP::127.0.0.1::INSTR", "TCPIP0::localhost::inst0::INSTR"}) {
        SCOPED_TRACE(resource);
        ViSession vi = VI_NULL;
        ASSERT_EQ(viOpen(rm_, resource, VI_NULL, 0, &vi), VI_SUCCESS);
        ViUInt32 count = 0;
        ASSERT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>("*IDN?\r"), 6, &count), VI_SUCCESS);
        std::vector<char> reply(512);
        ASSERT_EQ(viRead(vi, reinterpret_cast<ViPBuf>(reply.data()), 512, &count), VI_SUCCESS);
        EXPECT_EQ(std::string(reply.data(), count), "DV Instruments,QV4204,SIM00001,1.02\r");
        EXPECT_EQ(viClose(vi), VI_SUCCESS);
    }
}

TEST_F(PortmapperOpen, WithoutAPortmapperTheResourceIsNotFound) {
    front_->stop();  // nothing answers on port 111 any more
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(rm_, "TCPIP::127.0.0.1::INSTR", VI_NULL, 0, &vi), VI_ERROR_RSRC_NFOUND);
    // The cause tells how to do without one.
    ViChar cause[QVISA_CAUSE_BUFLEN] = {};
    EXPECT_EQ(qvisaLastCause(cause, sizeof cause), VI_ERROR_RSRC_NFOUND);
    EXPECT_STREQ(cause,
                 "127.0.0.1:111: connection refused (no portmapper: name the port, "
                 "TCPIP::127.0.0.1:PORT::INSTR)");
}

}  // namespace
