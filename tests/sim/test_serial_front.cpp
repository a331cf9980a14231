// The serial front over a real pseudo-terminal: bytes in, the instrument's answer out,
// raw, across client reconnects.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>

#include "instrument.h"
#include "options.h"
#include "serial_front.h"

namespace {

using namespace std::literals;

// A client of the port, as a serial VISA session opens it: raw, no translation.
class PortClient {
public:
    explicit PortClient(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(fd_, 0) << path;
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    ~PortClient() {
        if (fd_ >= 0) ::close(fd_);
    }

    void write(std::string_view bytes) {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // Writes without reading, as long as the port takes bytes; false when it stops
    // taking them for seconds.
    bool writeAll(std::string_view bytes) {
        int flags = ::fcntl(fd_, F_GETFL);
        ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        std::size_t done = 0;
        while (done < bytes.size()) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += std::size_t(n);
        }
        ::fcntl(fd_, F_SETFL, flags);
        return done == bytes.size();
    }

    // Reads exactly `count` bytes; gives up (with what it has) when the line stays
    // silent for seconds, which only a broken front does.
    std::string read(std::size_t count) {
        std::string out;
        while (out.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            char buffer[4096];
            ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - out.size()));
            if (n <= 0) break;
            out.append(buffer, std::size_t(n));
        }
        return out;
    }

    // Reads up to and including the next carriage return.
    std::string readLine() {
        std::string out;
        while (out.empty() || out.back() != '\r') {
            std::string b = read(1);
            if (b.empty()) break;
            out += b;
        }
        return out;
    }

private:
    int fd_ = -1;
};

class SerialFrontTest : public testing::Test {
protected:
    qvsim::Instrument instrument{qvsim::defaultOptions()};
};

TEST_F(SerialFrontTest, AnswersEndWithACarriageReturnAndTheLoneStartUpCrDoesNothing) {
    qvsim::SerialFront front(instrument);
    EXPECT_EQ(front.resource(), "ASRL" + front.device() + "::INSTR");
    PortClient client(front.device());
    client.write("\r*IDN?\r");
    EXPECT_EQ(client.readLine(), "DV Instruments,QV4204,SIM00001,1.02\r");
    client.write("*CLS;:FORM INT;:FORM:DINT OFF\r*ESR?\r");
    EXPECT_EQ(client.readLine(), "0\r");
}

TEST_F(SerialFrontTest, BlocksWithCarriageReturnsInsideTravelRawBothWays) {
    qvsim::SerialFront front(instrument);
    PortClient client(front.device());
    std::string data = "a\rb\r\n\0\xff"s;
    client.write("MMEM:DATA \"CR.BIN\",#17" + data + "\r");
    client.write("MMEM:DATA? \"CR.BIN\"\r");
    EXPECT_EQ(client.read(3 + 7 + 2), "#17" + data + "\r\n");
    client.write("SYST:ERR?\r");
    EXPECT_EQ(client.readLine(), "0,\"No error\"\r");
}

TEST_F(SerialFrontTest, TraceBlockArrivesWhole) {
    qvsim::SerialFront front(instrument);
    PortClient client(front.device());
    client.write("TRAC? INT1\r");
    std::string record = client.read(10046);
    ASSERT_EQ(record.size(), 10046u);
    EXPECT_EQ(record.substr(0, 7), "#510034");
    EXPECT_EQ(record.back(), '\r');
}

TEST_F(SerialFrontTest, ThePortOutlivesItsClients) {
    qvsim::SerialFront front(instrument);
    {
        PortClient first(front.device());
        first.write("*ESE 36\r");
    }
    PortClient second(front.device());
    second.write("*ESE?\r");
    EXPECT_EQ(second.readLine(), "36\r");
}

// A client takes the line as a serial VISA session does (advisory lock, then the
// exclusive claim) in a process of its own, and waits there until it is killed.
pid_t claimingClient(const std::string& device) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    return pid;
}

bool claimed(int observer) {
    int exclusive = 0;
    EXPECT_EQ(::ioctl(observer, TIOCGEXCL, &exclusive), 0);
    return exclusive != 0;
}

