// The TCPIP INSTR transport against the simulator's LAN front, in-process: the front
// serves a scripted device on an ephemeral port of 127.0.0.1 and the sessions reach it
// with the port extension of the resource string.
#include <gtest/gtest.h>

#if __has_include("vxi11_front.h")

#include <visa.h>

#include <array>
#include <deque>
#include <mutex>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "scripted_device.h"
#include "rpc_server.h"
#include "instrument.h"
#include "options.h"
#include "vxi11_front.h"
#include "vxi11_rpc.h"

namespace {

using qvtest::ScriptedDevice;
using Write = ScriptedDevice::Write;

// Small, so that a few dozen bytes already take several device_writes and reads.
constexpr std::uint32_t kMaxRecv = 64;

std::string resourceFor(std::uint16_t port, std::string device = "") {
    return "TCPIP::127.0.0.1:" + std::to_string(port) + (device.empty() ? "" : "::" + device) +
           "::INSTR";
}

std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    // The period of 26 does not divide kMaxRecv, so neighbouring chunks differ: the second chunk
    // of 64 starts with 'M' (64 % 26 = 12). A chunk that is repeated, lost or swapped therefore
    // shows in a comparison.
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('A' + i % 26);
    return text;
}

class Vxi11Transport : public ::testing::Test {
protected:
    // Only the resource manager is opened here. The tests open their own sessions, because they
    // need different timeouts and some need two links or none.
    void SetUp() override {
        qvsim::Vxi11Options options;
        options.maxRecvSize = kMaxRecv;
        front_ = std::make_unique<qvsim::Vxi11Front>(device_, options);
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
    }
    // This also closes the sessions a test leaves open, since they were opened through rm_.
    void TearDown() override { viClose(rm_); }

    ViSession open(ViUInt32 timeoutMs = 2000) {
        ViSession vi = VI_NULL;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failed open the caller gets VI_NULL and its next call fails.
        EXPECT_EQ(viOpen(rm_, resourceFor(front_->port()).c_str(), VI_NULL, 0, &vi), VI_SUCCESS);
        EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, timeoutMs), VI_SUCCESS);
        return vi;
    }

    static ViStatus write(ViSession vi, const std::string& bytes) {
        ViUInt32 sent = 0;
        const ViStatus status = viWrite(vi, reinterpret_cast<ViConstBuf>(bytes.data()),
                                        static_cast<ViUInt32>(bytes.size()), &sent);
        // On success the count must equal the message size. On an error sent is compared with
        // itself, so any count passes and the caller judges the status alone.
        EXPECT_EQ(sent, status < VI_SUCCESS ? sent : bytes.size());
        return status;
    }

    struct Read {
        ViStatus status;
        std::string bytes;
    };
    // Static, so that the lambdas handed to std::async need to capture no more than the session.
    static Read read(ViSession vi, ViUInt32 count) {
        std::vector<char> buffer(count);
        ViUInt32 got = 0;
        const ViStatus status = viRead(vi, reinterpret_cast<ViPBuf>(buffer.data()), count, &got);
        // Cut to the count viRead reported, so unused room in the buffer never shows up in a
        // comparison.
        return {status, std::string(buffer.data(), got)};
    }

    // Declared before front_, which is built on it, so the front is destroyed first.
    ScriptedDevice device_;
    std::unique_ptr<qvsim::Vxi11Front> front_;
    ViSession rm_ = VI_NULL;
};

TEST_F(Vxi11Transport, QueryGoesOutAsOneMessageWithEndAndTheReplyEndsAtEnd) {
    device_.on("*IDN?\r", "DV Instruments,QV4204,SIM00001,1.02\r");
    const ViSession vi = open();
    ViUInt16 type = 0;
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type), VI_SUCCESS);
    EXPECT_EQ(type, VI_INTF_TCPIP);

    ASSERT_EQ(write(vi, "*IDN?\r"), VI_SUCCESS);
    // The one entry with its flag set shows that the whole query travelled in a single
    // device_write that carried END.
    EXPECT_EQ(device_.writes(), (std::vector<Write>{{"*IDN?\r", true}}));
    const Read reply = read(vi, 512);
    EXPECT_EQ(reply.status, VI_SUCCESS);
    EXPECT_EQ(reply.bytes, "DV Instruments,QV4204,SIM00001,1.02\r");
}

