// The decoding of an ONC RPC reply as a VXI-11 link receives it, and as LAN discovery
// receives a portmapper's datagram: whatever the bytes hold (a status word the protocol
// does not define, a verifier longer than allowed, results cut short), they are refused
// or decoded without a read outside them and without an enum holding a value it cannot
// have.
#include <cstddef>
#include <cstdint>
#include <span>

#include "discovery.h"
#include "rpc_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const char> record(reinterpret_cast<const char*>(data), size);
    // The xid the caller waits for: the record's own when it has one, so that the rest
    // of the reply is decoded.
    std::uint32_t xid = 0;
    for (std::size_t i = 0; i < 4 && i < size; ++i) xid = xid << 8 | data[i];
    u_int result = 0;
    const ViStatus status = qvisa::vxi11::decodeReply(
        record, xid, reinterpret_cast<xdrproc_t>(xdr_u_int), &result, "device_read", 0x0607AF);
    if (status != VI_SUCCESS && status != VI_ERROR_IO) __builtin_trap();
    // The same bytes as a portmapper's answer to discovery's GETPORT call: a port given
    // is one of the record's words, never what a refused reply carried.
    const std::uint16_t port = qvisa::portFromReply(xid, record);
    if (port != 0 && (status != VI_SUCCESS || port != result)) __builtin_trap();
    return 0;
}
