// The simulator as a test instrument: a seeded qvsim::Instrument served in-process on
// its serial front (a pseudo-terminal), its VXI-11 front or its raw-socket front
// (127.0.0.1, an ephemeral port), opened with dvQV4200_init like an application would, in a
// temporary working directory of its own. Every test gets its own instrument, session and
// directory, so the tests may run in parallel processes.
//
//   class MyTest : public qvinteg::DriverSession {};
//   TEST_P(MyTest, Something) { EXPECT_EQ(query("TRIG:LEV?"), "0"); }
//   INSTANTIATE_TEST_SUITE_P(Integration, MyTest, qvinteg::everyTransport(),
//   qvinteg::transportName);
//
// Header only: every source of this directory becomes a test program of its own.
#ifndef DVQV4200_TESTS_INTEGRATION_SIM_FIXTURE_H
#define DVQV4200_TESTS_INTEGRATION_SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>  // mkdtemp
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <dvQV4200.h>
#include <qvisa_ext.h>
#include <visa.h>

#include "instrument.h"
#include "options.h"
#include "serial_front.h"
#include "input_signal.h"
#include "socket_front.h"
#include "vxi11_front.h"

namespace qvinteg {

enum class Transport { Serial, Vxi11, Socket };

inline std::string transportName(const testing::TestParamInfo<Transport>& info) {
    switch (info.param) {
        case Transport::Serial:
            return "Serial";
        case Transport::Vxi11:
            return "Vxi11";
        case Transport::Socket:
            return "Socket";
    }
    return "Unknown";
}

// The signals every test starts with (index 0 is channel 1):
//   1: 1 kHz sine, 1 V peak            2: 1 kHz square, 1 V peak
//   3: 1 kHz sine, 0.5 V peak, lagging channel 1 by 90 degrees
//   4: 0.25 V DC
inline constexpr double kSineFrequency = 1000.0;
inline constexpr double kSineAmplitude = 1.0;
inline constexpr double kLaggingAmplitude = 0.5;
inline constexpr double kLagDegrees = 90.0;
inline constexpr double kDcLevel = 0.25;

inline qvsim::Options knownSignals() {
    qvsim::Options options;
    options.signals[0] = {qvsim::Waveshape::Sine, kSineFrequency, kSineAmplitude, 0.0, 0.0, 1};
    options.signals[1] = {qvsim::Waveshape::Square, kSineFrequency, 1.0, 0.0, 0.0, 2};
    options.signals[2] = {
        qvsim::Waveshape::Sine, kSineFrequency, kLaggingAmplitude, 0.0, -kLagDegrees, 3};
    options.signals[3] = {qvsim::Waveshape::Dc, 0.0, 0.0, kDcLevel, 0.0, 4};
    options.seed = 4200;
    return options;
}

// One instrument and one of its fronts, stopped when it goes.
class Simulator {
public:
    explicit Simulator(Transport transport, const qvsim::Options& options = knownSignals(),
                       const qvsim::SerialOptions& serialOptions = {})
        : instrument_(std::make_unique<qvsim::Instrument>(options)) {
        if (transport == Transport::Serial) {
            serial_ = std::make_unique<qvsim::SerialFront>(*instrument_, serialOptions);
            resource_ = serial_->resource();
        } else if (transport == Transport::Socket) {
            // "TCPIP::127.0.0.1::PORT::SOCKET", SCPI over a raw TCP connection.
            socket_ = std::make_unique<qvsim::SocketFront>(*instrument_, qvsim::SocketOptions{});
            resource_ = socket_->resource();
        } else {
            device_ = std::make_unique<qvsim::InstrumentDevice>(*instrument_);
            lan_ = std::make_unique<qvsim::Vxi11Front>(*device_, qvsim::Vxi11Options{});
            // "TCPIP0::127.0.0.1:PORT::inst0::INSTR": no portmapper to ask, the port is named.
            resource_ = lan_->resource();
        }
    }
    ~Simulator() {
        if (serial_) serial_->stop();
        if (lan_) lan_->stop();
        if (socket_) socket_->stop();
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const std::string& resource() const { return resource_; }

private:
    std::unique_ptr<qvsim::Instrument> instrument_;
    std::unique_ptr<qvsim::InstrumentDevice> device_;
    std::unique_ptr<qvsim::SerialFront> serial_;
    std::unique_ptr<qvsim::Vxi11Front> lan_;
    std::unique_ptr<qvsim::SocketFront> socket_;
    std::string resource_;
};

// A fresh directory that is the working directory while the object lives (the driver
// keeps "___tmp__.TRC" in the current directory).
class WorkingDirectory {
public:
    WorkingDirectory() : previous_(std::filesystem::current_path()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qv4200-integ-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        std::filesystem::current_path(path_);
    }
    ~WorkingDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// What the VISA layer does while it lives, from its trace hook: every attribute set,
// every byte written and every byte handed to a reader, per session.
class WireLog {
public:
    WireLog() { qvisaSetTrace(&WireLog::record, this); }
    ~WireLog() { qvisaSetTrace(nullptr, nullptr); }
    WireLog(const WireLog&) = delete;
    WireLog& operator=(const WireLog&) = delete;

