// qv4200-sim: the simulated instrument as a program. It prints the VISA resource of
// each front it serves, one per line, and runs until a signal that would end it (SIGINT,
// SIGTERM, SIGHUP, ...), after which it cleans up: the --link symbolic link and an
// rpcbind registration go. It never reads its standard input, so it can run in the
// background of a script.
#include <chrono>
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
#include "lan_address.h"
#include "options.h"
#include "serial_front.h"
#include "socket_front.h"
#include "input_signal.h"
#include "vxi11_front.h"

namespace {

constexpr std::string_view usage =
    "usage: qv4200-sim [options]\n"
    "  --serial               serve on a pseudo-terminal (the default front)\n"
    "  --link PATH            keep a symbolic link PATH to the pseudo-terminal\n"
    "  --pace[=BAUD]          make the serial line no faster than a real one (115200 baud by\n"
    "                         default): every byte costs 10 bit times (start, 8 data, stop)\n"
    "                         on its own wire in each direction; a command reaches the\n"
    "                         instrument when its last byte has arrived, a response starts\n"
    "                         after that and reaches the client when its last byte has gone\n"
    "                         out, and a client that stops reading holds the line (flow\n"
    "                         control). A query takes at least (command + response bytes) x\n"
    "                         10 / BAUD seconds\n"
    "  --ch1 .. --ch4 SIGNAL  the signal at an input, e.g. sine,freq=1e3,amp=1,offset=0,\n"
    "                         phase=0; square, triangle, dc,offset=0.5, noise,amp=0.1,seed=7\n"
    "                         (defaults: 1 kHz sine on 1, 1 kHz square on 2, 1 kHz triangle\n"
    "                         on 3, 0.25 V DC on 4)\n"
    "  --seed N               seed of the acquisition timing and of noise without a seed\n"
    "  --storage DIR          keep the mass memory in DIR, so files survive a restart\n"
    "                         (symbolic links in DIR and files with other hard links\n"
    "                         are never followed)\n"
    "  --fail-self-test       make *TST? report a failure\n"
    "  --vxi11 [ADDRESS:]PORT serve VXI-11 (LAN) on ADDRESS (127.0.0.1 by default; an IPv6\n"
    "                         address in brackets, [::1]:PORT), PORT 0 for any free one; a\n"
    "                         portmapper running on this host (rpcbind) is told the port\n"
    "  --portmapper PORT      with --vxi11, also answer portmapper queries on PORT (111 is\n"
    "                         where clients ask; binding it needs root)\n"
    "  --max-recv-size BYTES  the most bytes one VXI-11 write may carry (default 1048576)\n"
    "  --socket [ADDRESS:]PORT serve SCPI over a raw TCP socket (TCPIP::...::SOCKET): replies\n"
    "                         end with a line feed after the instrument's own end\n"
    "  --max-connections N    connections each LAN front serves at once (default 64)\n"
    "  --idle-timeout SECONDS close a LAN connection idle this long (default 600, 0 never)\n"
    "  --stall-timeout SECONDS close a LAN connection that stays this long in the middle of\n"
    "                         an exchange without progress: part of a message or call sent,\n"
    "                         or answers not taken (default 60, 0 never)\n"
    "  --help                 this text\n"
    "Prints one VISA resource per line, then serves until SIGINT, SIGTERM, SIGHUP or another\n"
    "signal that ends a program, and cleans up.\n";

struct Arguments {
    qvsim::Options options;
    bool serial = false;
    qvsim::SerialOptions serialOptions;
    std::optional<std::uint64_t> seed;
    std::vector<int> noiseWithoutSeed;  // channels whose noise takes --seed
    std::optional<qvsim::Vxi11Options> vxi11;
    std::optional<std::uint16_t> portmapper;
    std::optional<std::uint32_t> maxRecvSize;
    std::optional<qvsim::SocketOptions> socket;
    std::optional<std::size_t> maxConnections;
    std::optional<std::chrono::milliseconds> idleTimeout;
    std::optional<std::chrono::milliseconds> stallTimeout;
};

// A usage error names what was wrong, and only that.
[[noreturn]] void refuse(const std::string& message) {
    // Standard output is kept for the resource lines, so messages go to standard error. Status 2
    // marks a usage error, apart from the 1 that main returns when a front fails.
    std::cerr << "qv4200-sim: " << message << "\n(qv4200-sim --help lists the options)\n";
    std::exit(2);
}

// Takes decimal digits only: "12" becomes 1, then 1 x 10 + 2. An empty text, a sign, a space or a
// form such as "1e3" gives nothing. Limits on the value are left to the callers.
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
                refuse("--pace: bad baud rate " + std::string(arg.substr(7)));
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
            if (!a.seed) refuse("--seed: bad seed " + std::string(text));
        } else if (arg == "--storage") {
            a.options.storageDirectory = std::string(value());
        } else if (arg == "--fail-self-test") {
            a.options.selfTestResult = 1;
        } else if (arg == "--vxi11") {
            std::string_view text = value();
            a.vxi11.emplace();
            if (!qvsim::parseListenAddress(text, a.vxi11->address, a.vxi11->port))
                refuse("--vxi11: bad address " + std::string(text));
        } else if (arg == "--socket") {
            std::string_view text = value();
            a.socket.emplace();
            if (!qvsim::parseListenAddress(text, a.socket->address, a.socket->port))
                refuse("--socket: bad address " + std::string(text));
        } else if (arg == "--max-recv-size") {
            std::string_view text = value();
            auto size = number(text);
            if (!size || *size < 64 || *size > 0x7FFFFFFF)
                refuse("--max-recv-size: bad size " + std::string(text) + " (64 to 2147483647)");
            a.maxRecvSize = std::uint32_t(*size);
        } else if (arg == "--max-connections") {
            std::string_view text = value();
            auto count = number(text);
            if (!count || *count == 0 || *count > 4096)
                refuse("--max-connections: bad count " + std::string(text) + " (1 to 4096)");
            a.maxConnections = std::size_t(*count);
        } else if (arg == "--idle-timeout") {
            std::string_view text = value();
            auto seconds = number(text);
            if (!seconds || *seconds > 1'000'000)
                refuse("--idle-timeout: bad time " + std::string(text) + " (0 to 1000000 s)");
            a.idleTimeout = std::chrono::seconds(*seconds);
        } else if (arg == "--stall-timeout") {
            std::string_view text = value();
            auto seconds = number(text);
            if (!seconds || *seconds > 1'000'000)
                refuse("--stall-timeout: bad time " + std::string(text) + " (0 to 1000000 s)");
            a.stallTimeout = std::chrono::seconds(*seconds);
        } else if (arg == "--portmapper") {
            std::string_view text = value();
            auto port = number(text);
            if (!port || *port > 65535) refuse("--portmapper: bad port " + std::string(text));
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
    if (!a.serial && !a.vxi11 && !a.socket) a.serial = true;
    if (a.portmapper && !a.vxi11) refuse("--portmapper needs --vxi11");
    if (a.maxRecvSize && !a.vxi11) refuse("--max-recv-size needs --vxi11");
    if (a.vxi11) {
        a.vxi11->portmapperPort = a.portmapper;
        a.vxi11->registerWithPortmapper = !a.portmapper;
        if (a.maxRecvSize) a.vxi11->maxRecvSize = *a.maxRecvSize;
        if (a.maxConnections) a.vxi11->maxConnections = *a.maxConnections;
        if (a.idleTimeout) a.vxi11->idleTimeout = *a.idleTimeout;
        if (a.stallTimeout) a.vxi11->stallTimeout = *a.stallTimeout;
    }
    if (a.socket) {
        if (a.maxConnections) a.socket->maxConnections = *a.maxConnections;
        if (a.idleTimeout) a.socket->idleTimeout = *a.idleTimeout;
        if (a.stallTimeout) a.socket->stallTimeout = *a.stallTimeout;
    }
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a = parse(argc, argv);

    // Block every signal whose default is to end the program (those the program's own
    // faults raise apart) before any thread starts, then wait for them here, so that
    // each of them ends it with its cleanup.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int stop : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                           SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT}) {
        sigaddset(&stopSignals, stop);
    }
    for (int realtime = SIGRTMIN; realtime <= SIGRTMAX; ++realtime)
        sigaddset(&stopSignals, realtime);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Cannot fail for a valid signal number and SIG_IGN.
    (void)std::signal(SIGPIPE, SIG_IGN);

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
            if (const std::uint16_t other = lan->registrationHeldElsewhere()) {
                std::cerr << "qv4200-sim: rpcbind has VXI-11 registered for another running "
                             "server (port "
                          << other << "); it is left as it is, and this simulator serves on its "
                          << "own port " << lan->port() << "\n";
            }
            std::cout << lan->resource() << "\n";
        }
        std::unique_ptr<qvsim::SocketFront> socket;
        if (a.socket) {
            socket = std::make_unique<qvsim::SocketFront>(instrument, *a.socket);
            std::cout << socket->resource() << "\n";
        }
        std::cout.flush();

        int received = 0;
        sigwait(&stopSignals, &received);
        if (serial) serial->stop();
        if (lan) lan->stop();
        if (socket) socket->stop();
    } catch (const std::exception& e) {
        std::cerr << "qv4200-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
