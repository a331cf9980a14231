// The simulator's LAN front on the wire: ONC RPC calls as any VXI-11 client makes them,
// answered for a scripted device.
#include "vxi11_front.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scripted_device.h"
#include "instrument.h"
#include "options.h"
#include "serial_front.h"
#include "socket_front.h"
#include "vxi11_rpc.h"
// After rpc.h, which it needs.
#include <rpc/pmap_prot.h>

namespace {

using qvtest::ScriptedDevice;
using Write = ScriptedDevice::Write;

template <typename F>
xdrproc_t proc(F f) {
    // XDR routines differ in their parameter types, and xdrproc_t is one common type. The step
    // through void (*)() keeps compilers from warning about a cast between unlike function types.
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(f));
}

// One RPC client connection to 127.0.0.1:port, TCP or UDP.
class RawClient {
public:
    // Failures are reported with EXPECT because ASSERT returns from the function, which a
    // constructor does not allow. After a failed creation client_ stays null, and call() must not
    // be used.
    RawClient(std::uint16_t port, rpcprog_t program, rpcvers_t version, bool udp = false) {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fd_ = socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
        EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
        netbuf address{sizeof where, sizeof where, &where};
        // Zero for the two buffer sizes lets the RPC library choose its defaults.
        client_ = udp ? clnt_dg_create(fd_, &address, program, version, 0, 0)
                      : clnt_vc_create(fd_, &address, program, version, 0, 0);
        EXPECT_NE(client_, nullptr);
    }
    // The handle goes first because it still uses the socket. It was made on a descriptor it does
    // not own, so close() is what ends the connection, and with it the links the server holds for
    // it.
    ~RawClient() {
        if (client_ != nullptr) clnt_destroy(client_);
        close(fd_);
    }
    // A copy would destroy the same handle and close the same descriptor twice.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    template <typename Args, typename Result>
    clnt_stat call(rpcproc_t procedure, xdrproc_t encode, Args& args, xdrproc_t decode,
                   Result& result, int timeoutSeconds = 10) {
        timeval tv{timeoutSeconds, 0};
        return clnt_call(client_, procedure, encode, reinterpret_cast<caddr_t>(&args), decode,
                         reinterpret_cast<caddr_t>(&result), tv);
    }
    CLIENT* get() const { return client_; }
    int fd() const { return fd_; }
    // The client goes away as a killed program's connection does (a call in progress on
    // another thread returns with an error).
    void hangUp() { shutdown(fd_, SHUT_RDWR); }

private:
    int fd_ = -1;
    CLIENT* client_ = nullptr;
};

// A connection to the core channel with one link made on it.
class Link {
public:
    // Checks just that the call was answered. A refused device name still gives an object, with
    // the refusal in created().error, which CreateLinkServesInst0Only relies on. The destructor
    // sends no destroy_link: the link ends because its connection closes.
    explicit Link(std::uint16_t port, const char* device = "inst0")
        : rpc_(port, DEVICE_CORE, DEVICE_CORE_VERSION) {
        // Client id, no lock on creation, lock timeout 0, device name. The generated struct has a
        // plain char*, hence the const_cast.
        Create_LinkParms parms{1234, FALSE, 0, const_cast<char*>(device)};
        EXPECT_EQ(create_link_1(&parms, &created_, rpc_.get()), RPC_SUCCESS);
    }
    const Create_LinkResp& created() const { return created_; }
    Device_Link id() const { return created_.lid; }

    // Takes the link id apart from id(), so that a test can name a link this connection does not
    // own. A lock timeout matters only together with DEVICE_FLAG_WAITLOCK in extraFlags.
    Device_ErrorCode write(const std::string& bytes, bool end, Device_Link lid,
                           Device_Flags extraFlags = 0, u_long lockTimeout = 0) {
        Device_WriteParms parms{};
        parms.lid = lid;
        parms.io_timeout = 1000;
        parms.lock_timeout = lockTimeout;
        parms.flags = (end ? DEVICE_FLAG_END : 0) | extraFlags;
        parms.data.data_len = static_cast<u_int>(bytes.size());
        parms.data.data_val = const_cast<char*>(bytes.data());
        Device_WriteResp resp{};
        EXPECT_EQ(device_write_1(&parms, &resp, rpc_.get()), RPC_SUCCESS);
        // An accepted write must have taken all its bytes, since nothing here sends a remainder.
        // After an error the size is not looked at.
        if (resp.error == DEVICE_ERR_NONE) {
            EXPECT_EQ(resp.size, bytes.size());
        }
        return resp.error;
    }
    Device_ErrorCode write(const std::string& bytes, bool end) { return write(bytes, end, id()); }