    // The values `attribute` was set to on `vi`, in order.
    std::vector<ViAttrState> values(ViSession vi, ViAttr attribute) const {
        std::lock_guard lock(mutex_);
        std::vector<ViAttrState> out;
        for (const Change& c : changes_)
            if (c.vi == vi && c.attribute == attribute) out.push_back(c.value);
        return out;
    }
    std::string written(ViSession vi) const {
        std::lock_guard lock(mutex_);
        return written_[vi];
    }
    std::string read(ViSession vi) const {
        std::lock_guard lock(mutex_);
        return read_[vi];
    }

private:
    struct Change {
        ViSession vi;
        ViAttr attribute;
        ViAttrState value;
    };

    static void record(void* context, const qvisaTraceRecord* r) {
        auto* self = static_cast<WireLog*>(context);
        std::lock_guard lock(self->mutex_);
        const auto bytes = [r] {
            return std::string(reinterpret_cast<const char*>(r->data), r->data ? r->count : 0);
        };
        if (r->event == QVISA_TRACE_SET_ATTR && r->status >= 0)
            self->changes_.push_back({r->vi, r->attr, r->value});
        else if (r->event == QVISA_TRACE_WRITE)
            self->written_[r->vi] += bytes();
        else if (r->event == QVISA_TRACE_READ)
            self->read_[r->vi] += bytes();
    }

