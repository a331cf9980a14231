// Attributes that every LAN link reports the same way (VI_ATTR_TCPIP_ADDR,
// VI_ATTR_TCPIP_HOSTNAME), for the VXI-11 and SOCKET transports.
#ifndef QVISA_LAN_ATTRIBUTES_H
#define QVISA_LAN_ATTRIBUTES_H

#include <string>

#include "visa.h"

namespace qvisa {

// VI_ATTR_TCPIP_ADDR: the address the connected socket `fd` reaches, in numeric form
// ("127.0.0.1", "::1"). VI_ATTR_TCPIP_HOSTNAME: `host` as the resource named it when it
// is a name, empty when the resource gave an address (no reverse look-up, which could
// wait on a name server). VI_ERROR_NSUP_ATTR for any other attribute.
ViStatus lanAttribute(ViAttr id, int fd, const std::string& host, std::string& text);

}  // namespace qvisa

#endif  // QVISA_LAN_ATTRIBUTES_H