    struct Read {
        Device_ErrorCode error;
        long reason;
        std::string data;
    };
    Read read(u_long requestSize, u_long ioTimeout = 1000, Device_Flags flags = 0,
              char termChar = 0, Device_Link lid = -1) {
        Device_ReadParms parms{lid == -1 ? id() : lid, requestSize, ioTimeout, 0, flags, termChar};
        Device_ReadResp resp{};
        EXPECT_EQ(device_read_1(&parms, &resp, rpc_.get()), RPC_SUCCESS);
        Read r{resp.error, resp.reason, std::string(resp.data.data_val, resp.data.data_len)};
        xdr_free(proc(xdr_Device_ReadResp), reinterpret_cast<char*>(&resp));
        return r;
    }
    Device_ReadStbResp readStb(Device_Link lid) {
        Device_GenericParms parms{lid, 0, 0, 1000};
        Device_ReadStbResp resp{};
        EXPECT_EQ(device_readstb_1(&parms, &resp, rpc_.get()), RPC_SUCCESS);
        return resp;
    }
    Device_ErrorCode clear(Device_Link lid) {
        Device_GenericParms parms{lid, 0, 0, 1000};
        Device_Error resp{};
        EXPECT_EQ(device_clear_1(&parms, &resp, rpc_.get()), RPC_SUCCESS);
        return resp.error;
    }
    Device_ErrorCode lock(Device_Link lid, Device_Flags flags = 0, u_long lockTimeout = 0) {
        Device_LockParms parms{lid, flags, lockTimeout};
        Device_Error resp{};
        EXPECT_EQ(device_lock_1(&parms, &resp, rpc_.get()), RPC_SUCCESS);
        return resp.error;
    }
    Device_ErrorCode unlock(Device_Link lid) {
        Device_Error resp{};
        EXPECT_EQ(device_unlock_1(&lid, &resp, rpc_.get()), RPC_SUCCESS);
        return resp.error;
    }
    Device_ErrorCode destroy(Device_Link lid) {
        Device_Error resp{};
        EXPECT_EQ(destroy_link_1(&lid, &resp, rpc_.get()), RPC_SUCCESS);
        return resp.error;
    }
    // A read or a lock wait that may be cut short by hangUp(): the RPC status alone.
    clnt_stat readUntilGone(u_long ioTimeout) {
        Device_ReadParms parms{id(), 100, ioTimeout, 0, 0, 0};
        Device_ReadResp resp{};
        const clnt_stat status = device_read_1(&parms, &resp, rpc_.get());
        xdr_free(proc(xdr_Device_ReadResp), reinterpret_cast<char*>(&resp));
        return status;
    }
    clnt_stat lockUntilGone(u_long lockTimeout) {
        Device_LockParms parms{id(), DEVICE_FLAG_WAITLOCK, lockTimeout};
        Device_Error resp{};
        return device_lock_1(&parms, &resp, rpc_.get());
    }
    RawClient& rpc() { return rpc_; }

private:
    RawClient rpc_;
    Create_LinkResp created_{};
};

class Vxi11Front : public ::testing::Test {
protected:
    explicit Vxi11Front(std::optional<std::uint16_t> portmapper = std::nullopt) {
        qvsim::Vxi11Options options;
        options.maxRecvSize = 2048;
        options.portmapperPort = portmapper;
        front_ = std::make_unique<qvsim::Vxi11Front>(device_, options);
    }
    void restart(const qvsim::Vxi11Options& options) {
        front_.reset();
        front_ = std::make_unique<qvsim::Vxi11Front>(device_, options);
    }
    // The front notices a closed connection on its own thread: the count of links
    // settles shortly after a client has gone, so wait (bounded) for it to.
    std::size_t settledLinkCount(std::size_t expected) const {
        for (int i = 0; i < 200 && front_->linkCount() != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return front_->linkCount();
    }
    ScriptedDevice device_;
    std::unique_ptr<qvsim::Vxi11Front> front_;
};

TEST_F(Vxi11Front, CreateLinkServesInst0Only) {
    struct Case {
        const char* device;
        Device_ErrorCode error;
    };
    for (const Case& c :
         {Case{"inst0", DEVICE_ERR_NONE}, Case{"INST0", DEVICE_ERR_NONE},
          Case{"inst1", DEVICE_ERR_NOT_ACCESSIBLE}, Case{"gpib0,5", DEVICE_ERR_NOT_ACCESSIBLE},
          Case{"", DEVICE_ERR_NOT_ACCESSIBLE}}) {
        SCOPED_TRACE(c.device);
        // Without this wait the old link could still be counted, and the check for exactly 1 below
        // would fail now and then.
        ASSERT_EQ(settledLinkCount(0), 0u);  // the previous case's connection is gone
        const Link link(front_->port(), c.device);
        EXPECT_EQ(link.created().error, c.error);
        if (c.error == DEVICE_ERR_NONE) {
            EXPECT_EQ(link.created().maxRecvSize, 2048u);
            EXPECT_EQ(link.created().abortPort, front_->abortPort());
            EXPECT_EQ(front_->linkCount(), 1u);
        }
    }
    EXPECT_EQ(settledLinkCount(0), 0u);  // a connection's links go with it
}

TEST_F(Vxi11Front, WritesReachTheDeviceWithTheirEndFlag) {
    Link link(front_->port());
    EXPECT_EQ(link.write("*ES", false), DEVICE_ERR_NONE);
    EXPECT_EQ(link.write("R?\r", true), DEVICE_ERR_NONE);
    // An empty write with the end flag still reaches the device as a write of its own, since the
    // flag alone can end a message.
    EXPECT_EQ(link.write("", true), DEVICE_ERR_NONE);
    EXPECT_EQ(device_.writes(), (std::vector<Write>{{"*ES", false}, {"R?\r", true}, {"", true}}));
}

TEST_F(Vxi11Front, ReadsCutAResponseIntoPiecesWithEndOnItsLastByte) {
    struct Piece {
        std::string data;
        long reason;
    };
    // One way of asking, and the pieces an 11-byte response must then come in, each with the
    // reasons that ended it.
    struct Case {
        u_long requestSize;
        Device_Flags flags;
        char termChar;
        std::vector<Piece> pieces;
    };
    constexpr long kReq = DEVICE_REASON_REQCNT;
    constexpr long kChr = DEVICE_REASON_CHR;
    constexpr long kEnd = DEVICE_REASON_END;
    // Reasons add up when several hold for the same byte. Asked for 5 at a time, 11 bytes come as
    // 5, 5 and 1; the last is short of the request, so it carries END alone. Asked for 11, the
    // final byte meets the count and the end together. A termination character is delivered with
    // its piece: '4' gives "01234", and the next read goes on at '5'.
    const std::array cases{
        Case{4, 0, 0, {{"0123", kReq}, {"4567", kReq}, {"89\r", kEnd}}},
        Case{11, 0, 0, {{"0123456789\r", kReq | kEnd}}},
        Case{5, 0, 0, {{"01234", kReq}, {"56789", kReq}, {"\r", kEnd}}},
        Case{100, 0, 0, {{"0123456789\r", kEnd}}},
        Case{100, DEVICE_FLAG_TERMCHRSET, '4', {{"01234", kChr}, {"56789\r", kEnd}}},
        Case{11, DEVICE_FLAG_TERMCHRSET, '\r', {{"0123456789\r", kReq | kChr | kEnd}}},
        Case{100, 0, '4', {{"0123456789\r", kEnd}}},  // the character counts only when set
    };
    Link link(front_->port());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requestSize << " " << c.termChar);
        device_.queue("0123456789\r");
        // The pieces of a case must use up the whole response, or its rest would be read as the
        // start of the next case.
        for (const Piece& piece : c.pieces) {
            const Link::Read r = link.read(c.requestSize, 1000, c.flags, c.termChar);
            EXPECT_EQ(r.error, DEVICE_ERR_NONE);
            EXPECT_EQ(r.data, piece.data);
            EXPECT_EQ(r.reason, piece.reason);
        }
    }
}