TEST_F(Vxi11Transport, WritesAreSplitAtMaxRecvSizeWithEndOnTheLastChunkOnly) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> chunks;
    };
    // The sizes sit on both sides of the limit. With 64 bytes per chunk, 65 splits into 64 and 1,
    // and 150 into 64, 64 and 22. The exact multiples 64 and 128 must put END on their last full
    // chunk, with no empty chunk after it.
    const std::array cases{
        Case{1, {1}},
        Case{kMaxRecv - 1, {kMaxRecv - 1}},
        Case{kMaxRecv, {kMaxRecv}},
        Case{kMaxRecv + 1, {kMaxRecv, 1}},
        Case{2 * kMaxRecv, {kMaxRecv, kMaxRecv}},
        Case{2 * kMaxRecv + 22, {kMaxRecv, kMaxRecv, 22}},
    };
    const ViSession vi = open();
    // The device's record of writes grows over the whole test, so each case looks only at the
    // entries after those already seen.
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string message = pattern(c.size);
        ASSERT_EQ(write(vi, message), VI_SUCCESS);
        const std::vector<Write> all = device_.writes();
        // Fatal, because the loop below indexes into the list on the strength of this size.
        ASSERT_EQ(all.size(), seen + c.chunks.size());
        std::size_t offset = 0;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            // The second member is the END flag, true for the last chunk of the message alone.
            const Write expected{message.substr(offset, c.chunks[i]), i + 1 == c.chunks.size()};
            EXPECT_EQ(all[seen + i], expected) << "chunk " << i;
            offset += c.chunks[i];
        }
        seen = all.size();
    }
}

TEST_F(Vxi11Transport, WithoutSendEndNoChunkCarriesEnd) {
    const ViSession vi = open();
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_FALSE), VI_SUCCESS);
    // 69 bytes make a chunk of 64 and one of 5. Neither may carry END, the last one included.
    const std::string message = pattern(kMaxRecv + 5);
    ASSERT_EQ(write(vi, message), VI_SUCCESS);
    EXPECT_EQ(device_.writes(), (std::vector<Write>{{message.substr(0, kMaxRecv), false},
                                                    {message.substr(kMaxRecv), false}}));
}

// The reply of exactly n chunks must end at the END of its last chunk, not wait for a
// short chunk that never comes; the others end within a chunk.
TEST_F(Vxi11Transport, RepliesOfAnyLengthEndAtTheirEndIndicator) {
    const ViSession vi = open();
    // 64, 128 and 192 are whole numbers of chunks. 10034 is 156 chunks and 50 bytes, the length of
    // a trace record.
    for (const std::size_t size : {std::size_t{1}, std::size_t{kMaxRecv - 1}, std::size_t{kMaxRecv},
                                   std::size_t{kMaxRecv + 1}, std::size_t{2 * kMaxRecv},
                                   std::size_t{3 * kMaxRecv}, std::size_t{10034}}) {
        SCOPED_TRACE(size);
        device_.queue(pattern(size));
        // The count exceeds the longest reply, so a read cannot end because its buffer is full.
        const Read reply = read(vi, 10300);
        EXPECT_EQ(reply.status, VI_SUCCESS);
        EXPECT_EQ(reply.bytes, pattern(size));
    }
}

