// Addresses as the LAN fronts take and show them: an IPv4 address ("127.0.0.1") or an
// IPv6 one ("::1"), which a resource name and a listen address write in brackets.
#ifndef QVSIM_LAN_ADDRESS_H
#define QVSIM_LAN_ADDRESS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace qvsim {

// Whether the address is an IPv6 one (only those have a ':').
inline bool isIpv6Address(std::string_view address) {
    return address.find(':') != std::string_view::npos;
}

// The address as the host part of a VISA resource: an IPv6 address in brackets.
inline std::string resourceHost(const std::string& address) {
    return isIpv6Address(address) ? "[" + address + "]" : address;
}

// Reads "[ADDRESS:]PORT" into options: ADDRESS an IPv4 address or an IPv6 address in
// brackets ("[::1]:5025"), PORT from 0 to 65535. False when the text is not of that form.
bool parseListenAddress(std::string_view text, std::string& address, std::uint16_t& port);

}  // namespace qvsim

#endif  // QVSIM_LAN_ADDRESS_H