// A real port loses a killed client's exclusive claim with its last close; the
// simulated one, whose terminal the front holds open, drops a claim without a live
// client, so that the next program (not only root) opens the line again.
TEST_F(SerialFrontTest, AKilledClientsClaimOnTheLineIsDropped) {
    qvsim::SerialFront front(instrument);
    const int observer = ::open(front.device().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(observer, 0);
    const pid_t client = claimingClient(front.device());
    ASSERT_GT(client, 0);
    auto waitFor = [&](bool want) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (claimed(observer) != want && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        return claimed(observer) == want;
    };
    EXPECT_TRUE(waitFor(true));
    // Several looks of the front: a live claim stays.
    const std::size_t looked = front.claimLooks();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (front.claimLooks() < looked + 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_GE(front.claimLooks(), looked + 3);
    EXPECT_TRUE(claimed(observer));
    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
    EXPECT_TRUE(waitFor(false));
    ::close(observer);
    PortClient next(front.device());
    next.write("*IDN?\r");
    EXPECT_NE(next.readLine().find("QV42"), std::string::npos);
}

TEST_F(SerialFrontTest, LinkPointsAtTheDeviceAndGoesAwayOnStop) {
    const std::filesystem::path link =
        std::filesystem::temp_directory_path() / ("qvsim-link-" + std::to_string(::getpid()));
    qvsim::SerialOptions options;
    options.link = link;
    qvsim::SerialFront front(instrument, options);
    EXPECT_EQ(front.resource(), "ASRL" + link.string() + "::INSTR");
    EXPECT_EQ(std::filesystem::read_symlink(link), front.device());
    {
        PortClient client(link.string());
        client.write("*ESR?\r");
        EXPECT_EQ(client.readLine(), "128\r");
    }
    front.stop();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    front.stop();  // a second stop does nothing
}

// A client that sends its next messages before reading an answer: the front keeps
// taking them while the answer waits for the client, and runs them afterwards.
TEST_F(SerialFrontTest, WritingAheadOfReadingDoesNotStallTheLine) {
    qvsim::SerialFront front(instrument);
    PortClient client(front.device());
    // More answer than the terminal buffers, then more input than it buffers.
    std::string ahead;
    for (int i = 0; i < 10; ++i) ahead += "TRAC? INT1\r";
    for (int i = 0; i < 4; ++i)
        ahead +=
            "MMEM:DATA \"B" + std::to_string(i) + ".BIN\",#560000" + std::string(60000, 'x') + "\r";
    ahead += "MMEM:CAT?\r";
    ASSERT_TRUE(client.writeAll(ahead));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(client.read(10046).substr(0, 7), "#510034") << i;
    EXPECT_EQ(client.readLine(),
              "240000,3954304,\"B0.BIN,BIN,60000\",\"B1.BIN,BIN,60000\",\"B2.BIN,BIN,60000\","
              "\"B3.BIN,BIN,60000\"\r");
}

TEST_F(SerialFrontTest, PacedAnswersAreTheSameBytes) {
    qvsim::SerialOptions options;
    options.paceBaud = 1'000'000;
    qvsim::SerialFront front(instrument, options);
    PortClient client(front.device());
    client.write("MMEM:DATA \"P.BIN\",#3300" + std::string(300, '\r') + "\r");
    client.write("MMEM:DATA? \"P.BIN\"\r");
    EXPECT_EQ(client.read(5 + 300 + 2), "#3300" + std::string(300, '\r') + "\r\n");
}

}  // namespace

namespace {

// A message left open in a string makes the line deaf only until the line has been
// quiet: the next terminator then ends it, the queue tells why, and queries are
// answered again.
TEST_F(SerialFrontTest, AStuckMessageEndsAtTheFirstTerminatorAfterAQuietGap) {
    qvsim::SerialOptions options;
    options.quietGap = std::chrono::milliseconds(50);
    qvsim::SerialFront front(instrument, options);
    PortClient client(front.device());
    const std::string stuck = "*CLS\rSYST:LANG \"ENG\r*IDN?\r";
    client.write(stuck);
    // The quiet gap runs from when the front has read the bytes.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (front.bytesReceived() < stuck.size() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(front.bytesReceived(), stuck.size());
    std::this_thread::sleep_for(2 * options.quietGap);  // the line stays quiet
    client.write("\r*IDN?\r");
    EXPECT_EQ(client.readLine(), "DV Instruments,QV4204,SIM00001,1.02\r");
    client.write("SYST:ERR?\r");
    EXPECT_EQ(client.readLine(), "-151,\"Invalid string data\"\r");
}

// A paced line is never faster than the wire: from the first byte written to the last
// byte read, every byte of both directions takes its 10 bit times.
TEST_F(SerialFrontTest, PacedExchangesTakeAtLeastTheirLineTime) {
    struct Case {
        unsigned baud;
        std::string command;
        std::size_t replyBytes;
    };
    const std::string upload = "MMEM:DATA \"UP.BIN\",#43000" + std::string(3000, 'u') + "\r*OPC?\r";
    const Case cases[] = {
        {9600, "*ESR?\r", 4},             // "128\r"
        {460800, "TRAC? INT1\r", 10046},  // a trace: mostly the reply
        {115200, upload, 2},              // an upload: mostly the command
        {1'000'000, "TRAC? INT1;*IDN?\r", 10046 + 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        qvsim::Instrument fresh(qvsim::defaultOptions());
        qvsim::SerialOptions options;
        options.paceBaud = c.baud;
        qvsim::SerialFront front(fresh, options);
        PortClient client(front.device());
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(client.writeAll(c.command));
        const std::string reply = client.read(c.replyBytes);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_EQ(reply.size(), c.replyBytes);
        const auto line =
            std::chrono::duration<double>(double(c.command.size() + c.replyBytes) * 10.0 / c.baud);
        EXPECT_GE(took, line) << "took " << std::chrono::duration<double>(took).count()
                              << " s, the line needs " << line.count() << " s";
    }
}

}  // namespace