TEST_F(Vxi11Transport, ReplyLongerThanTheCountLeavesTheRestForTheNextRead) {
    const ViSession vi = open();
    const std::string response = pattern(100);
    device_.queue(response);
    // 30 of the 100 bytes fill the buffer, which gives VI_SUCCESS_MAX_CNT and not an error. The
    // other 70 have to survive until the next read.
    const Read first = read(vi, 30);
    EXPECT_EQ(first.status, VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(first.bytes, response.substr(0, 30));
    const Read rest = read(vi, 512);
    EXPECT_EQ(rest.status, VI_SUCCESS);
    EXPECT_EQ(rest.bytes, response.substr(30));
}

TEST_F(Vxi11Transport, TerminationCharacterEndsTheReadWhenEnabled) {
    const ViSession vi = open();
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, '\n'), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    // Eight bytes with a single END at the very end. The first read stops at the LF after four of
    // them, before any END.
    device_.queue("1.5\n2.5\n");
    const Read first = read(vi, 512);
    EXPECT_EQ(first.status, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(first.bytes, "1.5\n");
    const Read second = read(vi, 512);
    // Here the LF and END fall on the same byte, and END decides the status: VI_SUCCESS, not
    // VI_SUCCESS_TERM_CHAR.
    EXPECT_EQ(second.status, VI_SUCCESS);
    EXPECT_EQ(second.bytes, "2.5\n");
}

TEST_F(Vxi11Transport, TimeoutAfterPartOfAReplyCountsTheBytesRead) {
    const ViSession vi = open(300);
    // The false withholds END, so after these 15 bytes the read goes on waiting until its 300 ms
    // are over. The timeout must not throw away what has already come.
    device_.queue("#510034ABCDEFGH", false);  // the rest of the block never comes
    const Read reply = read(vi, 10300);
    EXPECT_EQ(reply.status, VI_ERROR_TMO);
    EXPECT_EQ(reply.bytes, "#510034ABCDEFGH");
}

TEST_F(Vxi11Transport, ServerGoingAwayDuringAReadLosesTheConnection) {
    // The timeout is long, so a prompt failure can come only from the lost connection.
    const ViSession vi = open(20000);
    auto pending = std::async(std::launch::async, [vi] { return read(vi, 512); });
    // Without this wait the front could stop before the read had begun, and the test would cover a
    // different case.
    device_.awaitWaits(1);  // the device_read is waiting in the front
    front_->stop();
    const Read reply = pending.get();
    EXPECT_EQ(reply.status, VI_ERROR_CONN_LOST);
    EXPECT_EQ(reply.bytes, "");
    // The session does not connect again by itself: later writes keep failing the same way.
    // Closing it still succeeds, so the handle can be given back.
    EXPECT_EQ(write(vi, "*IDN?\r"), VI_ERROR_CONN_LOST);
    EXPECT_EQ(viClose(vi), VI_SUCCESS);
}

// A device_read that waits for an answer without limit ends when the session is closed
// on another thread, and the close does not wait for the device either.
TEST_F(Vxi11Transport, ClosingTheSessionEndsAReadThatWaitsWithoutLimit) {
    const ViSession vi = open(VI_TMO_INFINITE);
    auto pending = std::async(std::launch::async, [vi] { return read(vi, 512); });
    device_.awaitWaits(1);  // the device_read is waiting in the front
    // Taken before viClose, so the five seconds cover the close and the end of the read together.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(viClose(vi), VI_SUCCESS);
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const Read reply = pending.get();
    // VI_ERROR_ABORT tells a read ended by its own side's close from one that lost the connection.
    EXPECT_EQ(reply.status, VI_ERROR_ABORT);
    EXPECT_EQ(reply.bytes, "");
}

TEST_F(Vxi11Transport, ClearReachesTheDeviceAndDropsTheRestOfAReply) {
    const ViSession vi = open();
    device_.queue(pattern(100));
    // Leaves 70 bytes of the reply unread, for the clear to drop.
    ASSERT_EQ(read(vi, 30).status, VI_SUCCESS_MAX_CNT);
    ASSERT_EQ(viClear(vi), VI_SUCCESS);
    EXPECT_EQ(device_.clears(), 1);
    device_.on("*ESR?\r", "0\r");
    // A fresh query shows that the drop worked: had the 70 old bytes stayed, the next read would
    // return them ahead of "0\r".
    ASSERT_EQ(write(vi, "*ESR?\r"), VI_SUCCESS);
    const Read reply = read(vi, 512);
    EXPECT_EQ(reply.status, VI_SUCCESS);
    EXPECT_EQ(reply.bytes, "0\r");
}

TEST_F(Vxi11Transport, LinksShareOneInstrumentAndAWaitingReadBlocksNoOtherLink) {
    // The long timeout is for the read that waits on this link further down.
    const ViSession a = open(20000);
    const ViSession b = open();
    EXPECT_EQ(front_->linkCount(), 2u);

    // In turn: each query's answer comes back in the order the queries arrived.
    device_.on("CH1?\r", "1\r");
    device_.on("CH2?\r", "2\r");
    ASSERT_EQ(write(a, "CH1?\r"), VI_SUCCESS);
    ASSERT_EQ(write(b, "CH2?\r"), VI_SUCCESS);
    // Both links draw on one instrument, so the reads follow the order of the writes. Reading b
    // first would hand it the answer to CH1?.
    EXPECT_EQ(read(a, 512).bytes, "1\r");
    EXPECT_EQ(read(b, 512).bytes, "2\r");

    // A read waiting on one link: the other link's write still reaches the instrument,
    // and the answer it causes ends the waiting read.
    auto waiting = std::async(std::launch::async, [a] { return read(a, 512); });
    device_.awaitWaits(device_.waits() + 1);
    // The answer goes to the link that is reading, not to the one that asked: b sends the query
    // and a receives "1\r".
    ASSERT_EQ(write(b, "CH1?\r"), VI_SUCCESS);
    const Read reply = waiting.get();
    EXPECT_EQ(reply.status, VI_SUCCESS);
    EXPECT_EQ(reply.bytes, "1\r");

    EXPECT_EQ(viClose(a), VI_SUCCESS);
    EXPECT_EQ(viClose(b), VI_SUCCESS);
    EXPECT_EQ(front_->linkCount(), 0u);  // destroy_link on close
}

TEST_F(Vxi11Transport, OpenFailures) {
    struct Case {
        std::string resource;
        ViStatus status;
    };
    // The malformed names use the live port where they can, so they are refused for their form and
    // not because nobody listens there.
    const std::string port = std::to_string(front_->port());
    // Two kinds of failure are kept apart: VI_ERROR_RSRC_NFOUND for a well-formed name with
    // nothing behind it, VI_ERROR_INV_RSRC_NAME for text that cannot be parsed. Ports 0 and 65536
    // lie just outside the valid range of 1 to 65535.
    const std::array cases{
        Case{resourceFor(front_->port(), "inst7"), VI_ERROR_RSRC_NFOUND},  // no such device
        Case{"TCPIP::127.0.0.1:1::INSTR", VI_ERROR_RSRC_NFOUND},           // nobody listens
        // A socket resource naming a port twice is no resource name.
        Case{"TCPIP::127.0.0.1:" + port + "::5025::SOCKET", VI_ERROR_INV_RSRC_NAME},
        Case{"TCPIP::127.0.0.1:0::INSTR", VI_ERROR_INV_RSRC_NAME},
        Case{"TCPIP::127.0.0.1:65536::INSTR", VI_ERROR_INV_RSRC_NAME},
        Case{"TCPIP::127.0.0.1:12x::INSTR", VI_ERROR_INV_RSRC_NAME},
        Case{"TCPIP::127.0.0.1:" + port + "::", VI_ERROR_INV_RSRC_NAME},
        Case{"TCPIP::::INSTR", VI_ERROR_INV_RSRC_NAME},
        Case{"TCPIP::127.0.0.1:" + port + "::inst0::extra::INSTR", VI_ERROR_INV_RSRC_NAME},
        Case{"TCPIP::[::1::INSTR", VI_ERROR_INV_RSRC_NAME},
        Case{"TCPIP::[::1]:" + port + "::INSTR", VI_ERROR_RSRC_NFOUND},  // the front is IPv4
        Case{"TCPIPX::127.0.0.1:" + port + "::INSTR", VI_ERROR_INV_RSRC_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource);
        ViSession vi = VI_NULL;
        EXPECT_EQ(viOpen(rm_, c.resource.c_str(), VI_NULL, 0, &vi), c.status);
    }
    // The "inst7" case does reach the front, so this checks that a refused open leaves no link
    // behind.
    EXPECT_EQ(front_->linkCount(), 0u);
}

TEST_F(Vxi11Transport, ResourceFormsThatReachTheFront) {
    const std::string port = std::to_string(front_->port());
    // The forms vary one thing or another: board number given or left out, upper or lower case,
    // device name and class optional, and a host name in place of the address.
    for (const std::string& resource :
         {"TCPIP::127.0.0.1:" + port + "::INSTR", "TCPIP0::127.0.0.1:" + port + "::inst0::INSTR",
          "tcpip::127.0.0.1:" + port + "::INST0::instr", "TCPIP::localhost:" + port,
          "TCPIP::127.0.0.1:" + port + "::inst0"}) {
        SCOPED_TRACE(resource);
        ViSession vi = VI_NULL;
        ASSERT_EQ(viOpen(rm_, resource.c_str(), VI_NULL, 0, &vi), VI_SUCCESS);
        // Exactly one link in each round also proves that the close in the round before destroyed
        // its link.
        EXPECT_EQ(front_->linkCount(), 1u);
        EXPECT_EQ(viClose(vi), VI_SUCCESS);
    }
}

// Two programs on one LAN instrument: each has its own link, and locks between links are
// kept by the device (device_lock). Here the second program is a second spelling of the
// resource, which qvisa's own locks do not connect with the first.
TEST_F(Vxi11Transport, ExclusiveLockIsKeptByTheDeviceAgainstOtherLinks) {
    const std::string port = std::to_string(front_->port());
    const ViSession mine = open();
    ViSession other = VI_NULL;
    ASSERT_EQ(
        viOpen(rm_, ("TCPIP0::127.0.0.1:" + port + "::inst0::INSTR").c_str(), VI_NULL, 0, &other),
        VI_SUCCESS);
    ASSERT_EQ(viLock(mine, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(write(other, "*RST\r"), VI_ERROR_RSRC_LOCKED);
    // The lock request waits its 100 ms and then reports a timeout, whereas the write above
    // reports the lock itself.
    EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 100, VI_NULL, VI_NULL), VI_ERROR_TMO);
    ASSERT_EQ(write(mine, "*CLS\r"), VI_SUCCESS);
    // Only the owner's message is there, so the refused "*RST\r" did not reach the instrument.
    EXPECT_EQ(device_.written(), "*CLS\r");

    // The other link waits in the device until the lock is given back.
    auto waiting = std::async(std::launch::async, [other] {
        return viLock(other, VI_EXCLUSIVE_LOCK, 20000, VI_NULL, VI_NULL);
    });
    // Still waiting after 200 ms, which shows that the request is held back by the lock and was
    // not answered at once.
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    ASSERT_EQ(viUnlock(mine), VI_SUCCESS);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), VI_SUCCESS);
    // The roles are now swapped, and the session that gave up the lock is the one refused.
    EXPECT_EQ(write(mine, "*RST\r"), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(device_.written(), "*CLS\r");
    // Closing the link gives the lock back in the device.
    ASSERT_EQ(viClose(other), VI_SUCCESS);
    // No viUnlock came before the close, so this write succeeds only if the device released the
    // lock together with the link.
    EXPECT_EQ(write(mine, "*RST\r"), VI_SUCCESS);
    EXPECT_EQ(device_.written(), "*CLS\r*RST\r");
}

