// The RPC channel. Sends go out with MSG_NOSIGNAL, so that a connection the instrument
// has closed fails the call with EPIPE instead of raising SIGPIPE in the application.
#include "rpc_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "cause.h"
#include "wakeup.h"

namespace qvisa::vxi11 {

namespace {

constexpr std::uint32_t kLastFragment = 0x80000000u;
// The call header with AUTH_NONE credentials and verifier: ten XDR words.
constexpr std::size_t kCallHeaderBytes = 40;
constexpr std::size_t kReceiveChunk = 64 * 1024;

std::uint32_t bigEndian(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
           static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

void putBigEndian(char* bytes, std::uint32_t value) {
    for (int i = 3; i >= 0; --i) {
        bytes[i] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
}

std::string named(std::string_view name) {
    return std::string(name);
}

// The reply's status words (RFC 5531), read as plain integers: a value the protocol does
// not define is refused as it is, never stored in an enum that cannot hold it.
constexpr std::uint32_t kReply = 1;
constexpr std::uint32_t kAccepted = 0;
constexpr std::uint32_t kDenied = 1;
constexpr std::uint32_t kLongestVerifier = 400;  // MAX_AUTH_BYTES

// Why an accepted reply with status `acceptStat` carries no results.
std::string refusedCall(std::uint32_t acceptStat, std::string_view name, rpcprog_t program) {
    switch (acceptStat) {
        case 1:
            return "the server does not serve RPC program " + std::to_string(program);
        case 2:
            return "the server serves other versions of RPC program " + std::to_string(program);
        case 3:
            return "the server does not know " + named(name);
        case 4:
            return "the server could not decode the arguments of " + named(name);
        case 5:
            return "the server failed in " + named(name);
        default:
            return "the server answered " + named(name) + " with the unknown accept status " +
                   std::to_string(acceptStat);
    }
}

// Decodes a reply record after its xid: the direction, the reply status, the verifier
// and the accept status, then the results with `decode`. VI_SUCCESS, or VI_ERROR_IO with
// the cause.
ViStatus decodeReplyAfterXid(XDR* decoder, xdrproc_t decode, void* results, std::string_view name,
                             rpcprog_t program) {
    u_int direction = 0;
    u_int replyStat = 0;
    if (!xdr_u_int(decoder, &direction) || !xdr_u_int(decoder, &replyStat) || direction != kReply)
        return failWith(VI_ERROR_IO, "the reply to " + named(name) + " is no RPC reply");
    if (replyStat == kDenied) return failWith(VI_ERROR_IO, "the server denied " + named(name));
    if (replyStat != kAccepted)
        return failWith(VI_ERROR_IO, "the reply to " + named(name) + " has the unknown status " +
                                         std::to_string(replyStat));
    u_int flavor = 0;
    u_int verifierLength = 0;
    char verifier[kLongestVerifier];
    if (!xdr_u_int(decoder, &flavor) || !xdr_u_int(decoder, &verifierLength) ||
        verifierLength > kLongestVerifier || !xdr_opaque(decoder, verifier, verifierLength))
        return failWith(VI_ERROR_IO, "the reply to " + named(name) + " did not decode");
    u_int acceptStat = 0;
    if (!xdr_u_int(decoder, &acceptStat))
        return failWith(VI_ERROR_IO, "the reply to " + named(name) + " did not decode");
    if (acceptStat != 0) return failWith(VI_ERROR_IO, refusedCall(acceptStat, name, program));
    if (!decode(decoder, results))
        return failWith(VI_ERROR_IO, "the reply to " + named(name) + " did not decode");
    return VI_SUCCESS;
}

// What an empty credential points at: XDR reads none of it.
char noAuth = 0;

}  // namespace

ViStatus decodeReply(std::span<const char> record, std::uint32_t xid, xdrproc_t decode,
                     void* results, std::string_view name, rpcprog_t program) {
    if (record.size() < 4 || bigEndian(record.data()) != xid)
        return failWith(VI_ERROR_IO, "the reply to " + named(name) + " answers another call");
    XDR decoder;
    xdrmem_create(&decoder, const_cast<char*>(record.data()) + 4,
                  static_cast<u_int>(record.size() - 4), XDR_DECODE);
    const ViStatus decoded = decodeReplyAfterXid(&decoder, decode, results, name, program);
    xdr_destroy(&decoder);
    return decoded;
}

rpc_msg callHeader(std::uint32_t xid, rpcprog_t program, rpcvers_t version, rpcproc_t procedure) {
    rpc_msg call{};
    call.rm_xid = xid;
    call.rm_direction = CALL;
    call.rm_call.cb_rpcvers = RPC_MSG_VERSION;
    call.rm_call.cb_prog = program;
    call.rm_call.cb_vers = version;
    call.rm_call.cb_proc = procedure;
    call.rm_call.cb_cred = {AUTH_NONE, &noAuth, 0};
    call.rm_call.cb_verf = {AUTH_NONE, &noAuth, 0};
    return call;
}

RpcChannel::RpcChannel(UniqueFd socket, rpcprog_t program, rpcvers_t version)
    : socket_(std::move(socket)),
      program_(program),
      version_(version),
      xid_(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                      ::getpid())),
      buffer_(kReceiveChunk) {}

ViStatus RpcChannel::failed(ViStatus status) {
    if (status == VI_ERROR_CONN_LOST) broken_ = true;
    return status;
}

ViStatus RpcChannel::send(std::span<const char> record, const Deadline& deadline) {
    std::size_t sent = 0;
    while (sent < record.size()) {
        const ssize_t n = ::send(socket_.get(), record.data() + sent, record.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return failed(failWithErrno(VI_ERROR_CONN_LOST, errno, "sending to the instrument"));
        const WaitResult w = deadline.wait(socket_.get(), POLLOUT);
        if (w.outcome == Waited::Ready) continue;
        // Half a call on the wire cannot be taken back.
        if (sent > 0) broken_ = true;
        if (w.outcome == Waited::Woken) return closedDuringOperation();
        if (w.outcome == Waited::Failed)
            return failed(failWithErrno(VI_ERROR_CONN_LOST, w.error, "poll"));
        return failWith(VI_ERROR_TMO, "the instrument took no more bytes before the deadline");
    }
    return VI_SUCCESS;
}

ViStatus RpcChannel::fill(std::size_t want, const Deadline& deadline) {
    while (end_ - begin_ < want) {
        if (buffer_.size() - end_ < want) {
            std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
                      buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
            end_ -= begin_;
            begin_ = 0;
        }
        // The reply is seldom there yet: wait first, then take all there is.
        const WaitResult w = deadline.wait(socket_.get(), POLLIN);
        if (w.outcome != Waited::Ready) {
            interrupted_ = true;
            if (w.outcome == Waited::Woken) return closedDuringOperation();
            if (w.outcome == Waited::Failed)
                return failed(failWithErrno(VI_ERROR_CONN_LOST, w.error, "poll"));
            return VI_ERROR_TMO;
        }
        const ssize_t n =
            ::recv(socket_.get(), buffer_.data() + end_, buffer_.size() - end_, MSG_DONTWAIT);
        if (n > 0) {
            end_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0)
            return failed(failWith(VI_ERROR_CONN_LOST, "the instrument closed the connection"));
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return failed(
                failWithErrno(VI_ERROR_CONN_LOST, errno, "receiving from the instrument"));
    }
    return VI_SUCCESS;
}

ViStatus RpcChannel::receive(std::vector<char>& record, bool& tooLong, std::size_t longest,
                             const Deadline& deadline) {
    for (;;) {
        if (!inFragment_) {
            if (const ViStatus status = fill(4, deadline); status < VI_SUCCESS) return status;
            const std::uint32_t mark = bigEndian(buffer_.data() + begin_);
            begin_ += 4;
            lastFragment_ = (mark & kLastFragment) != 0;
            fragmentLeft_ = mark & ~kLastFragment;
            inFragment_ = true;
            if (record_.size() + fragmentLeft_ > longest) recordTooLong_ = true;
            // Room grows geometrically: a reply of many fragments (4000 bytes each from
            // some servers) is copied a bounded number of times, not once per fragment.
            if (const std::size_t needed = record_.size() + fragmentLeft_;
                !recordTooLong_ && needed > record_.capacity())
                record_.reserve(std::max(needed, 2 * record_.capacity()));
        }
        while (fragmentLeft_ > 0) {
            if (const ViStatus status = fill(1, deadline); status < VI_SUCCESS) return status;
            const std::size_t take = std::min<std::size_t>(end_ - begin_, fragmentLeft_);
            // Of a record too long to keep, only the xid and direction are kept.
            const std::size_t keep =
                recordTooLong_ ? std::min(take, 8 - std::min<std::size_t>(record_.size(), 8))
                               : take;
            const auto from = buffer_.begin() + static_cast<std::ptrdiff_t>(begin_);
            record_.insert(record_.end(), from, from + static_cast<std::ptrdiff_t>(keep));
            begin_ += take;
            fragmentLeft_ -= static_cast<std::uint32_t>(take);
        }
        inFragment_ = false;
        if (lastFragment_) {
            record = std::move(record_);
            record_.clear();
            tooLong = recordTooLong_;
            recordTooLong_ = false;
            return VI_SUCCESS;
        }
    }
}

ViStatus RpcChannel::call(rpcproc_t procedure, std::string_view name, xdrproc_t encode,
                          const void* args, xdrproc_t decode, void* results,
                          const Deadline& deadline, std::size_t longestReply) {
    if (broken_)
        return failWith(VI_ERROR_CONN_LOST,
                        "the connection is out of step after an interrupted transfer");
    const std::uint32_t xid = ++xid_;
    rpc_msg message = callHeader(xid, program_, version_, procedure);
    const std::size_t argBytes = xdr_sizeof(encode, const_cast<void*>(args));
    std::vector<char> out(4 + kCallHeaderBytes + argBytes);
    XDR encoder;
    xdrmem_create(&encoder, out.data() + 4, static_cast<u_int>(out.size() - 4), XDR_ENCODE);
    const bool encoded = xdr_callmsg(&encoder, &message) && encode(&encoder, args);
    const u_int length = xdr_getpos(&encoder);
    xdr_destroy(&encoder);
    if (!encoded) return failWith(VI_ERROR_IO, "could not encode " + named(name));
    putBigEndian(out.data(), kLastFragment | length);
    if (const ViStatus status = send(std::span(out.data(), 4 + length), deadline);
        status < VI_SUCCESS)
        return status;

    std::vector<char> record;
    for (;;) {
        bool tooLong = false;
        if (const ViStatus status = receive(record, tooLong, longestReply, deadline);
            status < VI_SUCCESS) {
            if (status == VI_ERROR_TMO)
                return failWith(VI_ERROR_TMO, "no reply to " + named(name) + " in time");
            return status;
        }
        // A late reply to a call that gave up earlier.
        if (record.size() < 8 || bigEndian(record.data()) != xid) continue;
        interrupted_ = false;
        if (tooLong)
            return failWith(VI_ERROR_IO, "the reply to " + named(name) + " was longer than " +
                                             std::to_string(longestReply) + " bytes");
        XDR decoder;
        xdrmem_create(&decoder, record.data() + 4, static_cast<u_int>(record.size() - 4),
                      XDR_DECODE);
        const ViStatus decoded = decodeReplyAfterXid(&decoder, decode, results, name, program_);
        xdr_destroy(&decoder);
        return decoded;
    }
}

}  // namespace qvisa::vxi11
