// ONC RPC calls over a connected TCP socket (record marking, RFC 5531), waiting only
// through deadlines: a call ends when its deadline passes, however slowly the reply
// trickles in, or at once when the session's wake-up fires. libtirpc's own TCP client
// waits afresh for every read and cannot be woken; its XDR routines still encode and
// decode every message here.
#ifndef QVISA_RPC_CHANNEL_H
#define QVISA_RPC_CHANNEL_H

#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "deadline.h"
#include "vxi11_net.h"

namespace qvisa::vxi11 {

// The header of a call with AUTH_NONE credentials and verifier, for xdr_callmsg: a
// call on a TCP channel and a discovery datagram carry the same one.
rpc_msg callHeader(std::uint32_t xid, rpcprog_t program, rpcvers_t version, rpcproc_t procedure);

// Decodes one RPC reply record (its record mark taken off): the xid must be `xid`, the
// reply accepted with success, and its results decode into `results` with `decode`.
// The status words are read as integers, so that a reply with a status the protocol
// does not define (an accept status of 7) is refused like any other. VI_SUCCESS, or
// VI_ERROR_IO with the cause kept.
ViStatus decodeReply(std::span<const char> record, std::uint32_t xid, xdrproc_t decode,
                     void* results, std::string_view name, rpcprog_t program);

class RpcChannel {
public:
    RpcChannel(UniqueFd socket, rpcprog_t program, rpcvers_t version);

    // Calls `procedure` with `args` (encoded by `encode`) and decodes the results into
    // `results` with `decode`. A reply longer than `longestReply` bytes is refused
    // unread. VI_SUCCESS; VI_ERROR_TMO when no reply came before the deadline;
    // VI_ERROR_CONN_LOST when the connection failed; VI_ERROR_IO for a reply that is
    // not a result (the server refused the call) or does not decode; the status of
    // closedDuringOperation() when woken. `name` ("device_read") goes into the cause.
    // Results that own memory are the caller's to xdr_free.
    ViStatus call(rpcproc_t procedure, std::string_view name, xdrproc_t encode, const void* args,
                  xdrproc_t decode, void* results, const Deadline& deadline,
                  std::size_t longestReply = kLongestReply);

    // The connected socket, for what the link's attributes tell about it.
    int fd() const { return socket_.get(); }

    // A call ended without its reply (timed out or woken), so the server may still be
    // busy with it; later calls skip its late reply.
    bool interrupted() const { return interrupted_; }

    static constexpr std::size_t kLongestReply = 64 * 1024;

private:
    ViStatus send(std::span<const char> record, const Deadline& deadline);
    // Reads until a whole record has arrived; a record longer than `longest` is read
    // and dropped, and reported by `tooLong`.
    ViStatus receive(std::vector<char>& record, bool& tooLong, std::size_t longest,
                     const Deadline& deadline);
    ViStatus fill(std::size_t want, const Deadline& deadline);
    ViStatus failed(ViStatus status);

    UniqueFd socket_;
    rpcprog_t program_;
    rpcvers_t version_;
    std::uint32_t xid_;
    bool interrupted_ = false;
    bool broken_ = false;  // half a call went out: the stream is out of step for good

    // The record being received; it carries over to the next call when a call gives up
    // half-way, so that the stream stays in step.
    std::vector<char> buffer_;  // bytes received: those from begin_ to end_ not yet taken
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::vector<char> record_;  // fragments of the record so far
    std::uint32_t fragmentLeft_ = 0;
    bool inFragment_ = false;
    bool lastFragment_ = false;
    bool recordTooLong_ = false;
};

}  // namespace qvisa::vxi11

#endif  // QVISA_RPC_CHANNEL_H
