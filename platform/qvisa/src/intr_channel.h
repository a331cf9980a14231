// The VXI-11 interrupt channel, the client's half: an RPC server of qvisa's own that
// the device calls with device_intr_srq when it requests service, and the core-channel
// calls that tell the device where it is (create_intr_chan) and which handle to send
// back for a link (device_enable_srq).
#ifndef QVISA_INTR_CHANNEL_H
#define QVISA_INTR_CHANNEL_H

#include <cstdint>
#include <memory>

#include "deadline.h"
#include "rpc_channel.h"
#include "vxi11_rpc.h"

namespace qvisa {
class SessionEvents;
}

namespace qvisa::vxi11 {

// What one link keeps of its service requests.
struct ServiceRequests {
    bool channelMade = false;  // create_intr_chan succeeded on this connection
    std::uint64_t handle = 0;  // registered with the interrupt server; 0: none
};

// Switches the device's service requests for `link` on or off: on the first enable
// the interrupt channel is made (the server listens on the address the link's socket
// has here, IPv4 only, as VXI-11 gives no room for another), then device_enable_srq
// names the handle that brings each request to `sink`. `replyMarginMs` is added to
// the device's time for its reply.
ViStatus enableServiceRequests(RpcChannel& channel, Device_Link link, ServiceRequests& state,
                               bool enable, std::weak_ptr<SessionEvents> sink,
                               const Deadline& deadline);

// Forgets the link's handle: a request that still comes is dropped.
void forgetServiceRequests(ServiceRequests& state);

}  // namespace qvisa::vxi11

#endif  // QVISA_INTR_CHANNEL_H