TEST_F(Vxi11Front, OutputInPartsCarriesEndOnlyWithTheLastPart) {
    Link link(front_->port());
    // The second argument tells whether this part ends the response.
    device_.queue("#15ab", false);
    device_.queue("cde\r", true);
    const Link::Read first = link.read(100);
    EXPECT_EQ(first.data, "#15ab");
    // The read returns the 5 bytes there are without waiting for 100. No reason applies, which
    // tells the client to read on.
    EXPECT_EQ(first.reason, 0);
    const Link::Read second = link.read(100);
    EXPECT_EQ(second.data, "cde\r");
    EXPECT_EQ(second.reason, DEVICE_REASON_END);
}

TEST_F(Vxi11Front, ReadWithoutAResponseTimesOutWithError15) {
    Link link(front_->port());
    // An I/O timeout of 100 ms keeps the test short.
    const Link::Read r = link.read(100, 100);
    EXPECT_EQ(r.error, DEVICE_ERR_IO_TIMEOUT);
    EXPECT_EQ(r.data, "");
}

TEST_F(Vxi11Front, ReadOfZeroBytesTakesNothing) {
    Link link(front_->port());
    device_.queue("1\r");
    const Link::Read none = link.read(0);
    EXPECT_EQ(none.error, DEVICE_ERR_NONE);
    // A count of zero is met at once, and the queued response stays whole for the next read.
    EXPECT_EQ(none.reason, DEVICE_REASON_REQCNT);
    EXPECT_EQ(none.data, "");
    EXPECT_EQ(link.read(100).data, "1\r");
}

TEST_F(Vxi11Front, StatusByteComesFromTheDeviceWithMavWhileAResponseIsUnread) {
    Link link(front_->port());
    device_.setStatusByte(0x20);
    EXPECT_EQ(link.readStb(link.id()).stb, 0x20);
    device_.queue("0123456789\r");
    ASSERT_EQ(link.read(4).data, "0123");
    // Seven of the 11 bytes are still unread, so message available (0x10) joins the device's 0x20.
    EXPECT_EQ(link.readStb(link.id()).stb, 0x30);
}

TEST_F(Vxi11Front, ClearReachesTheDeviceAndDropsWhatIsUnread) {
    Link link(front_->port());
    device_.queue("0123456789\r");
    ASSERT_EQ(link.read(4).data, "0123");
    EXPECT_EQ(link.clear(link.id()), DEVICE_ERR_NONE);
    EXPECT_EQ(device_.clears(), 1);
    device_.queue("new\r");
    // If the clear had kept the rest, this would begin with "456789".
    EXPECT_EQ(link.read(100).data, "new\r");
}

TEST_F(Vxi11Front, CallsOnAnUnknownLinkOrAnotherConnectionsLinkFail) {
    Link mine(front_->port());
    Link other(front_->port());
    // One id that was not given out and one that is valid, but on another connection. Both must
    // look the same to the caller.
    for (const Device_Link lid : {Device_Link{999}, other.id()}) {
        SCOPED_TRACE(lid);
        EXPECT_EQ(mine.write("x", true, lid), DEVICE_ERR_INVALID_LINK);
        EXPECT_EQ(mine.read(10, 100, 0, 0, lid).error, DEVICE_ERR_INVALID_LINK);
        EXPECT_EQ(mine.readStb(lid).error, DEVICE_ERR_INVALID_LINK);
        EXPECT_EQ(mine.clear(lid), DEVICE_ERR_INVALID_LINK);
        EXPECT_EQ(mine.lock(lid), DEVICE_ERR_INVALID_LINK);
        EXPECT_EQ(mine.destroy(lid), DEVICE_ERR_INVALID_LINK);
    }
    // None of the refused writes may have got through to the device.
    EXPECT_EQ(device_.writes(), std::vector<Write>{});
    EXPECT_EQ(mine.destroy(mine.id()), DEVICE_ERR_NONE);
    EXPECT_EQ(mine.write("x", true), DEVICE_ERR_INVALID_LINK);  // gone
}

TEST_F(Vxi11Front, LockKeepsOtherLinksOutUntilReleased) {
    Link a(front_->port());
    Link b(front_->port());
    EXPECT_EQ(a.lock(a.id()), DEVICE_ERR_NONE);
    EXPECT_EQ(b.write("x", true), DEVICE_ERR_LOCKED);
    // Waiting is asked for, but for 0 ms, so the answer is the same as without the flag.
    EXPECT_EQ(b.write("x", true, b.id(), DEVICE_FLAG_WAITLOCK), DEVICE_ERR_LOCKED);  // 0 ms
    EXPECT_EQ(b.lock(b.id()), DEVICE_ERR_LOCKED);
    // A link cannot release a lock it does not hold; the write by a that follows shows the lock is
    // still in place.
    EXPECT_EQ(b.unlock(b.id()), DEVICE_ERR_NO_LOCK);
    EXPECT_EQ(a.write("a", true), DEVICE_ERR_NONE);
    EXPECT_EQ(a.unlock(a.id()), DEVICE_ERR_NONE);
    EXPECT_EQ(b.write("b", true), DEVICE_ERR_NONE);
    // The two refused "x" writes left no trace.
    EXPECT_EQ(device_.written(), "ab");
}

