#include "vxi11_resource.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <vector>

#include "ascii.h"
#include "cause.h"

namespace qvisa::vxi11 {
namespace {

constexpr std::string_view kPrefix = "TCPIP";
constexpr std::string_view kSeparator = "::";

bool sameText(std::string_view a, std::string_view b) { return dvqv::ascii::equalsIgnoringCase(a, b); }

}  // namespace

bool parsePort(std::string_view text, std::uint16_t& port) {
    unsigned value = 0;
    const auto* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), last, value);
    if (text.empty() || text.size() > 5 || ec != std::errc{} || ptr != last || value == 0 ||
        value > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

bool takeLanHost(std::string_view& rest, std::string& host, std::uint16_t& port) {
    port = 0;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
        if (rest.starts_with(':') && !rest.starts_with(kSeparator)) {
            const auto end = rest.find(kSeparator);
            const std::string_view digits =
                rest.substr(1, end == std::string_view::npos ? end : end - 1);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
            if (!parsePort(digits, port)) return false;
        }
        return true;
    }
    const auto end = rest.find(kSeparator);
    std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    // A name or an IPv4 address has no colon and an IPv6 address at least two: one
    // colon can only be the port.
    if (std::count(field.begin(), field.end(), ':') == 1) {
        const auto colon = field.find(':');
        if (!parsePort(field.substr(colon + 1), port)) return false;
        field = field.substr(0, colon);
    }
    if (field.empty()) return false;
    host = field;
    return true;
}

ViStatus parseResource(std::string_view resource, LanAddress& out) {
    const auto malformed = [resource] {
        return failWith(VI_ERROR_INV_RSRC_NAME,
                        "\"" + std::string(resource) +
                            "\" is not a TCPIP resource name (TCPIP[board]::host[:port]"
                            "[::device][::INSTR]; a port is 1 to 65535)");
    };
    out = LanAddress{};
    if (resource.size() < kPrefix.size() ||
        !sameText(resource.substr(0, kPrefix.size()), kPrefix)) {
        return malformed();
    }
    std::string_view rest = resource.substr(kPrefix.size());
    while (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front()))) {
        rest.remove_prefix(1);  // the board number: there is one LAN
    }
    if (!rest.starts_with(kSeparator)) return malformed();
    rest.remove_prefix(kSeparator.size());
    if (!takeLanHost(rest, out.host, out.port)) return malformed();

    std::vector<std::string_view> fields;
    while (!rest.empty()) {
        if (!rest.starts_with(kSeparator)) return malformed();
        rest.remove_prefix(kSeparator.size());
        const auto end = rest.find(kSeparator);
        const std::string_view field = rest.substr(0, end);
        if (field.empty()) return malformed();
        fields.push_back(field);
        rest.remove_prefix(field.size());
    }
    if (!fields.empty() && sameText(fields.back(), "SOCKET"))
        return failWith(VI_ERROR_RSRC_NFOUND, "SOCKET resources are not supported");
    if (!fields.empty() && sameText(fields.back(), "INSTR")) fields.pop_back();
    if (fields.size() > 1) return malformed();
    if (fields.size() == 1) out.device = fields.front();
    return VI_SUCCESS;
}

}  // namespace qvisa::vxi11
