// The decoding of an ONC RPC reply as a VXI-11 link receives it: whatever the record
// holds (a status word the protocol does not define, a verifier longer than allowed,
// results cut short), it is refused or decoded without a read outside the record and
// without an enum holding a value it cannot have.
#include <cstddef>
#include <cstdint>
#include <span>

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
    return 0;
}
