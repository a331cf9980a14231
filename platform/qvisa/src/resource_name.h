// VISA resource names taken apart: which interface, which board, which resource class,
// and the name spelled out in full (viParseRsrc, viParseRsrcEx, viFindRsrc's attribute
// tests, the SOCKET transport). A name is parsed for what it says, whether or not
// qvisa has a transport for it: "GPIB0::12::INSTR" parses, and only viOpen finds that
// there is no GPIB here.
#ifndef QVISA_RESOURCE_NAME_H
#define QVISA_RESOURCE_NAME_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "visa.h"

namespace qvisa {

struct ResourceName {
    ViUInt16 interfaceType = 0;  // VI_INTF_ASRL, VI_INTF_TCPIP, ...
    ViUInt16 board = 0;          // the digits after the interface name, 0 when none
    std::string resourceClass;   // "INSTR", "SOCKET", "INTFC", ...
    // The name with every default filled in and keywords in capitals, as
    // "TCPIP0::10.0.0.5::inst0::INSTR" for "tcpip::10.0.0.5".
    std::string expanded;
    // The fields between the board and the class, as written, with the LAN device name
    // filled in ("10.0.0.5", "inst0").
    std::vector<std::string> fields;
    // TCPIP: the host (an IPv6 address without its brackets) and the port, from the
    // SOCKET field or qvisa's "host:PORT" form (0 when the name gives none).
    std::string host;
    std::uint16_t port = 0;
};

// VI_SUCCESS, or VI_ERROR_INV_RSRC_NAME for a name that is not a VISA resource name.
ViStatus parseResourceName(std::string_view name, ResourceName& out);

}  // namespace qvisa

#endif  // QVISA_RESOURCE_NAME_H
