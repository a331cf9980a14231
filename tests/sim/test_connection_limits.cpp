// The LAN fronts under abuse: a cap on connections, idle connections closed, clients
// that stall closed, and a process out of descriptors that turns clients away without
// spinning; each case ends with a real client served. And a client that shuts down its
// sending side still gets all its answers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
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

// Waits (bounded) until the front serves `expected` connections.
std::size_t settledConnections(const qvsim::SocketFront& front, std::size_t expected) {
    for (int i = 0; i < 500 && front.connectionCount() != expected; ++i)
        std::this_thread::sleep_for(10ms);
    return front.connectionCount();
}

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
    // The freed place goes to the next client once the front has noticed the close.
    ASSERT_EQ(settledConnections(*front_, 2), 2u);
    const int next = connectTo(front_->port());
    EXPECT_EQ(ask(next, "*IDN?\r"), kIdn);
    close(next);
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

// Whether the server ended the connection within `within`: the end of the stream, or a
// reset when the server closed it with bytes of the client's still unread.
bool endedByServer(int fd, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char byte = 0;
        const ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    }
    return false;
}

// Everything a connection receives until the server closes it (or 10 s pass).
std::string readToEnd(int fd) {
    std::string all;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return all + "<no end>";
        char buffer[65536];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return all;
        all.append(buffer, std::size_t(n));
    }
}

// A client that sends its queries and shuts down its sending side gets every answer,
// then the end of the connection.
TEST_F(Limits, AHalfClosedConnectionGetsEveryQueuedAnswer) {
    start({});
    const int fd = connectTo(front_->port());
    const std::string queries = "*CLS\r*IDN?\r*IDN?\rTRAC? INT1\rTRAC? INT2\r*IDN?\r";
    ASSERT_EQ(send(fd, queries.data(), queries.size(), MSG_NOSIGNAL), ssize_t(queries.size()));
    ASSERT_EQ(shutdown(fd, SHUT_WR), 0);
    const std::string all = readToEnd(fd);
    close(fd);
    ASSERT_EQ(all.size(), 3 * kIdn.size() + 2 * 10047);
    EXPECT_EQ(all.substr(0, 2 * kIdn.size()), kIdn + kIdn);
    EXPECT_EQ(all.substr(2 * kIdn.size(), 7), "#510034");
    EXPECT_EQ(all.substr(2 * kIdn.size() + 10047, 7), "#510034");
    EXPECT_EQ(all.substr(all.size() - kIdn.size()), kIdn);
}

// A client that trickles a message that never ends, or asks for answers it never
// takes, loses its place after the stall timeout; one that is merely slow keeps it.
TEST_F(Limits, AClientThatMakesNoProgressIsClosed) {
    qvsim::SocketOptions options;
    options.stallTimeout = 1000ms;
    start(options);
    // One byte every 50 ms: never a whole message.
    const int trickler = connectTo(front_->port());
    std::atomic<bool> closed{false};
    std::thread trickle([&] {
        for (int i = 0; i < 200 && !closed; ++i) {
            if (send(trickler, "x", 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(50ms);
        }
    });
    EXPECT_TRUE(endedByServer(trickler, 10000ms));
    closed = true;
    trickle.join();
    close(trickler);
    ASSERT_EQ(settledConnections(*front_, 0), 0u);
    // An answer of 3.5 MiB asked for and never read (it fits the kernel's buffers: the
    // front has handed it over, but the client has not taken it).
    const int reader = connectTo(front_->port());
    const std::string content(3 * 1024 * 1024 + 512 * 1024, 'd');
    const std::string store = "MMEM:DATA \"BIG.BIN\",#7" + std::to_string(content.size()) +
                              content + "\rMMEM:DATA? \"BIG.BIN\"\r";
    std::size_t at = 0;
    while (at < store.size()) {
        const ssize_t n = send(reader, store.data() + at, store.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += std::size_t(n);
    }
    EXPECT_EQ(at, store.size());
    EXPECT_EQ(settledConnections(*front_, 0), 0u);
    close(reader);
    // Slow but progressing, for longer than the stall timeout in all: messages in three
    // parts, 150 ms apart, each answer read.
    const int slow = connectTo(front_->port());
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        for (const char* part : {"*ID", "N", "?\r"}) {
            std::this_thread::sleep_for(150ms);
            ASSERT_EQ(send(slow, part, std::strlen(part), MSG_NOSIGNAL),
                      ssize_t(std::strlen(part)));
        }
        EXPECT_EQ(ask(slow, ""), kIdn);
    }
    close(slow);
}

// A reader that takes its answers slowly, one after the other, makes progress with each,
// however long the whole stream of them takes.
TEST_F(Limits, AReaderThatTakesItsAnswersSlowlyKeepsItsPlace) {
    qvsim::SocketOptions options;
    options.stallTimeout = 2000ms;
    start(options);
    const int fd = connectTo(front_->port());
    std::string queries;
    for (int i = 0; i < 32; ++i) queries += "TRAC? INT1\r";
    ASSERT_EQ(send(fd, queries.data(), queries.size(), MSG_NOSIGNAL), ssize_t(queries.size()));
    // 32 answers, one each 100 ms: 3.2 s in all (the kernel's window opens in steps of
    // several answers).
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        std::this_thread::sleep_for(100ms);
        std::string answer;
        while (answer.size() < 10047) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            char buffer[4096];
            const ssize_t n = recv(fd, buffer, std::min(sizeof buffer, 10047 - answer.size()), 0);
            if (n <= 0) break;
            answer.append(buffer, std::size_t(n));
        }
        ASSERT_EQ(answer.size(), 10047u);
        EXPECT_EQ(answer.substr(0, 7), "#510034");
    }
    EXPECT_EQ(ask(fd, "*IDN?\r"), kIdn);
    close(fd);
}

}  // namespace
