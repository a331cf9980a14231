// The LAN instrument resource: TCPIP[board]::host[::device name][::INSTR].
#ifndef QVISA_VXI11_RESOURCE_H
#define QVISA_VXI11_RESOURCE_H

#include <cstdint>
#include <string>
#include <string_view>

#include "visa.h"

namespace qvisa::vxi11 {

struct LanAddress {
    std::string host;        // a name or an address (an IPv6 address without brackets)
    std::uint16_t port = 0;  // 0: the host's portmapper tells the port
    std::string device = "inst0";
};

// Parses a TCPIP INSTR resource. The host may carry a port, "host:PORT" or "[v6]:PORT"
// (qvisa's extension for set-ups without a portmapper; see qvisa_ext.h).
// VI_ERROR_INV_RSRC_NAME for a malformed name, VI_ERROR_RSRC_NFOUND for a TCPIP
// resource of a class this transport does not serve (SOCKET, which has its own).
ViStatus parseResource(std::string_view resource, LanAddress& out);

// Splits the host field off `rest`, which starts right after "TCPIP[board]::", and
// leaves `rest` at the "::" that follows it (or empty). A bracketed IPv6 address may
// hold "::", so it is taken whole first; "host:PORT" and "[v6]:PORT" set `port`
// (0 when the field names none). False for a malformed field.
bool takeLanHost(std::string_view& rest, std::string& host, std::uint16_t& port);

// A port number, 1 to 65535, in decimal digits.
bool parsePort(std::string_view text, std::uint16_t& port);

}  // namespace qvisa::vxi11

#endif  // QVISA_VXI11_RESOURCE_H