    mutable std::mutex mutex_;
    std::vector<Change> changes_;
    mutable std::map<ViSession, std::string> written_, read_;
};

// A setting as the instrument reports it: the query and its expected answer. Answers
// that are numbers compare as numbers ("5E-06" equals "5e-6"), others as text.
struct Setting {
    std::string_view query;
    std::string_view answer;
};

inline std::optional<double> wholeNumber(const std::string& text) {
    // Keywords such as "INF" are no numbers here.
    if (text.empty() || text.find_first_not_of("+-.0123456789Ee") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

inline bool sameAnswer(const std::string& actual, std::string_view expected) {
    const std::optional<double> a = wholeNumber(actual);
    const std::optional<double> e = wholeNumber(std::string(expected));
    if (a && e) return std::abs(*a - *e) <= 1e-12 * std::max(std::abs(*e), 1e-3);
    return actual == expected;
}

// A definite-length block as the instrument answered it.
struct Block {
    std::vector<std::uint8_t> header;   // "#", n and the length digits
    std::vector<std::uint8_t> data;     // the L data bytes
    std::vector<std::uint8_t> trailer;  // what follows the block
};

// A session opened with dvQV4200_init on a fresh simulator, per test.
class DriverSession : public testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        sim_ = std::make_unique<Simulator>(GetParam());
        ASSERT_EQ(dvQV4200_init(resource(), VI_TRUE, &vi_), VI_SUCCESS);
    }
    void TearDown() override {
        if (vi_ != VI_NULL) {
            EXPECT_EQ(dvQV4200_close(vi_), VI_SUCCESS);
        }
        vi_ = VI_NULL;
    }

    ViRsrc resource() const { return const_cast<ViRsrc>(sim_->resource().c_str()); }
    bool serial() const { return GetParam() == Transport::Serial; }
    // What the link adds after the instrument's own end of a response: a raw socket ends
    // every response with a line feed (one that already ends with one gets none).
    std::string linkEnding() const { return GetParam() == Transport::Socket ? "\n" : ""; }

    // Writes a program message (the "\r" is added) on the driver's session.
    void send(std::string_view command) const {
        const std::string text = std::string(command) + "\r";
        ViUInt32 written = 0;
        ASSERT_EQ(viWrite(vi_, reinterpret_cast<ViConstBuf>(text.data()), ViUInt32(text.size()),
                          &written),
                  VI_SUCCESS);
        ASSERT_EQ(written, text.size());
    }

    // Asks a query and returns the answer without the carriage return that ends it.
    std::string query(std::string_view command) const {
        send(command);
        std::string answer(4096, '\0');
        ViUInt32 count = 0;
        const ViStatus status =
            viRead(vi_, reinterpret_cast<ViPBuf>(answer.data()), ViUInt32(answer.size()), &count);
        EXPECT_GE(status, VI_SUCCESS) << command;
        answer.resize(count);
        while (!answer.empty() && (answer.back() == '\r' || answer.back() == '\n'))
            answer.pop_back();
        return answer;
    }

    double queryNumber(std::string_view command) const {
        const std::string answer = query(command);
        char* end = nullptr;
        const double value = std::strtod(answer.c_str(), &end);
        EXPECT_NE(end, answer.c_str()) << command << " answered \"" << answer << "\"";
        return value;
    }

    // Exactly `count` bytes, however the link cuts them (a serial read ends at every
    // carriage return).
    std::vector<std::uint8_t> readExactly(std::size_t count) const {
        std::vector<std::uint8_t> bytes(count);
        std::size_t got = 0;
        while (got < count) {
            ViUInt32 n = 0;
            const ViStatus status = viRead(vi_, bytes.data() + got, ViUInt32(count - got), &n);
            got += n;
            if (status < 0) {
                ADD_FAILURE() << "read failed with " << status << " after " << got << " of "
                              << count << " bytes";
                bytes.resize(got);
                return bytes;
            }
        }
        return bytes;
    }

    // Asks a query answered by a definite-length block followed by `trailerSize` bytes.
    Block queryBlock(std::string_view command, std::size_t trailerSize) const {
        send(command);
        Block block;
        block.header = readExactly(2);
        if (block.header.size() < 2 || block.header[0] != '#' || block.header[1] < '1' ||
            block.header[1] > '9') {
            ADD_FAILURE() << command << " answered no block";
            return block;
        }
        const std::vector<std::uint8_t> digits = readExactly(std::size_t(block.header[1] - '0'));
        block.header.insert(block.header.end(), digits.begin(), digits.end());
        const std::size_t length = std::stoul(std::string(digits.begin(), digits.end()));
        block.data = readExactly(length);
        block.trailer = readExactly(trailerSize);
        if (!linkEnding().empty() && (block.trailer.empty() || block.trailer.back() != '\n')) {
            const std::vector<std::uint8_t> ending = readExactly(linkEnding().size());
            block.trailer.insert(block.trailer.end(), ending.begin(), ending.end());
        }
        return block;
    }

    std::vector<std::uint8_t> blockBytes(const Block& block) const {
        std::vector<std::uint8_t> bytes = block.header;
        bytes.insert(bytes.end(), block.data.begin(), block.data.end());
        return bytes;
    }

    // Asks every query and compares its answer.
    void expectSettings(std::span<const Setting> settings) const {
        for (const Setting& s : settings) {
            const std::string answer = query(s.query);
            EXPECT_TRUE(sameAnswer(answer, s.answer))
                << s.query << " answered \"" << answer << "\", expected \"" << s.answer << "\"";
        }
    }

    int eventRegister() const { return int(queryNumber("*ESR?")); }

    template <class T>
    T attribute(ViAttr name) const {
        T value{};
        EXPECT_EQ(viGetAttribute(vi_, name, &value), VI_SUCCESS);
        return value;
    }
    ViUInt32 timeout() const { return attribute<ViUInt32>(VI_ATTR_TMO_VALUE); }

    WorkingDirectory workDir_;
    std::unique_ptr<Simulator> sim_;
    ViSession vi_ = VI_NULL;
};

// The links every DriverSession suite runs on:
//   INSTANTIATE_TEST_SUITE_P(Integration, MyTest, qvinteg::everyTransport(),
//   qvinteg::transportName);
inline auto everyTransport() {
    return testing::Values(Transport::Serial, Transport::Vxi11, Transport::Socket);
}

}  // namespace qvinteg

#endif  // DVQV4200_TESTS_INTEGRATION_SIM_FIXTURE_H