TEST_F(Vxi11Front, LockOfALinkThatGoesIsReleased) {
    Link b(front_->port());
    {
        // Goes out of scope holding the lock, with neither unlock nor destroy_link, so that only
        // the closing connection can release it.
        Link a(front_->port());
        ASSERT_EQ(a.lock(a.id()), DEVICE_ERR_NONE);
        ASSERT_EQ(b.lock(b.id()), DEVICE_ERR_LOCKED);
    }
    // The closed connection's links are dropped on the server's side; wait for it.
    EXPECT_EQ(b.lock(b.id(), DEVICE_FLAG_WAITLOCK, 10000), DEVICE_ERR_NONE);
}

TEST_F(Vxi11Front, AbortEndsAWaitingRead) {
    Link link(front_->port());
    auto waiting = std::async(std::launch::async, [&] { return link.read(100, 20000); });
    // The abort must find the read already waiting. Sent earlier, it would have nothing to end,
    // and the read would run on towards its 20 s.
    device_.awaitWaits(1);
    // The abort channel has its own port and connection, because the core connection is taken up
    // by the read that waits for its reply.
    RawClient abort(front_->abortPort(), DEVICE_ASYNC, DEVICE_ASYNC_VERSION);
    Device_Link lid = link.id();
    Device_Error resp{};
    ASSERT_EQ(device_abort_1(&lid, &resp, abort.get()), RPC_SUCCESS);
    EXPECT_EQ(resp.error, DEVICE_ERR_NONE);
    EXPECT_EQ(waiting.get().error, DEVICE_ERR_ABORT);
    lid = 999;
    ASSERT_EQ(device_abort_1(&lid, &resp, abort.get()), RPC_SUCCESS);
    EXPECT_EQ(resp.error, DEVICE_ERR_INVALID_LINK);
}

// A client that goes away while one of its calls waits is noticed at once, not when the
// call's timeout (here a minute) has run out: its link, its lock and its connection go.
TEST_F(Vxi11Front, AClientThatLeavesDuringAReadLeavesAtOnce) {
    auto leaving = std::make_unique<Link>(front_->port());
    ASSERT_EQ(front_->linkCount(), 1u);
    auto reading = std::async(std::launch::async, [&] { return leaving->readUntilGone(60000); });
    device_.awaitWaits(1);
    leaving->rpc().hangUp();
    EXPECT_NE(reading.get(), RPC_SUCCESS);
    EXPECT_EQ(settledLinkCount(0), 0u);
}

TEST_F(Vxi11Front, AClientThatLeavesDuringALockWaitLeavesAtOnce) {
    Link holder(front_->port());
    ASSERT_EQ(holder.lock(holder.id()), DEVICE_ERR_NONE);
    auto leaving = std::make_unique<Link>(front_->port());
    auto waiting = std::async(std::launch::async, [&] { return leaving->lockUntilGone(60000); });
    while (device_.deviceLock().waiters() == 0) std::this_thread::yield();
    leaving->rpc().hangUp();
    EXPECT_NE(waiting.get(), RPC_SUCCESS);
    EXPECT_EQ(settledLinkCount(1), 1u);
    EXPECT_EQ(device_.deviceLock().waiters(), 0u);
}

// A lock holder that leaves in the middle of a long read gives the lock back at once.
TEST_F(Vxi11Front, ALockHolderThatLeavesDuringAReadReleasesTheLock) {
    Link other(front_->port());
    auto holder = std::make_unique<Link>(front_->port());
    ASSERT_EQ(holder->lock(holder->id()), DEVICE_ERR_NONE);
    auto reading = std::async(std::launch::async, [&] { return holder->readUntilGone(60000); });
    device_.awaitWaits(1);
    holder->rpc().hangUp();
    reading.get();
    EXPECT_EQ(other.lock(other.id(), DEVICE_FLAG_WAITLOCK, 10000), DEVICE_ERR_NONE);
}

// One connection opens a bounded number of links; another connection is not held back.
TEST_F(Vxi11Front, LinksPerConnectionAreBounded) {
    qvsim::Vxi11Options options;
    options.maxLinksPerConnection = 4;
    restart(options);
    RawClient rpc(front_->port(), DEVICE_CORE, DEVICE_CORE_VERSION);
    Create_LinkParms parms{1, FALSE, 0, const_cast<char*>("inst0")};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        Create_LinkResp resp{};
        ASSERT_EQ(create_link_1(&parms, &resp, rpc.get()), RPC_SUCCESS);
        EXPECT_EQ(resp.error, i < 4 ? DEVICE_ERR_NONE : DEVICE_ERR_NO_RESOURCES);
    }
    EXPECT_EQ(front_->linkCount(), 4u);
    const Link another(front_->port());
    EXPECT_EQ(another.created().error, DEVICE_ERR_NONE);
}

// A connection that sends part of a call and then nothing is closed after the stall
// timeout; a read that waits for its response longer than that is no stall.
TEST_F(Vxi11Front, AConnectionStuckInTheMiddleOfACallIsClosed) {
    qvsim::Vxi11Options options;
    options.stallTimeout = std::chrono::milliseconds(300);
    restart(options);
    Link waiting(front_->port());
    EXPECT_EQ(waiting.read(100, 1000).error, DEVICE_ERR_IO_TIMEOUT);
    Link stuck(front_->port());
    ASSERT_EQ(settledLinkCount(2), 2u);
    const char part[] = {'\x80', 0, 0, 100, 0, 0, 0, 1};  // a 100-byte record, 4 bytes of it
    ASSERT_EQ(send(stuck.rpc().fd(), part, sizeof part, MSG_NOSIGNAL), ssize_t(sizeof part));
    EXPECT_EQ(settledLinkCount(1), 1u);
    EXPECT_EQ(waiting.write("*IDN?\r", true), DEVICE_ERR_NONE);  // the other is served
}