// A device that answers device_read as the test scripts it, also as no device should,
// and records what each device_read asked for.
class RogueDevice {
public:
    // The defaults describe an ordinary finished reply: no error, END set, no data. A test fills
    // in just what it wants to distort.
    struct Reply {
        Device_ErrorCode error = DEVICE_ERR_NONE;
        long reason = DEVICE_REASON_END;
        std::string data;
        bool oversized = false;  // data of requestSize + 1 bytes instead
    };
    // The arguments of one device_read as they came over the wire, so tests can check what the
    // client asked for and not only what it made of the answer.
    struct Asked {
        u_long requestSize;
        u_long ioTimeout;
        Device_Flags flags;
        char termChar;
    };
    // One lock or unlock request in order of arrival. device_unlock has no flags or timeout, so
    // both are recorded as 0, and the defaulted comparison lets a test match a whole entry.
    struct LockCall {
        bool lock;  // false: device_unlock
        Device_Flags flags;
        u_long lockTimeout;
        bool operator==(const LockCall&) const = default;
    };

    RogueDevice() {
        // Port 0 lets the system choose a free port. The `this` passed along is what dispatch
        // later gets back as the call's owner. The port is stored before the server starts to
        // answer.
        port_ = server_.listenTcp("127.0.0.1", 0, {{DEVICE_CORE, DEVICE_CORE_VERSION, &dispatch}},
                                  this);
        server_.start();
    }
    std::string resource() const { return resourceFor(port_); }
    // Replies are used up in the order they are queued, one for each device_read, so a test queues
    // them before it calls viRead.
    void reply(Reply r) {
        const std::lock_guard lock(mutex_);
        replies_.push_back(std::move(r));
    }
    // Returns a copy made under the mutex, so the test can look through it while the server goes
    // on recording.
    std::vector<Asked> asked() const {
        const std::lock_guard lock(mutex_);
        return asked_;
    }
    std::vector<LockCall> lockCalls() const {
        const std::lock_guard lock(mutex_);
        return lockCalls_;
    }
    // Announced to the client in the create_link answer. It is small next to the reads of 2500 and
    // 10300 bytes, which is how those tests show that it does not limit a read.
    static constexpr u_long kMaxRecvSize = 1024;

private:
    // Decodes the arguments of a call. If that fails, the decode error has already been sent as
    // the answer, so the caller must return without replying again. args has to be zeroed
    // beforehand, because XDR allocates memory for a pointer only when it finds it null.
    template <typename T>
    static bool take(SVCXPRT* xprt, xdrproc_t decode, T& args) {
        if (svc_getargs(xprt, decode, reinterpret_cast<caddr_t>(&args))) return true;
        svcerr_decode(xprt);
        return false;
    }
    // The generated XDR functions each take their own argument type, while the RPC library wants
    // one common pointer type.
    template <typename F>
    static xdrproc_t proc(F f) {
        return reinterpret_cast<xdrproc_t>(f);
    }

