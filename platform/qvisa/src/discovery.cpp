#include "discovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
// After rpc.h, which it needs.
#include <rpc/pmap_prot.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <set>
#include <string_view>

#include "deadline.h"
#include "rpc_channel.h"
#include "tcp.h"
#include "vxi11_rpc.h"

namespace qvisa {

namespace {

constexpr std::uint16_t portmapperPort = PMAPPORT;
constexpr std::uint32_t defaultWaitMs = 1000;
constexpr std::uint32_t longestWaitMs = 60000;

struct Target {
    in_addr address{};
    std::uint16_t port = portmapperPort;
};

bool parseTarget(std::string_view text, Target& out) {
    const auto colon = text.find(':');
    const std::string address(text.substr(0, colon));
    if (inet_pton(AF_INET, address.c_str(), &out.address) != 1) return false;
    out.port = portmapperPort;
    if (colon == std::string_view::npos) return true;
    const std::string_view digits = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc{} || end != digits.data() + digits.size() || port == 0 || port > 65535)
        return false;
    out.port = static_cast<std::uint16_t>(port);
    return true;
}

// The broadcast address of every IPv4 network that is up.
std::vector<Target> localNetworks() {
    std::vector<Target> targets;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return targets;
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
            !(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr)
            continue;
        Target t;
        t.address = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr;
        targets.push_back(t);
    }
    freeifaddrs(list);
    return targets;
}

// The setting's targets; an unparsable entry is skipped rather than sent anywhere.
std::vector<Target> targetsFrom(std::string_view setting) {
    std::vector<Target> targets;
    while (!setting.empty()) {
        const auto end = setting.find_first_of(", \t");
        const std::string_view entry = setting.substr(0, end);
        Target t;
        if (!entry.empty() && parseTarget(entry, t)) targets.push_back(t);
        setting.remove_prefix(end == std::string_view::npos ? setting.size() : end + 1);
    }
    return targets;
}

std::uint32_t waitMilliseconds() {
    const char* text = std::getenv("QVISA_LAN_DISCOVERY_TMO");
    if (!text) return defaultWaitMs;
    const std::string_view digits(text);
    std::uint32_t ms = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    if (error != std::errc{} || end != digits.data() + digits.size()) return defaultWaitMs;
    return std::min(ms, longestWaitMs);
}

// A GETPORT call for the VXI-11 core channel over TCP, as one datagram.
std::size_t encodeCall(std::uint32_t xid, std::array<char, 256>& buffer) {
    rpc_msg call = vxi11::callHeader(xid, PMAPPROG, PMAPVERS, PMAPPROC_GETPORT);
    pmap query{DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, 0};
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    const bool encoded = xdr_callmsg(&xdrs, &call) && xdr_pmap(&xdrs, &query);
    const std::size_t length = encoded ? xdr_getpos(&xdrs) : 0;
    xdr_destroy(&xdrs);
    return length;
}

// The canonical name, as viParseRsrcEx spells it out and vendors list it.
std::string resourceFor(const sockaddr_in& from, std::uint16_t askedPort, std::uint16_t corePort) {
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
    if (askedPort == portmapperPort) return "TCPIP0::" + std::string(address) + "::inst0::INSTR";
    return "TCPIP0::" + std::string(address) + ":" + std::to_string(corePort) + "::inst0::INSTR";
}

bool sameTarget(const Target& t, const sockaddr_in& from) {
    return t.address.s_addr == from.sin_addr.s_addr && t.port == ntohs(from.sin_port);
}

}  // namespace

std::uint16_t portFromReply(std::uint32_t xid, std::span<const char> datagram) {
    // Its status words are read as integers: a reply with one the protocol does not
    // define is refused like any other that is not our answer.
    u_long port = 0;
    if (vxi11::decodeReply(datagram, xid, reinterpret_cast<xdrproc_t>(xdr_u_long), &port,
                           "the portmapper's GETPORT", PMAPPROG) != VI_SUCCESS ||
        port == 0 || port > 65535)
        return 0;
    return static_cast<std::uint16_t>(port);
}

std::vector<std::string> discoverLanInstruments() {
    const char* setting = std::getenv("QVISA_LAN_DISCOVERY");
    if (setting && std::string_view(setting) == "off") return {};
    const std::vector<Target> targets = setting ? targetsFrom(setting) : localNetworks();
    if (targets.empty()) return {};

    const UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return {};
    const int on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

    // Tells our answers from stray ones; it need not be unpredictable.
    const auto now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint32_t xid =
        static_cast<std::uint32_t>(now ^ (now >> 32)) ^ static_cast<std::uint32_t>(getpid());
    std::array<char, 256> call{};
    const std::size_t callLength = encodeCall(xid, call);
    if (callLength == 0) return {};
    for (const Target& t : targets) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr = t.address;
        to.sin_port = htons(t.port);
        sendto(fd.get(), call.data(), callLength, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
    }

    // An answer comes from the portmapper's port, which tells how its host is named.
    // Hosts asked by their own address have all answered once each has: no need to
    // wait out the bound (a broadcast address never counts as answered).
    std::set<std::string> found;
    std::vector<Target> unanswered = targets;
    const Deadline deadline = Deadline::after(waitMilliseconds());
    for (;;) {
        if (unanswered.empty()) break;
        const WaitResult w = deadline.wait(fd.get(), POLLIN);
        if (w.outcome != Waited::Ready) break;
        std::array<char, 512> reply{};
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(fd.get(), reply.data(), reply.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0 || fromLength != sizeof from) continue;
        if (const std::uint16_t corePort =
                portFromReply(xid, std::span(reply.data(), static_cast<std::size_t>(n)));
            corePort != 0) {
            found.insert(resourceFor(from, ntohs(from.sin_port), corePort));
            std::erase_if(unanswered, [&](const Target& t) { return sameTarget(t, from); });
        }
    }
    return {found.begin(), found.end()};
}

}  // namespace qvisa