// Calls written by hand: a record whose fragment header announces more bytes than are
// sent, so that a server that believed a length field would wait (and allocate) for
// data that never comes.
class HandMadeCall {
public:
    HandMadeCall(rpcproc_t procedure, std::uint32_t announcedBeyond)
        : procedure_(procedure), beyond_(announcedBeyond) {}
    // Arguments as XDR words (each 4 bytes, most significant first).
    HandMadeCall& words(std::initializer_list<std::uint32_t> ws) {
        for (const std::uint32_t w : ws) {
            const std::uint32_t net = htonl(w);
            arguments_.append(reinterpret_cast<const char*>(&net), 4);
        }
        return *this;
    }
    HandMadeCall& bytes(const std::string& b) {
        arguments_ += b;
        return *this;
    }
    // Sends the call on the connection `fd` and returns the error field of the reply
    // (the first word of every VXI-11 reply), or -1 when no reply comes within 10 s.
    long errorOfReply(int fd) const {
        rpc_msg call{};
        call.rm_xid = 4711;
        call.rm_direction = CALL;
        call.rm_call.cb_rpcvers = RPC_MSG_VERSION;
        call.rm_call.cb_prog = DEVICE_CORE;
        call.rm_call.cb_vers = DEVICE_CORE_VERSION;
        call.rm_call.cb_proc = procedure_;
        call.rm_call.cb_cred = _null_auth;
        call.rm_call.cb_verf = _null_auth;
        std::array<char, 256> header{};
        XDR xdrs;
        xdrmem_create(&xdrs, header.data(), header.size(), XDR_ENCODE);
        if (!xdr_callmsg(&xdrs, &call)) return -1;
        const std::string body = std::string(header.data(), xdr_getpos(&xdrs)) + arguments_;
        xdr_destroy(&xdrs);
        const std::uint32_t mark =
            htonl(0x80000000U | static_cast<std::uint32_t>(body.size() + beyond_));
        const std::string record = std::string(reinterpret_cast<const char*>(&mark), 4) + body;
        long error = -1;
        std::string reply;
        if (send(fd, record.data(), record.size(), MSG_NOSIGNAL) == ssize_t(record.size())) {
            // Mark, xid, REPLY, MSG_ACCEPTED, verifier (flavour, length 0), SUCCESS, error.
            while (reply.size() < 32) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 10000) <= 0) break;
                char buffer[64];
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                reply.append(buffer, std::size_t(n));
            }
        }
        if (reply.size() >= 32) {
            std::uint32_t accepted = 0;
            std::uint32_t value = 0;
            std::memcpy(&accepted, reply.data() + 24, 4);
            std::memcpy(&value, reply.data() + 28, 4);
            if (ntohl(accepted) == SUCCESS) error = static_cast<long>(ntohl(value));
        }
        return error;
    }

private:
    rpcproc_t procedure_;
    std::uint32_t beyond_;
    std::string arguments_;
};

// Every variable-length field is bounded before it is read: a call that announces a
// device name of 512 MiB or device_docmd data of 64 MiB is answered with error 5 at
// once, without the server taking (or waiting for) what was announced; the front then
// serves the next client.
TEST_F(Vxi11Front, OversizedFieldsAreRefusedBeforeTheyAreRead) {
    constexpr std::uint32_t name = 512u << 20;
    constexpr std::uint32_t data = 64u << 20;
    {
        const RawClient rpc(front_->port(), DEVICE_CORE, DEVICE_CORE_VERSION);
        // clientId, lockDevice, lock_timeout, the name's length, then 5 bytes of it.
        EXPECT_EQ(HandMadeCall(create_link, name)
                      .words({1, 0, 0, name})
                      .bytes("inst0")
                      .errorOfReply(rpc.fd()),
                  DEVICE_ERR_PARAMETER);
    }
    {
        Link link(front_->port());
        // lid, flags, io_timeout, lock_timeout, cmd, network_order, datasize, the data's
        // length, then 1 byte of it.
        EXPECT_EQ(HandMadeCall(device_docmd, data)
                      .words({std::uint32_t(link.id()), 0, 1000, 0, 0x20000, 1, 1, data})
                      .bytes("x")
                      .errorOfReply(link.rpc().fd()),
                  DEVICE_ERR_PARAMETER);
    }
    EXPECT_EQ(settledLinkCount(0), 0u);
    const Link fresh(front_->port());
    EXPECT_EQ(fresh.created().error, DEVICE_ERR_NONE);
}

class Vxi11FrontPortmapper : public Vxi11Front {
protected:
    // Port 0 takes any free port; the standard one, 111, needs privileges and may be in use.
    Vxi11FrontPortmapper() : Vxi11Front(std::uint16_t{0}) {}
};

TEST_F(Vxi11FrontPortmapper, GetportTellsTheCoreChannelOverTcpAndUdp) {
    ASSERT_NE(front_->portmapperPort(), 0);
    struct Case {
        pmap query;
        u_long port;
    };
    // The protocol in the query is the one the service is wanted on, not the one the question
    // travels by. Only the core channel in its version over TCP has a port; 0 means not
    // registered.
    const std::array cases{
        Case{{DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, 0}, front_->port()},
        Case{{DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_UDP, 0}, 0},
        Case{{DEVICE_CORE, 2, IPPROTO_TCP, 0}, 0},
        Case{{100003, 3, IPPROTO_TCP, 0}, 0},
    };
    for (const bool udp : {false, true}) {
        RawClient portmapper(front_->portmapperPort(), PMAPPROG, PMAPVERS, udp);
        // A copy, since call() takes its arguments by non-const reference.
        for (Case c : cases) {
            SCOPED_TRACE(testing::Message()
                         << udp << " " << c.query.pm_prog << " " << c.query.pm_vers);
            // Starts at a value no case expects, so a 0 must come from the reply.
            u_long port = 12345;
            ASSERT_EQ(
                portmapper.call(PMAPPROC_GETPORT, proc(xdr_pmap), c.query, proc(xdr_u_long), port),
                RPC_SUCCESS);
            EXPECT_EQ(port, c.port);
        }
    }
}