    // Static, because the RPC library calls a plain function. The object is found through the
    // owner of the current call.
    static void dispatch(svc_req* request, SVCXPRT* xprt) {
        auto& self = *static_cast<RogueDevice*>(qvrpc::currentCall().owner);
        switch (request->rq_proc) {
            case create_link: {
                Create_LinkParms parms{};
                if (!take(xprt, proc(xdr_Create_LinkParms), parms)) return;
                // No error, link number 1, no abort port, and the announced receive size. All
                // clients get the same link number, which is enough for a fixture with one
                // session.
                Create_LinkResp resp{DEVICE_ERR_NONE, 1, 0, kMaxRecvSize};
                svc_sendreply(xprt, proc(xdr_Create_LinkResp), reinterpret_cast<caddr_t>(&resp));
                // The device name in these arguments was allocated while decoding, so it is freed
                // here. The other calls carry plain numbers and have nothing to free.
                svc_freeargs(xprt, proc(xdr_Create_LinkParms), reinterpret_cast<caddr_t>(&parms));
                return;
            }
            case device_read: {
                Device_ReadParms parms{};
                if (!take(xprt, proc(xdr_Device_ReadParms), parms)) return;
                // Sent when no reply is queued: an I/O timeout without data, so an unexpected
                // extra read fails at once instead of hanging the test.
                Reply r{DEVICE_ERR_IO_TIMEOUT, 0, "", false};
                {
                    // The mutex covers the recording and the queue, and is released before the
                    // answer is sent.
                    const std::lock_guard lock(self.mutex_);
                    self.asked_.push_back(
                        {parms.requestSize, parms.io_timeout, parms.flags, parms.termChar});
                    if (!self.replies_.empty()) {
                        r = self.replies_.front();
                        self.replies_.pop_front();
                    }
                }
                // Filled in here because the size depends on the request: a read asking for 50
                // bytes gets 51.
                if (r.oversized) r.data.assign(parms.requestSize + 1, 'X');
                // The response points into r.data without copying, so r has to live until
                // svc_sendreply has returned.
                Device_ReadResp resp{
                    r.error, r.reason, {static_cast<u_int>(r.data.size()), r.data.data()}};
                svc_sendreply(xprt, proc(xdr_Device_ReadResp), reinterpret_cast<caddr_t>(&resp));
                return;
            }
            case device_lock: {
                Device_LockParms parms{};
                if (!take(xprt, proc(xdr_Device_LockParms), parms)) return;
                {
                    const std::lock_guard lock(self.mutex_);
                    // The lock is granted without keeping any state. This device records what was
                    // asked and leaves real contention to the tests against the front.
                    self.lockCalls_.push_back({true, parms.flags, parms.lock_timeout});
                }
                Device_Error resp{DEVICE_ERR_NONE};
                svc_sendreply(xprt, proc(xdr_Device_Error), reinterpret_cast<caddr_t>(&resp));
                return;
            }
            case device_unlock: {
                Device_Link link = 0;
                if (!take(xprt, proc(xdr_Device_Link), link)) return;
                {
                    const std::lock_guard lock(self.mutex_);
                    self.lockCalls_.push_back({false, 0, 0});
                }
                Device_Error resp{DEVICE_ERR_NONE};
                svc_sendreply(xprt, proc(xdr_Device_Error), reinterpret_cast<caddr_t>(&resp));
                return;
            }
            case destroy_link: {
                Device_Link link = 0;
                if (!take(xprt, proc(xdr_Device_Link), link)) return;
                Device_Error resp{DEVICE_ERR_NONE};
                svc_sendreply(xprt, proc(xdr_Device_Error), reinterpret_cast<caddr_t>(&resp));
                return;
            }
            default:
                // Everything outside the five procedures above, device_write among them, is
                // answered as unavailable, so tests on this device can read and lock but not
                // write.
                svcerr_noproc(xprt);
        }
    }

