// An echo instrument for PyVISA's instrument-assisted tests, on VXI-11 (the simulator's
// LAN front, with its portmapper answer and service requests) and on a raw socket. It
// answers the commands those tests send:
//   RECEIVE          what follows is kept, byte for byte, up to a message "SEND"
//   SEND             the bytes kept are the response (one message, END at its end)
//   RCVSLOWSRQ       as RECEIVE, up to "SENDSLOWSRQ"
//   SENDSLOWSRQ      the bytes kept become the response after kSlowDelay, and the
//                    instrument requests service (RQS) until they are read
//   *IDN?            "QV Test,Echo Instrument,0,1.0\n"
//   *STB?            the status byte: MAV 0x10 while a response waits, RQS 0x40
//   *SRE n, *SRE?    kept and answered; *CLS and *RST clear the response and requests
// A message ends at a line feed or, on VXI-11, at END. Every link (a VXI-11 link, a
// socket connection) has its own state. As IEEE 488.2 has it, a new message discards
// what is left unread of a response (the query is interrupted); for that a response
// goes to the front in pieces, each up to a carriage return or line feed, so that
// what a read ending at a termination character leaves stays here.
//
//   echo_instrument [--vxi11 PORT] [--portmapper PORT] [--socket PORT]
// prints "vxi11 PORT", "portmapper PORT" and "socket PORT" lines once it listens, and
// runs until its standard input closes.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rpc_server.h"
#include "vxi11_front.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kSlowDelay = 300ms;
constexpr std::string_view kIdentity = "QV Test,Echo Instrument,0,1.0\n";

class EchoLink final : public qvsim::MessageLink {
public:
    ~EchoLink() override {
        std::unique_lock lock(mutex_);
        closing_ = true;
        changed_.notify_all();
        lock.unlock();
        if (slow_.joinable()) slow_.join();
    }

    void receive(std::span<const std::uint8_t> bytes, bool end) override {
        const std::lock_guard lock(mutex_);
        if (pending_.empty() && !bytes.empty()) {
            outputs_.clear();  // the rest of an unread response
            requesting_ = false;
        }
        pending_.append(bytes.begin(), bytes.end());
        std::size_t lineEnd = 0;
        while ((lineEnd = pending_.find('\n')) != std::string::npos) {
            message(pending_.substr(0, lineEnd + 1));
            pending_.erase(0, lineEnd + 1);
        }
        if (end && !pending_.empty()) {
            message(pending_);
            pending_.clear();
        }
    }

    bool waitOutput(std::vector<std::uint8_t>& output, bool& end,
                    std::chrono::milliseconds timeout) override {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return !outputs_.empty(); })) return false;
        std::string& response = outputs_.front();
        std::size_t piece = response.find_first_of("\r\n");
        piece = piece == std::string::npos ? response.size() : piece + 1;
        output.assign(response.begin(), response.begin() + static_cast<std::ptrdiff_t>(piece));
        response.erase(0, piece);
        end = response.empty();
        if (end) outputs_.pop_front();
        if (outputs_.empty()) requesting_ = false;  // the slow response was read
        return true;
    }

    void deviceClear() override {
        const std::lock_guard lock(mutex_);
        outputs_.clear();
        pending_.clear();
        mode_ = Mode::Commands;
        requesting_ = false;
    }

    std::uint8_t statusByte() override {
        const std::lock_guard lock(mutex_);
        return statusByteLocked();
    }