// DUMP lists the one program it knows, the core channel over TCP; a procedure it does
// not have is refused as such.
TEST_F(Vxi11FrontPortmapper, DumpListsTheCoreChannelAlone) {
    RawClient portmapper(front_->portmapperPort(), PMAPPROG, PMAPVERS);
    char none = 0;
    pmaplist* list = nullptr;
    ASSERT_EQ(portmapper.call(PMAPPROC_DUMP, proc(xdr_void), none, proc(xdr_pmaplist), list),
              RPC_SUCCESS);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->pml_map.pm_prog, u_long{DEVICE_CORE});
    EXPECT_EQ(list->pml_map.pm_vers, u_long{DEVICE_CORE_VERSION});
    EXPECT_EQ(list->pml_map.pm_prot, u_long{IPPROTO_TCP});
    EXPECT_EQ(list->pml_map.pm_port, u_long{front_->port()});
    EXPECT_EQ(list->pml_next, nullptr);
    xdr_free(proc(xdr_pmaplist), reinterpret_cast<char*>(&list));
    pmap unset{DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, 0};
    bool_t done = TRUE;
    EXPECT_EQ(portmapper.call(PMAPPROC_UNSET, proc(xdr_pmap), unset, proc(xdr_bool), done),
              RPC_PROCUNAVAIL);
}

TEST_F(Vxi11FrontPortmapper, OtherVersionsAreRefusedSoThatClientsFallBackToVersion2) {
    RawClient rpcbind(front_->portmapperPort(), PMAPPROG, 4);
    // Stands in for both the arguments and the result; xdr_void touches neither.
    char none = 0;
    EXPECT_EQ(rpcbind.call(NULLPROC, proc(xdr_void), none, proc(xdr_void), none),
              RPC_PROGVERSMISMATCH);
    RawClient portmapper(front_->portmapperPort(), PMAPPROG, PMAPVERS);
    EXPECT_EQ(portmapper.call(NULLPROC, proc(xdr_void), none, proc(xdr_void), none), RPC_SUCCESS);
}

// Without a portmapper on port 111 to ask, the resource names the core channel's port,
// in the form VISA expands a name to (board 0, device inst0).
TEST_F(Vxi11Front, ResourceIsCanonicalAndNamesThePort) {
    EXPECT_EQ(front_->resource(),
              "TCPIP0::127.0.0.1:" + std::to_string(front_->port()) + "::inst0::INSTR");
}

TEST_F(Vxi11FrontPortmapper, ResourceNamesThePortWhenThePortmapperIsNotOn111) {
    ASSERT_NE(front_->portmapperPort(), 111);
    EXPECT_EQ(front_->resource(),
              "TCPIP0::127.0.0.1:" + std::to_string(front_->port()) + "::inst0::INSTR");
}

TEST(Vxi11FrontListening, ResourceOfAnIpv6FrontHasItsAddressInBrackets) {
    ScriptedDevice device;
    qvsim::Vxi11Options options;
    options.address = "::1";
    std::unique_ptr<qvsim::Vxi11Front> front;
    try {
        front = std::make_unique<qvsim::Vxi11Front>(device, options);
    } catch (const std::system_error& e) {
        GTEST_SKIP() << "no IPv6 loopback: " << e.what();
    }
    EXPECT_EQ(front->resource(),
              "TCPIP0::[::1]:" + std::to_string(front->port()) + "::inst0::INSTR");
}

TEST(Vxi11FrontListening, PortInUseIsReported) {
    ScriptedDevice device;
    const qvsim::Vxi11Front first(device, {});
    qvsim::Vxi11Options same;
    // Uses the port the first front really got, which is still held while the second tries to take
    // it.
    same.port = first.port();
    EXPECT_THROW(qvsim::Vxi11Front(device, same), std::system_error);
}

}  // namespace

