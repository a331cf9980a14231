// Aliases from the file a user edits ($QVISA_ALIASES here): viOpen takes an alias for
// its resource, viParseRsrcEx gives a resource's alias back and takes an alias too,
// viFindRsrc lists the resources the file names; a file that is missing, or lines
// that name no resource, give no aliases.
#include <gtest/gtest.h>
#include <visa.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "socket_peer.h"

namespace {

class Aliases : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer_.listening());
        path_ = std::filesystem::temp_directory_path() /
                ("qvisa-aliases-" + std::to_string(::getpid()));
        std::ofstream file(path_);
        file << "# the bench\n"
             << "\n"
             << "  Bench = TCPIP::127.0.0.1::" << peer_.port() << "::SOCKET  \n"
             << "broken = not a resource\n"
             << "no equals sign here\n"
             << "a::b = ASRL1::INSTR\n";
        file.close();
        setenv("QVISA_ALIASES", path_.c_str(), 1);
        setenv("QVISA_LAN_DISCOVERY", "off", 1);  // a LAN expression asks no network
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
    }
    void TearDown() override {
        viClose(rm_);
        unsetenv("QVISA_ALIASES");
        std::filesystem::remove(path_);
    }
    std::string canonical() const {
        return "TCPIP0::127.0.0.1::" + std::to_string(peer_.port()) + "::SOCKET";
    }

    qvtest::SocketPeer peer_;
    std::filesystem::path path_;
    ViSession rm_ = VI_NULL;
};

TEST_F(Aliases, AnAliasOpensItsResourceWhateverItsCase) {
    ViSession vi = VI_NULL;
    ASSERT_EQ(viOpen(rm_, "bench", VI_NULL, VI_TMO_IMMEDIATE, &vi), VI_SUCCESS);
    char name[256] = {};
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_NAME, name), VI_SUCCESS);
    EXPECT_EQ(std::string(name), canonical());
    ViUInt32 sent = 0;
    ASSERT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>("*IDN?\n"), 6, &sent), VI_SUCCESS);
    EXPECT_TRUE(peer_.waitForReceived("*IDN?\n", std::chrono::seconds(2)));
    EXPECT_EQ(viClose(vi), VI_SUCCESS);
    EXPECT_EQ(viOpen(rm_, "broken", VI_NULL, VI_TMO_IMMEDIATE, &vi), VI_ERROR_INV_RSRC_NAME);
}

TEST_F(Aliases, ParseGivesTheAliasOfAResourceAndTakesAnAlias) {
    ViUInt16 type = 0;
    ViUInt16 board = 9;
    char resourceClass[256] = {};
    char expanded[256] = {};
    char alias[256] = {};
    const std::string spelledOtherwise = "tcpip::127.0.0.1::" + std::to_string(peer_.port()) +
                                         "::socket";
    ASSERT_EQ(viParseRsrcEx(rm_, spelledOtherwise.c_str(), &type, &board, resourceClass, expanded,
                            alias),
              VI_SUCCESS);
    EXPECT_EQ(std::string(expanded), canonical());
    EXPECT_STREQ(alias, "Bench");
    ASSERT_EQ(viParseRsrcEx(rm_, "BENCH", &type, &board, resourceClass, expanded, alias),
              VI_SUCCESS);
    EXPECT_EQ(type, VI_INTF_TCPIP);
    EXPECT_EQ(board, 0);
    EXPECT_STREQ(resourceClass, "SOCKET");
    EXPECT_EQ(std::string(expanded), canonical());
    // A resource without an alias has an empty one.
    ASSERT_EQ(viParseRsrcEx(rm_, "ASRL1::INSTR", &type, &board, resourceClass, expanded, alias),
              VI_SUCCESS);
    EXPECT_STREQ(alias, "");
}

TEST_F(Aliases, FindListsTheResourcesTheFileNames) {
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    char name[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(viFindRsrc(rm_, "TCPIP?*::SOCKET", &list, &count, name), VI_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(std::string(name), canonical());
    viClose(list);
}

TEST_F(Aliases, WithoutTheFileThereAreNone) {
    std::filesystem::remove(path_);
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(rm_, "bench", VI_NULL, VI_TMO_IMMEDIATE, &vi), VI_ERROR_INV_RSRC_NAME);
    EXPECT_EQ(viFindRsrc(rm_, "TCPIP?*::SOCKET", nullptr, nullptr, nullptr),
              VI_ERROR_RSRC_NFOUND);
}

}  // namespace
