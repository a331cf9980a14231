// The VXI-11 transport's look-up of the core channel: asking a host's portmapper on
// which port it listens.
#ifndef QVISA_VXI11_NET_H
#define QVISA_VXI11_NET_H

#include <cstdint>
#include <string>

#include "deadline.h"
#include "tcp.h"
#include "visa.h"

namespace qvisa::vxi11 {

// The VXI-11 code names the TCP helpers from its own namespace.
using qvisa::connectTo;
using qvisa::UniqueFd;

// Asks the portmapper of `host` (TCP port 111) on which TCP port the VXI-11 core channel
// listens. VI_ERROR_RSRC_NFOUND when there is no portmapper or no such service.
ViStatus askPortmapper(const std::string& host, const Deadline& deadline, std::uint16_t& port);

}  // namespace qvisa::vxi11

#endif  // QVISA_VXI11_NET_H
