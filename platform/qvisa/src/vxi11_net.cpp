#include "vxi11_net.h"

#include <netinet/in.h>
#include <rpc/rpc.h>

#include <string>

#include "cause.h"
#include "rpc_channel.h"
#include "vxi11_rpc.h"
// After rpc.h, which it needs.
#include <rpc/pmap_prot.h>

namespace qvisa::vxi11 {

ViStatus askPortmapper(const std::string& host, const Deadline& deadline, std::uint16_t& port) {
    UniqueFd fd;
    if (const ViStatus connected = connectTo(host, PMAPPORT, deadline, fd);
        connected < VI_SUCCESS) {
        // Nothing listens on port 111: say how to do without.
        if (connected == VI_ERROR_RSRC_NFOUND &&
            lastCause().find("connection refused") != std::string::npos)
            return failWith(
                VI_ERROR_RSRC_NFOUND,
                lastCause() + " (no portmapper: name the port, TCPIP::" + host + ":PORT::INSTR)");
        return connected;
    }
    RpcChannel channel(std::move(fd), PMAPPROG, PMAPVERS);
    pmap query{DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, 0};
    u_long answer = 0;
    if (const ViStatus status = channel.call(
            PMAPPROC_GETPORT, "the portmapper's GETPORT", reinterpret_cast<xdrproc_t>(xdr_pmap),
            &query, reinterpret_cast<xdrproc_t>(xdr_u_long), &answer, deadline);
        status < VI_SUCCESS)
        return status == VI_ERROR_IO ? restate(VI_ERROR_RSRC_NFOUND) : status;
    if (answer == 0 || answer > 65535)
        return failWith(VI_ERROR_RSRC_NFOUND,
                        host + ": the portmapper knows no VXI-11 core channel");
    port = static_cast<std::uint16_t>(answer);
    return VI_SUCCESS;
}

}  // namespace qvisa::vxi11