    // Mutable, so that the const accessors can lock it too.
    mutable std::mutex mutex_;
    std::deque<Reply> replies_;
    std::vector<Asked> asked_;
    std::vector<LockCall> lockCalls_;
    // Declared after the mutex and the lists that dispatch uses, so it is destroyed before them.
    qvrpc::Server server_;
    std::uint16_t port_ = 0;
};

class Vxi11RogueDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
        ASSERT_EQ(viOpen(rm_, device_.resource().c_str(), VI_NULL, 0, &vi_), VI_SUCCESS);
        // 3000 ms is the ceiling that later checks on the requested io_timeout compare against.
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 3000), VI_SUCCESS);
    }
    void TearDown() override { viClose(rm_); }

    RogueDevice device_;
    ViSession rm_ = VI_NULL;
    ViSession vi_ = VI_NULL;
};

TEST_F(Vxi11RogueDevice, ReplyLargerThanAskedIsRefusedBeforeAByteIsCopied) {
    device_.reply({DEVICE_ERR_NONE, DEVICE_REASON_END, "", true});
    // The dots make a stray write visible: they must all still be there after the refused reply.
    std::vector<char> buffer(50, '.');
    ViUInt32 got = 99;
    // The device answers the request for 50 bytes with 51. The read fails as a whole and does not
    // deliver the first 50.
    EXPECT_EQ(viRead(vi_, reinterpret_cast<ViPBuf>(buffer.data()), 50, &got), VI_ERROR_IO);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(50, '.'));
    ASSERT_EQ(device_.asked().size(), 1u);
    EXPECT_EQ(device_.asked()[0].requestSize, 50u);
}

TEST_F(Vxi11RogueDevice, DeviceErrorsReadAsVisaStatuses) {
    struct Case {
        Device_ErrorCode error;
        std::string data;
        ViStatus status;
        // The bytes viRead must report along with the status; in this table they accompany the
        // timeout only.
        std::string counted;
    };
    const std::array cases{
        Case{DEVICE_ERR_IO_TIMEOUT, "12345", VI_ERROR_TMO, "12345"},  // what came is counted
        Case{DEVICE_ERR_INVALID_LINK, "", VI_ERROR_CONN_LOST, ""},
        Case{DEVICE_ERR_LOCKED, "", VI_ERROR_RSRC_LOCKED, ""},
        Case{DEVICE_ERR_IO, "", VI_ERROR_IO, ""},
        Case{DEVICE_ERR_ABORT, "", VI_ERROR_ABORT, ""},
        Case{DEVICE_ERR_NOT_SUPPORTED, "", VI_ERROR_NSUP_OPER, ""},
        Case{DEVICE_ERR_PARAMETER, "", VI_ERROR_INV_PARAMETER, ""},
    };
    // One session serves the whole table, so an error reported for one read, even
    // VI_ERROR_CONN_LOST for an invalid link, must not colour the status of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        device_.reply({c.error, 0, c.data, false});
        std::vector<char> buffer(100);
        ViUInt32 got = 0;
        EXPECT_EQ(viRead(vi_, reinterpret_cast<ViPBuf>(buffer.data()), 100, &got), c.status);
        EXPECT_EQ(std::string(buffer.data(), got), c.counted);
    }
}

