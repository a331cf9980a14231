// The LAN fronts under abuse: a cap on connections, idle connections closed, and a
// process out of descriptors that turns clients away without spinning; each case ends
// with a real client served.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "instrument.h"
#include "options.h"
#include "socket_front.h"

namespace {

using namespace std::chrono_literals;

int connectTo(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether the server closed the connection within `within` (reads return 0).
bool closedByServer(int fd, std::chrono::milliseconds within) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(within.count())) <= 0) return false;
    char byte = 0;
    return recv(fd, &byte, 1, 0) == 0;
}

// A query and its line-feed-ended answer over a connection; "" when none comes.
std::string ask(int fd, const std::string& query) {
    if (send(fd, query.data(), query.size(), MSG_NOSIGNAL) != ssize_t(query.size())) return "";
    std::string answer;
    while (answer.empty() || answer.back() != '\n') {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return "";
        char buffer[256];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return "";
        answer.append(buffer, std::size_t(n));
    }
    return answer;
}

const std::string kIdn = "DV Instruments,QV4204,SIM00001,1.02\r\n";

class Limits : public testing::Test {
protected:
    void start(qvsim::SocketOptions options) {
        front_ = std::make_unique<qvsim::SocketFront>(instrument_, options);
    }
    qvsim::Instrument instrument_{qvsim::defaultOptions()};
    std::unique_ptr<qvsim::SocketFront> front_;
};

TEST_F(Limits, ConnectionsBeyondTheCapAreTurnedAwayAtOnce) {
    qvsim::SocketOptions options;
    options.maxConnections = 3;
    start(options);
    std::vector<int> served;
    for (int i = 0; i < 3; ++i) {
        served.push_back(connectTo(front_->port()));
        EXPECT_EQ(ask(served.back(), "*IDN?\r"), kIdn);
    }
    const int refused = connectTo(front_->port());
    EXPECT_TRUE(closedByServer(refused, 5000ms));
    close(refused);
    close(served.back());
    served.pop_back();
    // The freed place goes to the next client (the front notices the close shortly).
    std::string answer;
    for (int attempt = 0; attempt < 100 && answer.empty(); ++attempt) {
        const int next = connectTo(front_->port());
        answer = ask(next, "*IDN?\r");
        close(next);
        if (answer.empty()) std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(answer, kIdn);
    for (int fd : served) close(fd);
}

TEST_F(Limits, AConnectionIdleBeyondTheTimeoutIsClosed) {
    qvsim::SocketOptions options;
    options.idleTimeout = 200ms;
    start(options);
    const int idle = connectTo(front_->port());
    EXPECT_TRUE(closedByServer(idle, 10000ms));
    close(idle);
    const int busy = connectTo(front_->port());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ask(busy, "*IDN?\r"), kIdn);
        std::this_thread::sleep_for(100ms);
    }
    close(busy);
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Out of descriptors the waiting client is closed rather than left to keep the
// acceptor busy, and the process does not spin; once descriptors are back, clients are
// served again.
TEST_F(Limits, OutOfDescriptorsClientsAreTurnedAwayWithoutSpinning) {
    start({});
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<int> hogs;
    rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    for (;;) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        hogs.push_back(fd);
    }
    ASSERT_FALSE(hogs.empty());
    close(hogs.back());  // room for the client's own socket, none for the server's
    hogs.pop_back();
    const int client = connectTo(front_->port());
    ASSERT_GE(client, 0);
    const double before = cpuSeconds();
    EXPECT_TRUE(closedByServer(client, 5000ms));
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(cpuSeconds() - before, 0.3);  // a spinning acceptor would take it all
    close(client);
    for (int fd : hogs) close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    const int next = connectTo(front_->port());
    EXPECT_EQ(ask(next, "*IDN?\r"), kIdn);
    close(next);
}

}  // namespace