private:
    enum class Mode { Commands, Receiving, ReceivingSlow };

    std::uint8_t statusByteLocked() const {
        std::uint8_t stb = outputs_.empty() ? 0 : 0x10;
        if (requesting_ || (stb & serviceEnable_ & 0xBF) != 0) stb |= 0x40;
        return stb;
    }

    static std::string trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        return text;
    }

    void respond(std::string text) {
        outputs_.push_back(std::move(text));
        changed_.notify_all();
    }

    // One message, its terminator included; the lock is held.
    void message(const std::string& bytes) {
        const std::string command = trimmed(bytes);
        if (mode_ != Mode::Commands) {
            const bool slow = mode_ == Mode::ReceivingSlow;
            if (command == (slow ? "SENDSLOWSRQ" : "SEND")) {
                mode_ = Mode::Commands;
                if (slow) {
                    sendSlowly(std::move(kept_));
                } else {
                    respond(std::move(kept_));
                }
                kept_.clear();
            } else {
                kept_ += bytes;
            }
            return;
        }
        if (command == "RECEIVE" || command == "RCVSLOWSRQ") {
            mode_ = command == "RECEIVE" ? Mode::Receiving : Mode::ReceivingSlow;
            kept_.clear();
        } else if (command == "*IDN?") {
            respond(std::string(kIdentity));
        } else if (command == "*STB?") {
            respond(std::to_string(statusByteLocked()) + "\n");
        } else if (command.rfind("*SRE ", 0) == 0) {
            serviceEnable_ = static_cast<std::uint8_t>(std::atoi(command.c_str() + 5));
        } else if (command == "*SRE?") {
            respond(std::to_string(serviceEnable_) + "\n");
        } else if (command == "*CLS" || command == "*RST") {
            outputs_.clear();
            requesting_ = false;
        }
    }

    void sendSlowly(std::string response) {
        if (slow_.joinable()) {
            mutex_.unlock();
            slow_.join();
            mutex_.lock();
        }
        slow_ = std::thread([this, response = std::move(response)]() mutable {
            std::unique_lock lock(mutex_);
            if (changed_.wait_for(lock, kSlowDelay, [&] { return closing_; })) return;
            requesting_ = true;
            respond(std::move(response));
        });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;
    std::string kept_;
    std::deque<std::string> outputs_;
    Mode mode_ = Mode::Commands;
    std::uint8_t serviceEnable_ = 0;
    bool requesting_ = false;
    bool closing_ = false;
    std::thread slow_;
};

class EchoDevice final : public qvsim::LinkedDevice {
public:
    // The echo instrument keeps little per link: the shared memory bound is not needed.
    std::unique_ptr<qvsim::MessageLink> openLink(std::shared_ptr<qvsim::ClientMemory>) override {
        return std::make_unique<EchoLink>();
    }
};

// A raw socket connection: its bytes to a link of its own, the link's responses back.
void serveSocket(void*, const qvrpc::Stream& stream) {
    EchoLink link;
    std::atomic<bool> done{false};
    std::thread sender([&] {
        std::vector<std::uint8_t> output;
        bool end = false;  // a raw socket has no END: the pieces go as they come
        while (!done) {
            if (!link.waitOutput(output, end, 50ms)) continue;
            std::size_t sent = 0;
            while (sent < output.size()) {
                const ssize_t n = ::send(stream.fd, output.data() + sent, output.size() - sent,
                                         MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            }
        }
    });
    std::uint8_t buffer[4096];
    pollfd watched[2] = {{stream.fd, POLLIN, 0}, {stream.wake, POLLIN, 0}};
    while (::poll(watched, 2, -1) > 0 && watched[1].revents == 0) {
        const ssize_t n = ::recv(stream.fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        link.receive({buffer, static_cast<std::size_t>(n)}, false);
    }
    done = true;
    sender.join();
}

std::uint16_t portArgument(const char* text) {
    return static_cast<std::uint16_t>(std::strtoul(text, nullptr, 10));
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::uint16_t> vxi11Port;
    std::optional<std::uint16_t> portmapperPort;
    std::optional<std::uint16_t> socketPort;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--vxi11") vxi11Port = portArgument(argv[i + 1]);
        if (option == "--portmapper") portmapperPort = portArgument(argv[i + 1]);
        if (option == "--socket") socketPort = portArgument(argv[i + 1]);
    }
    try {
        EchoDevice device;
        std::unique_ptr<qvsim::Vxi11Front> front;
        if (vxi11Port) {
            qvsim::Vxi11Options options;
            options.port = *vxi11Port;
            options.portmapperPort = portmapperPort;
            front = std::make_unique<qvsim::Vxi11Front>(device, options);
            std::cout << "vxi11 " << front->port() << "\n";
            if (portmapperPort) std::cout << "portmapper " << front->portmapperPort() << "\n";
        }
        qvrpc::Server sockets;
        if (socketPort) {
            std::cout << "socket " << sockets.listenStream("127.0.0.1", *socketPort, &serveSocket,
                                                           nullptr)
                      << "\n";
            sockets.start();
        }
        std::cout << "ready" << std::endl;
        char c = 0;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        sockets.stop();
        if (front) front->stop();
    } catch (const std::exception& e) {
        std::cerr << "echo_instrument: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
