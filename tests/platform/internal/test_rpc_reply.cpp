// An RPC reply whose accept status the protocol does not define is refused as it is:
// the read fails with VI_ERROR_IO and says which status came, and nothing holds a value
// its type cannot (a check the sanitizer build makes).
#include <gtest/gtest.h>

#include <string>

#include "qvisa_ext.h"
#include "raw_vxi11_peer.h"
#include "visa.h"

namespace {

TEST(RpcReply, AnUnknownAcceptStatusIsRefused) {
    qvtest::RawVxi11Peer peer(qvtest::RawVxi11Peer::ReadAnswer::UnknownAcceptStatus);
    ViSession rm = VI_NULL;
    ViSession vi = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, peer.resource().c_str(), VI_NULL, 2000, &vi), VI_SUCCESS);
    ViByte buffer[64];
    ViUInt32 count = 99;
    EXPECT_EQ(viRead(vi, buffer, sizeof buffer, &count), VI_ERROR_IO);
    EXPECT_EQ(count, 0u);
    ViChar cause[QVISA_CAUSE_BUFLEN];
    EXPECT_EQ(qvisaLastCause(cause, sizeof cause), VI_ERROR_IO);
    EXPECT_NE(std::string(cause).find("unknown accept status 7"), std::string::npos) << cause;
    viClose(rm);
}

}  // namespace
