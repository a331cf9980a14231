/*
 * Splits the text into host and port, checks both, and writes the results only once everything has
 * passed, so a refused text leaves the caller's values as they were.
 */
#include "lan_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>

namespace qvsim {

bool parseListenAddress(std::string_view text, std::string& address, std::uint16_t& port) {
    std::string_view host;
    std::string_view number = text;
    bool v6 = false;
    if (text.starts_with('[')) {
        // In "[::1]:5025" the "]:" is at index 4, which gives host "::1" and number "5025".
        const auto close = text.find("]:");
        if (close == std::string_view::npos) return false;
        host = text.substr(1, close - 1);
        number = text.substr(close + 2);
        v6 = true;
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        number = text.substr(colon + 1);
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || error != std::errc{} || end != number.data() + number.size() ||
        value > 65535) {
        return false;
    }
    // With no host, as in "5025" or ":5025", address keeps the caller's default; empty brackets
    // still go to inet_pton, which refuses them.
    if (!host.empty() || v6) {
        in6_addr parsed{};
        if (inet_pton(v6 ? AF_INET6 : AF_INET, std::string(host).c_str(), &parsed) != 1)
            return false;
        address = host;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace qvsim