namespace {

// The front serving the simulated instrument: every link its own answers.
class Vxi11Instrument : public ::testing::Test {
protected:
    // No portmapper port is set. The receive limit is the one
    // AWriteBeyondMaxRecvSizeIsAParameterError works against.
    Vxi11Instrument() {
        qvsim::Vxi11Options options;
        options.maxRecvSize = 4096;
        front_ = std::make_unique<qvsim::Vxi11Front>(device_, options);
    }
    std::size_t settledLinkCount(std::size_t expected) const {
        for (int i = 0; i < 200 && front_->linkCount() != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return front_->linkCount();
    }
    // Each of the three is built on the one before, so the order of declaration also gives the
    // right order of destruction: front, device, instrument.
    qvsim::Instrument instrument_{qvsim::defaultOptions()};
    qvsim::InstrumentDevice device_{instrument_};
    std::unique_ptr<qvsim::Vxi11Front> front_;
};

const std::string kIdn = "DV Instruments,QV4204,SIM00001,1.02\r";

TEST_F(Vxi11Instrument, EveryLinkReadsTheAnswersToItsOwnQueries) {
    Link a(front_->port());
    Link b(front_->port());
    // The answers are asked for alternately by a and b, so one shared output queue would mix them.
    ASSERT_EQ(a.write("*CLS;*ESE 36;*ESE?\r", true), DEVICE_ERR_NONE);
    ASSERT_EQ(b.write("*IDN?\r", true), DEVICE_ERR_NONE);
    ASSERT_EQ(a.write("TRAC? INT2\r", true), DEVICE_ERR_NONE);
    // b's answer waits for b, whoever reads first.
    EXPECT_EQ(a.read(100).data, "36\r");
    // A read ends with its response: the earlier read(100) gave "36" alone although the trace was
    // already asked for.
    const Link::Read trace = a.read(100000);
    EXPECT_EQ(trace.data.size(), 10046u);
    // The block header "#510034" fills bytes 0 to 6, so the record starts at 7.
    EXPECT_EQ(trace.data[7], 2);  // channel 2's record
    EXPECT_EQ(trace.reason, DEVICE_REASON_END);
    EXPECT_EQ(b.read(100).data, kIdn);
    EXPECT_EQ(b.read(100, 50).error, DEVICE_ERR_IO_TIMEOUT);  // nothing more for b
}

TEST_F(Vxi11Instrument, DeviceClearClearsThatLinkAlone) {
    Link a(front_->port());
    Link b(front_->port());
    ASSERT_EQ(a.write("*IDN?\r", true), DEVICE_ERR_NONE);
    ASSERT_EQ(b.write("*IDN?\r", true), DEVICE_ERR_NONE);
    // Reads 5 bytes, so that the clear meets an answer half delivered.
    ASSERT_EQ(a.read(5).data, kIdn.substr(0, 5));
    EXPECT_EQ(a.clear(a.id()), DEVICE_ERR_NONE);
    EXPECT_EQ(a.read(100, 50).error, DEVICE_ERR_IO_TIMEOUT);
    EXPECT_EQ(b.read(100).data, kIdn);
}

// A client that dies in the middle of a reply leaves nothing behind: its link and the
// rest of its answers go with its connection, and the next client reads true answers.
TEST_F(Vxi11Instrument, AClientKilledMidReplyLeavesNothingForTheNext) {
    {
        Link quitter(front_->port());
        // Leaves far more than is read: the rest of a 10046-byte trace, and two identifications
        // behind it.
        ASSERT_EQ(quitter.write("TRAC? INT1;*IDN?\r", true), DEVICE_ERR_NONE);
        ASSERT_EQ(quitter.write("*IDN?\r", true), DEVICE_ERR_NONE);
        ASSERT_EQ(quitter.read(1000).data.substr(0, 7), "#510034");
    }
    EXPECT_EQ(settledLinkCount(0), 0u);
    Link next(front_->port());
    ASSERT_EQ(next.write("*IDN?\r", true), DEVICE_ERR_NONE);
    EXPECT_EQ(next.read(1000).data, kIdn);
    // Ends the link but not its connection, so the last client is served while that connection is
    // still open.
    ASSERT_EQ(next.destroy(next.id()), DEVICE_ERR_NONE);
    Link after(front_->port());
    ASSERT_EQ(after.write("*ESE?\r", true), DEVICE_ERR_NONE);
    EXPECT_EQ(after.read(1000).data, "0\r");
}

// A write larger than the announced maxRecvSize is refused with error 5 and nothing of
// it reaches the instrument; the link serves the next write.
TEST_F(Vxi11Instrument, AWriteBeyondMaxRecvSizeIsAParameterError) {
    Link link(front_->port());
    ASSERT_EQ(link.created().maxRecvSize, 4096u);
    ASSERT_EQ(link.write("*CLS\r", true), DEVICE_ERR_NONE);
    // 26 bytes of header, 4086 of data and the terminator make 4113, 17 over the limit. The block
    // length is right, so the size of the write is the one thing wrong with it.
    std::string big = "MMEM:DATA \"BIG.BIN\",#44086" + std::string(4086, 'x');
    big += "\r";
    ASSERT_GT(big.size(), 4096u);
    EXPECT_EQ(link.write(big, true), DEVICE_ERR_PARAMETER);
    // Exactly 4096 bytes are accepted. They are spaces without an end, and the carriage return
    // that opens the next write finishes them as an empty message.
    EXPECT_EQ(link.write(std::string(4096, ' '), false), DEVICE_ERR_NONE);  // at the bound
    ASSERT_EQ(link.write("\rMMEM:CAT?;*IDN?\r", true), DEVICE_ERR_NONE);
    // A catalogue that lists no file shows that BIG.BIN was not stored in part.
    EXPECT_EQ(link.read(1000).data, "0,4194304;" + kIdn);
}

TEST_F(Vxi11Instrument, ALockedInstrumentMakesOtherLinksWaitTheirLockTimeout) {
    Link owner(front_->port());
    Link other(front_->port());
    ASSERT_EQ(owner.lock(owner.id()), DEVICE_ERR_NONE);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(other.write("*IDN?\r", true, other.id(), DEVICE_FLAG_WAITLOCK, 200),
              DEVICE_ERR_LOCKED);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
    EXPECT_EQ(other.readStb(other.id()).error, DEVICE_ERR_LOCKED);
    EXPECT_EQ(other.clear(other.id()), DEVICE_ERR_LOCKED);
    // Released while the other waits: its write goes through.
    auto waiting = std::async(std::launch::async, [&] {
        return other.write("*IDN?\r", true, other.id(), DEVICE_FLAG_WAITLOCK, 10000);
    });
    while (instrument_.deviceLock().waiters() == 0) std::this_thread::yield();
    ASSERT_EQ(owner.unlock(owner.id()), DEVICE_ERR_NONE);
    EXPECT_EQ(waiting.get(), DEVICE_ERR_NONE);
    EXPECT_EQ(other.read(1000).data, kIdn);
}

}  // namespace

namespace {

// Several clients at once on every front of one instrument, each with a stream of
// queries whose answers only it can have asked for (its own file, its own channel's
// trace): not one answer goes astray.
TEST(ConcurrentClients, EveryFrontAndLinkGetsItsOwnAnswers) {
    qvsim::Instrument instrument(qvsim::defaultOptions());
    qvsim::InstrumentDevice device(instrument);
    const qvsim::Vxi11Front lan(device, {});
    const qvsim::SocketFront raw(instrument, {});
    const qvsim::SerialFront serial(instrument);
    constexpr int rounds = 60;
    // Counted by all client threads, hence atomic.
    std::atomic<int> wrong{0};
    // Gives the command that stores the client's file and the answer its query must bring. For
    // client 2 the text "client 2" has 8 characters: the command ends in #18client 2 and the
    // answer is #18client 2 with CR and LF. "#1" allows one length digit, so the text must stay
    // below 10 characters.
    const auto expected = [](int k) {
        const std::string mine = "client " + std::to_string(k);
        return std::pair{"MMEM:DATA \"C" + std::to_string(k) + ".BIN\",#1" +
                             std::to_string(mine.size()) + mine + "\r",
                         "#1" + std::to_string(mine.size()) + mine + "\r\n"};
    };
    const auto query = [](int k) {
        // Clients 0 to 5 read channels 1, 2, 3, 4, 1, 2. Two pairs share a channel, and the file
        // tells them apart.
        return "MMEM:DATA? \"C" + std::to_string(k) + ".BIN\";:TRAC? INT" +
               std::to_string(1 + k % 4) + "\r";
    };
    // The file's block, ";", then the channel's trace: 10046 bytes with the channel at 7.
    const auto check = [&](int k, const std::string& answer) {
        const std::string file = expected(k).second + ";";
        // The length is tested first, so the indexing in the last condition stays within the
        // answer.
        if (answer.size() < file.size() + 10046 || answer.compare(0, file.size(), file) != 0 ||
            answer[file.size() + 7] != 1 + k % 4) {
            ++wrong;
        }
    };
    std::vector<std::thread> clients;
    for (int k = 0; k < 3; ++k) {
        clients.emplace_back([&, k] {
            Link link(lan.port());
            link.write(expected(k).first, true);
            for (int i = 0; i < rounds; ++i) {
                link.write(query(k), true);
                // The limit is far above the size of the answer, so one read takes all of it.
                check(k, link.read(100000).data);
            }
        });
    }
    for (int k = 3; k < 5; ++k) {
        clients.emplace_back([&, k] {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_port = htons(raw.port());
            where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
            const auto sendAll = [fd](const std::string& s) {
                // Inside the lambda an ASSERT leaves just the lambda; the client goes on, and its
                // missing answers are counted by check().
                ASSERT_EQ(send(fd, s.data(), s.size(), 0), ssize_t(s.size()));
            };
            sendAll(expected(k).first);
            // The file's answer, ";", the trace and one more byte that this front sends: for
            // client 3 that is 13 + 1 + 10046 + 1 = 10061. Leaving that byte unread would shift
            // every later answer.
            const std::size_t size = expected(k).second.size() + 1 + 10046 + 1;
            for (int i = 0; i < rounds; ++i) {
                sendAll(query(k));
                std::string answer;
                // TCP keeps no message boundaries, so pieces are gathered until the size is
                // reached. Each recv is capped at what is missing, to take nothing of a later
                // answer.
                while (answer.size() < size) {
                    char buffer[16384];
                    const ssize_t n =
                        recv(fd, buffer, std::min(sizeof buffer, size - answer.size()), 0);
                    // A closed or failed connection leaves the answer short, which check() counts
                    // as wrong.
                    if (n <= 0) break;
                    answer.append(buffer, std::size_t(n));
                }
                check(k, answer);
            }
            close(fd);
        });
    }
    clients.emplace_back([&] {
        const int k = 5;
        const int fd = open(serial.device().c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(fd, &t);
        // In its usual mode a terminal line echoes, translates CR and LF, and holds input back
        // until a line ends, which would spoil binary traces.
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
        const std::string store = expected(k).first;
        ASSERT_EQ(write(fd, store.data(), store.size()), ssize_t(store.size()));
        // One byte less than on the socket: 13 + 1 + 10046 = 10060.
        const std::size_t size = expected(k).second.size() + 1 + 10046;
        for (int i = 0; i < rounds; ++i) {
            const std::string q = query(k);
            ASSERT_EQ(write(fd, q.data(), q.size()), ssize_t(q.size()));
            std::string answer;
            while (answer.size() < size) {
                pollfd p{fd, POLLIN, 0};
                // The serial line has no end of connection to wake a blocked read, so a lost
                // answer ends the wait after 5 s.
                if (poll(&p, 1, 5000) <= 0) break;
                char buffer[16384];
                const ssize_t n = read(fd, buffer, std::min(sizeof buffer, size - answer.size()));
                if (n <= 0) break;
                answer.append(buffer, std::size_t(n));
            }
            check(k, answer);
        }
        close(fd);
    });
    // The threads use the lambdas, the fronts and the counter by reference, so they must all end
    // before the count is read and those go out of scope.
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

namespace {

// What a raw-socket or serial client reads within `within`: "" when nothing comes.
std::string readWithin(int fd, std::chrono::milliseconds within) {
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, static_cast<int>(within.count())) > 0) {
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, std::size_t(n));
        if (got.back() == '\n' || got.back() == '\r') break;
    }
    return got;
}

int connectSocket(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    return fd;
}

int openSerial(const std::string& device) {
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

void put(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

// The device lock is the instrument's: while a VXI-11 link holds it, the socket and the
// serial line change nothing and their queries answer nothing; once it is released,
// each finds -203 "Command protected" for what it was refused, and the holder's setting.
TEST(LockAcrossFronts, WhileALinkHoldsTheLockTheOtherFrontsAreRefused) {
    qvsim::Instrument instrument(qvsim::defaultOptions());
    qvsim::InstrumentDevice device(instrument);
    const qvsim::Vxi11Front lan(device, {});
    const qvsim::SocketFront raw(instrument, {});
    const qvsim::SerialFront serial(instrument);
    const int net = connectSocket(raw.port());
    const int line = openSerial(serial.device());
    Link holder(lan.port());
    ASSERT_EQ(holder.lock(holder.id()), DEVICE_ERR_NONE);
    ASSERT_EQ(holder.write("*CLS;:DISP:CURS:TIME1:POS 5\r", true), DEVICE_ERR_NONE);
    put(net, ":DISP:CURS:TIME1:POS 7\r:DISP:CURS:TIME1:POS?\r");
    put(line, ":DISP:CURS:TIME1:POS 8\r:DISP:CURS:TIME1:POS?\r");
    EXPECT_EQ(readWithin(net, std::chrono::milliseconds(500)), "");
    EXPECT_EQ(readWithin(line, std::chrono::milliseconds(100)), "");
    ASSERT_EQ(holder.write(":DISP:CURS:TIME1:POS?;*ESR?\r", true), DEVICE_ERR_NONE);
    EXPECT_EQ(holder.read(100).data, "5;0\r");
    ASSERT_EQ(holder.unlock(holder.id()), DEVICE_ERR_NONE);
    put(net, "SYST:ERR?;:DISP:CURS:TIME1:POS?\r");
    EXPECT_EQ(readWithin(net, std::chrono::milliseconds(5000)), "-203,\"Command protected\";5\r\n");
    put(line, "SYST:ERR?\r");
    EXPECT_EQ(readWithin(line, std::chrono::milliseconds(5000)), "-203,\"Command protected\"\r");
    close(net);
    close(line);
}

}  // namespace