// Each device_read asks for all the room the read still has: maxRecvSize limits what one
// device_write may carry, not what a device_read may return. A reply that comes in
// parts without END is followed by another request, not taken as the end.
TEST_F(Vxi11RogueDevice, ReadsAskForAllTheRoomLeft) {
    // Two full parts and "tail" make 2052 bytes, less than the 2500 asked for, so it is END that
    // finishes the read and not a full buffer.
    const std::string part(RogueDevice::kMaxRecvSize, 'c');
    device_.reply({DEVICE_ERR_NONE, 0, part, false});
    device_.reply({DEVICE_ERR_NONE, 0, part, false});
    device_.reply({DEVICE_ERR_NONE, DEVICE_REASON_END, "tail", false});
    std::vector<char> buffer(2500);
    ViUInt32 got = 0;
    EXPECT_EQ(viRead(vi_, reinterpret_cast<ViPBuf>(buffer.data()), 2500, &got), VI_SUCCESS);
    EXPECT_EQ(std::string(buffer.data(), got), part + part + "tail");
    const std::vector<RogueDevice::Asked> asked = device_.asked();
    ASSERT_EQ(asked.size(), 3u);
    // The room shrinks by what has arrived: 2500, then 1476, then 452.
    EXPECT_EQ(asked[0].requestSize, 2500u);
    EXPECT_EQ(asked[1].requestSize, 2500u - RogueDevice::kMaxRecvSize);
    EXPECT_EQ(asked[2].requestSize, 2500u - 2 * RogueDevice::kMaxRecvSize);
    for (const auto& a : asked) {
        EXPECT_LE(a.ioTimeout, 3000u);  // what is left of the call's one timeout
        EXPECT_GT(a.ioTimeout, 0u);
        EXPECT_EQ(a.flags, 0);  // no termination character unless the session enables it
    }
}

// A trace of 10046 bytes takes one device_read.
TEST_F(Vxi11RogueDevice, ABlockComesInOneDeviceRead) {
    // "#5" says that five digits follow, and they give the length 10034. With the 7 bytes of
    // header and 5 of trailer the block has 10046 bytes, nearly ten times the announced receive
    // size.
    const std::string block = "#510034" + std::string(10034, 'w') + "\n\r\n\r\n";
    device_.reply({DEVICE_ERR_NONE, DEVICE_REASON_END, block, false});
    std::vector<char> buffer(10300);
    ViUInt32 got = 0;
    EXPECT_EQ(viRead(vi_, reinterpret_cast<ViPBuf>(buffer.data()), 10300, &got), VI_SUCCESS);
    EXPECT_EQ(std::string(buffer.data(), got), block);
    ASSERT_EQ(device_.asked().size(), 1u);
    EXPECT_EQ(device_.asked()[0].requestSize, 10300u);
}

// A deadline that is used up still gives the device 10 ms, never an io_timeout of 0,
// so that what the device already has comes back.
TEST_F(Vxi11RogueDevice, TheDeviceIsNeverGivenLessThanTenMilliseconds) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, VI_TMO_IMMEDIATE), VI_SUCCESS);
    device_.reply({DEVICE_ERR_NONE, DEVICE_REASON_END, "0\r", false});
    std::vector<char> buffer(50);
    ViUInt32 got = 0;
    EXPECT_EQ(viRead(vi_, reinterpret_cast<ViPBuf>(buffer.data()), 50, &got), VI_SUCCESS);
    EXPECT_EQ(std::string(buffer.data(), got), "0\r");
    ASSERT_EQ(device_.asked().size(), 1u);
    EXPECT_EQ(device_.asked()[0].ioTimeout, 10u);
}

TEST_F(Vxi11RogueDevice, EnabledTerminationCharacterIsPassedToTheDevice) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, '\n'), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    // The reason is the termination character without END, and viRead has to pass that on as
    // VI_SUCCESS_TERM_CHAR and stop asking.
    device_.reply({DEVICE_ERR_NONE, DEVICE_REASON_CHR, "42\n", false});
    std::vector<char> buffer(100);
    ViUInt32 got = 0;
    EXPECT_EQ(viRead(vi_, reinterpret_cast<ViPBuf>(buffer.data()), 100, &got),
              VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(std::string(buffer.data(), got), "42\n");
    ASSERT_EQ(device_.asked().size(), 1u);
    // The device does the matching, so both the flag and the character have to reach it.
    EXPECT_EQ(device_.asked()[0].flags, DEVICE_FLAG_TERMCHRSET);
    EXPECT_EQ(device_.asked()[0].termChar, '\n');
}

