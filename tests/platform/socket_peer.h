// The far side of a TCPIP SOCKET session for the VISA layer's tests: a TCP server on an
// ephemeral loopback port that takes one connection, records every byte it receives,
// and sends what the test gives it, when the test says.
#ifndef DVQV4200_TESTS_SOCKET_PEER_H
#define DVQV4200_TESTS_SOCKET_PEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace qvtest {

// A TCP port of 127.0.0.1 on which nothing listens: free a moment ago.
inline std::uint16_t closedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    return ntohs(address.sin_port);
}

class SocketPeer {
public:
    // Listens on 127.0.0.1 (or ::1 with `ipv6`); listening() is false when it cannot.
    explicit SocketPeer(bool ipv6 = false) {
        listener_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t length = 0;
        if (ipv6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&address);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&address);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *a;
        }
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                           : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~SocketPeer() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ::shutdown(listener_, SHUT_RDWR);
        closeConnection();
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    SocketPeer(const SocketPeer&) = delete;
    SocketPeer& operator=(const SocketPeer&) = delete;

    bool listening() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    std::string resource(const std::string& host = "127.0.0.1") const {
        return "TCPIP::" + host + "::" + std::to_string(port_) + "::SOCKET";
    }

    // Sends bytes to the session (after its connection has been accepted).
    void send(const std::string& bytes) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return connection_ >= 0 || stopping_; });
        if (connection_ >= 0) (void)::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Closes the connection, as an instrument that goes away does.
    void closeConnection() {
        const std::lock_guard lock(mutex_);
        if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
    }
    std::string received() const {
        const std::lock_guard lock(mutex_);
        return received_;
    }
    // Waits until received() ends with `tail`.
    bool waitForReceived(const std::string& tail, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            return received_.size() >= tail.size() &&
                   received_.compare(received_.size() - tail.size(), tail.size(), tail) == 0;
        });
    }

private:
    void serve() {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        {
            const std::lock_guard lock(mutex_);
            connection_ = fd;
            changed_.notify_all();
        }
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            const std::lock_guard lock(mutex_);
            received_.append(buffer, static_cast<std::size_t>(n));
            changed_.notify_all();
        }
        const std::lock_guard lock(mutex_);
        ::close(fd);
        connection_ = -1;
        stopping_ = true;
        changed_.notify_all();
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int connection_ = -1;
    bool stopping_ = false;
    std::string received_;
};

}  // namespace qvtest

#endif  // DVQV4200_TESTS_SOCKET_PEER_H
