// The portmapper's answers to discovery's GETPORT datagram: only an accepted reply to our
// own call with a port in range lists an instrument. A status word the protocol does not
// define (direction, reply status, accept status) is refused as it is, and nothing holds
// a value its type cannot (a check the sanitizer build makes).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <visa.h>

#include "discovery.h"

namespace {

constexpr std::uint32_t kXid = 0x51A7E001;

// One datagram of big-endian XDR words.
std::vector<char> words(std::initializer_list<std::uint32_t> values) {
    std::vector<char> bytes;
    for (const std::uint32_t v : values)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
    return bytes;
}

// xid, REPLY, MSG_ACCEPTED, an AUTH_NONE verifier, `acceptStat`, then the port.
std::vector<char> accepted(std::uint32_t acceptStat, std::uint32_t port,
                           std::uint32_t xid = kXid) {
    return words({xid, 1, 0, 0, 0, acceptStat, port});
}

struct ReplyCase {
    const char* what;
    std::vector<char> datagram;
    std::uint16_t port;
};

class PortFromReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(PortFromReply, GivesThePortOfAnAcceptedAnswerToOurCallOnly) {
    const ReplyCase& c = GetParam();
    EXPECT_EQ(qvisa::portFromReply(kXid, c.datagram), c.port) << c.what;
}

std::vector<char> cut(std::vector<char> datagram, std::size_t keep) {
    datagram.resize(keep);
    return datagram;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, PortFromReply,
    ::testing::Values(
        ReplyCase{"the answer", accepted(0, 4321), 4321},
        ReplyCase{"the highest port", accepted(0, 65535), 65535},
        ReplyCase{"a verifier with a body", words({kXid, 1, 0, 1, 8, 0xAAAAAAAA, 0xBBBBBBBB, 0, 999}),
                  999},
        ReplyCase{"another call's answer", accepted(0, 4321, kXid + 1), 0},
        ReplyCase{"no such device: port 0", accepted(0, 0), 0},
        ReplyCase{"a port past 65535", accepted(0, 65536), 0},
        ReplyCase{"PROG_UNAVAIL", accepted(1, 4321), 0},
        ReplyCase{"PROG_MISMATCH", words({kXid, 1, 0, 0, 0, 2, 1, 1}), 0},
        ReplyCase{"PROC_UNAVAIL", accepted(3, 4321), 0},
        ReplyCase{"GARBAGE_ARGS", accepted(4, 4321), 0},
        ReplyCase{"SYSTEM_ERR", accepted(5, 4321), 0},
        ReplyCase{"accept status 6", accepted(6, 4321), 0},
        ReplyCase{"accept status 8", accepted(8, 4321), 0},
        ReplyCase{"accept status 0x7FFFFFFF", accepted(0x7FFFFFFF, 4321), 0},
        ReplyCase{"accept status 0xFFFFFFFF", accepted(0xFFFFFFFF, 4321), 0},
        ReplyCase{"a denied call", words({kXid, 1, 1, 0, 2, 2}), 0},
        ReplyCase{"reply status 2", words({kXid, 1, 2, 0, 0, 0, 4321}), 0},
        ReplyCase{"reply status 0xFFFFFFFF", words({kXid, 1, 0xFFFFFFFF, 0, 0, 0, 4321}), 0},
        ReplyCase{"a call, not a reply", words({kXid, 0, 0, 0, 0, 0, 4321}), 0},
        ReplyCase{"direction 2", words({kXid, 2, 0, 0, 0, 0, 4321}), 0},
        ReplyCase{"direction 0xFFFFFFFF", words({kXid, 0xFFFFFFFF, 0, 0, 0, 0, 4321}), 0},
        ReplyCase{"a verifier past 400 bytes", words({kXid, 1, 0, 0, 401, 0, 4321}), 0},
        ReplyCase{"cut before the port", cut(accepted(0, 4321), 24), 0},
        ReplyCase{"cut inside the xid", cut(accepted(0, 4321), 3), 0},
        ReplyCase{"empty", {}, 0}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) {
        std::string name;
        for (const char* c = info.param.what; *c != '\0'; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
        return name;
    });

// A portmapper of the test's own on a loopback UDP port, which answers the GETPORT
// datagram that comes with replies of the test's choosing, to the datagram's own xid.
class FakePortmapper {
public:
    FakePortmapper() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }
    ~FakePortmapper() {
        if (answerer_.joinable()) answerer_.join();
        close(fd_);
    }
    FakePortmapper(const FakePortmapper&) = delete;
    FakePortmapper& operator=(const FakePortmapper&) = delete;

    std::uint16_t port() const { return port_; }

    // Answers the next call with one reply per accept status, each giving `corePort`.
    void answer(std::vector<std::uint32_t> acceptStats, std::uint32_t corePort) {
        answerer_ = std::thread([this, acceptStats, corePort] {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10000) != 1) return;
            char call[512];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(fd_, call, sizeof call, 0,
                                       reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 4) return;
            const auto* b = reinterpret_cast<const unsigned char*>(call);
            const std::uint32_t xid = static_cast<std::uint32_t>(b[0]) << 24 |
                                      static_cast<std::uint32_t>(b[1]) << 16 |
                                      static_cast<std::uint32_t>(b[2]) << 8 | b[3];
            for (const std::uint32_t stat : acceptStats) {
                const std::vector<char> reply = accepted(stat, corePort, xid);
                sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                       length);
            }
        });
    }

private:
    int fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::uint16_t port_ = 0;
    std::thread answerer_;
};

class DiscoveryReply : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
        setenv("QVISA_LAN_DISCOVERY_TMO", "500", 1);
        const std::string target = "127.0.0.1:" + std::to_string(portmapper_.port());
        setenv("QVISA_LAN_DISCOVERY", target.c_str(), 1);
    }
    void TearDown() override {
        viClose(rm_);
        setenv("QVISA_LAN_DISCOVERY", "off", 1);
        unsetenv("QVISA_LAN_DISCOVERY_TMO");
    }
    // The first name viFindRsrc lists, or its failure.
    std::string first(ViStatus& status) {
        ViFindList list = VI_NULL;
        ViUInt32 count = 0;
        char name[VI_FIND_BUFLEN] = {};
        status = viFindRsrc(rm_, "TCPIP?*::INSTR", &list, &count, name);
        if (status >= VI_SUCCESS) viClose(list);
        return name;
    }

    FakePortmapper portmapper_;
    ViSession rm_ = VI_NULL;
};

TEST_F(DiscoveryReply, AnOutOfRangeAcceptStatusListsNothing) {
    portmapper_.answer({0x12345678}, 4321);
    ViStatus status = VI_SUCCESS;
    first(status);
    EXPECT_EQ(status, VI_ERROR_RSRC_NFOUND);
}

TEST_F(DiscoveryReply, TheAnswerAfterARefusedOneIsListed) {
    portmapper_.answer({8, 0}, 4321);
    ViStatus status = VI_ERROR_SYSTEM_ERROR;
    const std::string name = first(status);
    ASSERT_EQ(status, VI_SUCCESS);
    EXPECT_EQ(name, "TCPIP0::127.0.0.1:4321::inst0::INSTR");
}

}  // namespace