// The first exclusive lock of a session takes the device's lock, waiting in the device
// for as long as viLock may; nesting and shared locks stay in qvisa.
TEST_F(Vxi11RogueDevice, ExclusiveLocksMapToDeviceLockWithTheLockTimeout) {
    using Call = RogueDevice::LockCall;
    ASSERT_EQ(viLock(vi_, VI_EXCLUSIVE_LOCK, 1500, VI_NULL, VI_NULL), VI_SUCCESS);
    // A nested lock raises a count inside the session. Only the unlock that brings it back to
    // zero, the second one below, reaches the device.
    ASSERT_EQ(viLock(vi_, VI_EXCLUSIVE_LOCK, 1500, VI_NULL, VI_NULL), VI_SUCCESS_NESTED_EXCLUSIVE);
    ASSERT_EQ(viUnlock(vi_), VI_SUCCESS_NESTED_EXCLUSIVE);
    ASSERT_EQ(viUnlock(vi_), VI_SUCCESS);
    ViChar key[256];
    // Without a requested key the library makes one up and stores it in key.
    ASSERT_EQ(viLock(vi_, VI_SHARED_LOCK, 1500, VI_NULL, key), VI_SUCCESS);
    ASSERT_EQ(viUnlock(vi_), VI_SUCCESS);
    ASSERT_EQ(viLock(vi_, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL), VI_SUCCESS);
    ASSERT_EQ(viUnlock(vi_), VI_SUCCESS);

    const std::vector<Call> calls = device_.lockCalls();
    // Two pairs of lock and unlock: one for the nested exclusive lock, one for the immediate lock.
    // The shared lock between them left no trace.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(calls[0].lock);
    EXPECT_EQ(calls[0].flags, DEVICE_FLAG_WAITLOCK);
    EXPECT_LE(calls[0].lockTimeout, 1500u);
    // The device is given what remains of the 1500 ms, so the exact value varies. The lower bound
    // leaves half a second for a slow machine.
    EXPECT_GT(calls[0].lockTimeout, 1000u);
    EXPECT_EQ(calls[1], (Call{false, 0, 0}));
    EXPECT_EQ(calls[2], (Call{true, 0, 0}));  // VI_TMO_IMMEDIATE: do not wait
    EXPECT_EQ(calls[3], (Call{false, 0, 0}));
}

// The simulated instrument behind the front: a block comes back whole in one read of up
// to 10300 bytes, as the driver reads blocks on a non-serial session, though it takes
// several device_reads of maxRecvSize.
TEST(Vxi11Instrument, BlockComesBackWholeInOneRead) {
    // Each object is built on the one before it, and they are destroyed in the opposite order, the
    // front first.
    qvsim::Instrument instrument(qvsim::defaultOptions());
    qvsim::InstrumentDevice device(instrument);
    const qvsim::Vxi11Front front(device, {});
    ViSession rm = VI_NULL;
    ViSession vi = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, front.resource().c_str(), VI_NULL, 0, &vi), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 10000), VI_SUCCESS);

    ViUInt32 count = 0;
    ASSERT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>("*IDN?\r"), 6, &count), VI_SUCCESS);
    std::vector<char> buffer(10300);
    // The buffer has room for the block read later; this call is limited to 512 bytes by its
    // count.
    ASSERT_EQ(viRead(vi, reinterpret_cast<ViPBuf>(buffer.data()), 512, &count), VI_SUCCESS);
    // count was the length written a moment ago and now holds the length read, so it has to be
    // used before the next call replaces it.
    EXPECT_EQ(std::string(buffer.data(), count), "DV Instruments,QV4204,SIM00001,1.02\r");

    const std::string query = "TRAC? INT1\r";
    ASSERT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>(query.data()),
                      static_cast<ViUInt32>(query.size()), &count),
              VI_SUCCESS);
    ASSERT_EQ(viRead(vi, reinterpret_cast<ViPBuf>(buffer.data()), 10300, &count), VI_SUCCESS);
    // "#510034", the 10034 bytes of the record and the 5 bytes of trailer.
    EXPECT_EQ(count, 10046u);
    EXPECT_EQ(std::string(buffer.data(), 7), "#510034");
    // Closes vi as well, while the front is still there to answer.
    viClose(rm);
}

}  // namespace

#else

// Compiled in place of the tests above when the simulator's header is not found, so their absence
// is reported as a skip.
TEST(Vxi11Transport, NeedsTheSimulatorsLanFront) {
    GTEST_SKIP() << "built without the simulator";
}

#endif
