// qv4200-sim: the simulated instrument as a program. It prints the VISA resource of
// each front it serves, one per line, and runs until SIGINT or SIGTERM (it never reads
// its standard input, so it can run in the background of a script).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instrument.h"
#include "options.h"
#include "serial_front.h"
#include "input_signal.h"
#include "vxi11_front.h"

namespace {

constexpr std::string_view usage =
    "usage: qv4200-sim [options]\n"
    "  --serial               serve on a pseudo-terminal (the default front)\n"
    "  --link PATH            keep a symbolic link PATH to the pseudo-terminal\n"
    "  --pace[=BAUD]          send no faster than a serial line (115200 baud by default)\n"
    "  --ch1 .. --ch4 SIGNAL  the signal at an input, e.g. sine,freq=1e3,amp=1,offset=0,\n"
    "                         phase=0; square, triangle, dc,offset=0.5, noise,amp=0.1,seed=7\n"
    "                         (defaults: 1 kHz sine on 1, 1 kHz square on 2, 1 kHz triangle\n"
    "                         on 3, 0.25 V DC on 4)\n"
    "  --seed N               seed of the acquisition timing and of noise without a seed\n"
    "  --storage DIR          keep the mass memory in DIR, so files survive a restart\n"
    "  --fail-self-test       make *TST? report a failure\n"
    "  --vxi11 [ADDRESS:]PORT serve VXI-11 (LAN) on ADDRESS (127.0.0.1 by default), PORT\n"
    "                         0 for any free one\n"
    "  --portmapper PORT      with --vxi11, also answer portmapper queries on PORT (111 is\n"
    "                         where clients ask; binding it needs root)\n"
    "  --help                 this text\n"
    "Prints one VISA resource per line, then serves until SIGINT or SIGTERM.\n";

struct Arguments {
    qvsim::Options options;
    bool serial = false;
    qvsim::SerialOptions serialOptions;
    std::optional<std::uint64_t> seed;
    std::vector<int> noiseWithoutSeed;  // channels whose noise takes --seed
    std::optional<qvsim::Vxi11Options> vxi11;
    std::optional<std::uint16_t> portmapper;
};

[[noreturn]] void refuse(const std::string& message) {
    std::cerr << "qv4200-sim: " << message << "\n" << usage;
    std::exit(2);
}

std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + std::uint64_t(c - '0');
    }
    return v;
}

Arguments parse(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) refuse(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << usage;
            std::exit(0);
        } else if (arg == "--serial") {
            a.serial = true;
        } else if (arg == "--link") {
            a.serialOptions.link = std::string(value());
        } else if (arg == "--pace") {
            a.serialOptions.paceBaud = qvsim::defaultPaceBaud;
        } else if (arg.starts_with("--pace=")) {
            auto baud = number(arg.substr(7));
            if (!baud || *baud == 0 || *baud > 10'000'000)
                refuse("bad baud rate in " + std::string(arg));
            a.serialOptions.paceBaud = unsigned(*baud);
        } else if (arg.size() == 5 && arg.starts_with("--ch") && arg[4] >= '1' && arg[4] <= '4') {
            int channel = arg[4] - '0';
            std::string_view text = value();
            qvsim::SignalParse parsed = qvsim::parseSignal(text);
            if (!parsed.signal) refuse(std::string(arg) + ": " + parsed.error);
            a.options.signals[std::size_t(channel - 1)] = *parsed.signal;
            if (text.find("seed=") == std::string_view::npos) a.noiseWithoutSeed.push_back(channel);
        } else if (arg == "--seed") {
            std::string_view text = value();
            a.seed = number(text);
            if (!a.seed) refuse("bad seed " + std::string(text));
        } else if (arg == "--storage") {
            a.options.storageDirectory = std::string(value());
        } else if (arg == "--fail-self-test") {
            a.options.selfTestResult = 1;
        } else if (arg == "--vxi11") {
            std::string_view text = value();
            a.vxi11.emplace();
            if (!qvsim::parseListenAddress(text, *a.vxi11))
                refuse("bad address " + std::string(text));
        } else if (arg == "--portmapper") {
            std::string_view text = value();
            auto port = number(text);
            if (!port || *port > 65535) refuse("bad port " + std::string(text));
            a.portmapper = std::uint16_t(*port);
        } else {
            refuse("unknown option " + std::string(arg));
        }
    }
    if (a.seed) {
        a.options.seed = *a.seed;
        for (int channel : a.noiseWithoutSeed)
            a.options.signals[std::size_t(channel - 1)].seed = *a.seed + std::uint64_t(channel);
    }
    // With no front chosen, serve the serial one.
    if (!a.serial && !a.vxi11) a.serial = true;
    if (a.portmapper && !a.vxi11) refuse("--portmapper needs --vxi11");
    if (a.vxi11) a.vxi11->portmapperPort = a.portmapper;
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a = parse(argc, argv);

    // Block the stop signals before any thread starts, then wait for them here.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        qvsim::Instrument instrument(a.options);
        std::unique_ptr<qvsim::SerialFront> serial;
        if (a.serial) {
            serial = std::make_unique<qvsim::SerialFront>(instrument, a.serialOptions);
            std::cout << serial->resource() << "\n";
        }
        std::unique_ptr<qvsim::InstrumentDevice> lanDevice;
        std::unique_ptr<qvsim::Vxi11Front> lan;
        if (a.vxi11) {
            lanDevice = std::make_unique<qvsim::InstrumentDevice>(instrument);
            lan = std::make_unique<qvsim::Vxi11Front>(*lanDevice, *a.vxi11);
            std::cout << lan->resource() << "\n";
        }
        std::cout.flush();

        int received = 0;
        sigwait(&stopSignals, &received);
        if (serial) serial->stop();
        if (lan) lan->stop();
    } catch (const std::exception& e) {
        std::cerr << "qv4200-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
