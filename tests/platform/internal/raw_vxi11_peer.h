// A VXI-11 server written out by hand for tests of how long qvisa waits: it makes a
// link, takes writes, and answers device_read in a way the test chooses, including
// ways no real device should (never, or a byte at a time), or from a table of answers,
// as slowly as the test says. One connection, one thread.
#ifndef QVISA_TESTS_RAW_VXI11_PEER_H
#define QVISA_TESTS_RAW_VXI11_PEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vxi11_rpc.h"

namespace qvtest {

class RawVxi11Peer {
public:
    enum class ReadAnswer {
        Never,                // the call is taken and never answered
        ByteByByte,           // a reply begins, and goes on one byte every 10 ms, never ending
        UnknownAcceptStatus,  // an accepted reply whose accept status is 7, no results
        Scripted,             // answers the commands of a table (see the second constructor)
    };

    // An instrument that answers each command (a whole message, its "\r" included)
    // found in `answers` with its reply, and every call `delay` late (setDelay): a slow
    // LAN peer. Its status byte says whether a reply waits (MAV); device_clear drops
    // the replies waiting.
    explicit RawVxi11Peer(std::map<std::string, std::string> answers)
        : RawVxi11Peer(ReadAnswer::Scripted) {
        const std::lock_guard lock(mutex_);
        answers_ = std::move(answers);
    }
    void setDelay(std::chrono::milliseconds delay) {
        const std::lock_guard lock(mutex_);
        delay_ = delay;
    }
    std::string written() const {
        const std::lock_guard lock(mutex_);
        return written_;
    }
    void clearWritten() {
        const std::lock_guard lock(mutex_);
        written_.clear();
    }
    // The next `count` device_writes are answered at once with the device's I/O timeout,
    // nothing taken: a device that gives up within its share of the time.
    void refuseWrites(int count) {
        const std::lock_guard lock(mutex_);
        writesToRefuse_ = count;
    }
    int writesAsked() const { return writesAsked_; }
    // A reply that waits for the next device_read, as if a command had asked for it.
    void queueReply(std::string reply) {
        const std::lock_guard lock(mutex_);
        replies_.push_back(std::move(reply));
    }

    explicit RawVxi11Peer(ReadAnswer answer) : answer_(answer) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in the zeroed address is 0, so bind takes a free one and getsockname tells
        // which. On failure no thread starts and port_ stays 0.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot listen";
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawVxi11Peer() {
        stop_ = true;
        // Not joinable when the constructor gave up early. Otherwise the listener must stay open
        // until the join, because serve() may still be polling it.
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    RawVxi11Peer(const RawVxi11Peer&) = delete;
    RawVxi11Peer& operator=(const RawVxi11Peer&) = delete;

    std::string resource() const { return "TCPIP::127.0.0.1:" + std::to_string(port_) + "::INSTR"; }
    int readsAsked() const { return readsAsked_; }
    // The io_timeout of the last device_read (ms).
    std::uint32_t lastReadTimeout() const { return lastReadTimeout_; }

private:
    // Waits for `fd` to be readable, giving up when the peer stops.
    bool readable(int fd) const {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            // The short poll lets stop_ be noticed on a silent line. A closed or failed connection
            // also counts as readable, and the recv that follows reports it.
            if (::poll(&p, 1, 10) > 0) return true;
        }
        return false;
    }
    bool readAll(int fd, char* into, std::size_t count) const {
        std::size_t got = 0;
        while (got < count) {
            if (!readable(fd)) return false;
            const ssize_t n = ::recv(fd, into + got, count - got, 0);
            // TCP may hand over a record in pieces, hence the loop; 0 here means the client has
            // closed.
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    static std::uint32_t word(const std::vector<char>& record, std::size_t index) {
        std::uint32_t w = 0;
        // Words are four bytes counted from after the record mark, so index 5 copies bytes 20 to
        // 23.
        std::memcpy(&w, record.data() + 4 * index, 4);
        return ntohl(w);
    }
    static void reply(int fd, std::uint32_t xid, xdrproc_t encode, void* results) {
        char noAuth = 0;
        rpc_msg message{};
        message.rm_xid = xid;
        message.rm_direction = REPLY;
        message.rm_reply.rp_stat = MSG_ACCEPTED;
        message.acpted_rply.ar_verf = {AUTH_NONE, &noAuth, 0};
        message.acpted_rply.ar_stat = SUCCESS;
        message.acpted_rply.ar_results.where = static_cast<caddr_t>(results);
        message.acpted_rply.ar_results.proc = encode;
        std::vector<char> out(4096);
        XDR x;
        xdrmem_create(&x, out.data() + 4, static_cast<u_int>(out.size() - 4), XDR_ENCODE);
        xdr_replymsg(&x, &message);
        // The top bit marks the last fragment and the rest is the length without the mark itself.
        // A Device_Error reply is 24 bytes of header and 4 of result, so the mark is 0x8000001C
        // and 32 bytes go out.
        const std::uint32_t mark = htonl(0x80000000u | xdr_getpos(&x));
        std::memcpy(out.data(), &mark, 4);
        ::send(fd, out.data(), 4 + xdr_getpos(&x), MSG_NOSIGNAL);
        xdr_destroy(&x);
    }

    void serve() {
        int fd = -1;
        while (!stop_ && fd < 0) {
            if (readable(listener_)) fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        bool trickling = false;
        while (!stop_ && fd >= 0) {
            if (trickling) {
                // One more byte of a reply that never ends.
                ::send(fd, "x", 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            char mark[4];
            if (!readAll(fd, mark, 4)) break;
            std::uint32_t length = 0;
            std::memcpy(&length, mark, 4);
            std::vector<char> record(ntohl(length) & 0x7FFFFFFFu);
            if (!readAll(fd, record.data(), record.size())) break;
            const std::uint32_t xid = word(record, 0);
            if (answer_ == ReadAnswer::Scripted && word(record, 5) != create_link) {
                answerScripted(fd, xid, word(record, 5), record);
                continue;
            }
            switch (word(record, 5)) {
                case create_link: {
                    Create_LinkResp resp{DEVICE_ERR_NONE, 1, 0, 1024};
                    reply(fd, xid, reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp), &resp);
                    break;
                }
                case device_read:
                    // After the call header with empty AUTH_NONE credentials and
                    // verifier: the link, the request size, the io_timeout.
                    if (record.size() >= 13 * 4) lastReadTimeout_ = word(record, 12);
                    ++readsAsked_;
                    if (answer_ == ReadAnswer::ByteByByte) {
                        const std::uint32_t announced = htonl(0x80000000u | 100000u);
                        ::send(fd, &announced, 4, MSG_NOSIGNAL);
                        trickling = true;
                    } else if (answer_ == ReadAnswer::UnknownAcceptStatus) {
                        // xid, REPLY, MSG_ACCEPTED, an empty AUTH_NONE verifier, 7.
                        const std::uint32_t words[] = {
                            htonl(0x80000000u | 24u), htonl(xid), htonl(1), 0, 0, 0, htonl(7)};
                        ::send(fd, words, sizeof words, MSG_NOSIGNAL);
                    }
                    break;
                default: {
                    Device_Error resp{DEVICE_ERR_NONE};
                    reply(fd, xid, reinterpret_cast<xdrproc_t>(xdr_Device_Error), &resp);
                }
            }
        }
        if (fd >= 0) ::close(fd);
    }

    // One call of the scripted instrument, answered after its delay.
    void answerScripted(int fd, std::uint32_t xid, std::uint32_t procedure,
                        const std::vector<char>& record) {
        std::chrono::milliseconds delay;
        {
            const std::lock_guard lock(mutex_);
            delay = delay_;
        }
        const auto until = std::chrono::steady_clock::now() + delay;
        while (!stop_ && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::lock_guard lock(mutex_);
        switch (procedure) {
            case device_write: {
                ++writesAsked_;
                if (writesToRefuse_ > 0) {
                    --writesToRefuse_;
                    Device_WriteResp refused{DEVICE_ERR_IO_TIMEOUT, 0};
                    reply(fd, xid, reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp), &refused);
                    break;
                }
                // After the call header: the link, io_timeout, lock_timeout, flags, the
                // data's length and the data.
                constexpr std::size_t dataAt = 15 * 4;
                const std::uint32_t length = record.size() >= dataAt ? word(record, 14) : 0;
                if (record.size() < dataAt + length) return;
                command_.append(record.data() + dataAt, length);
                written_.append(record.data() + dataAt, length);
                if ((word(record, 13) & 8) != 0) {  // END: the message is whole
                    std::string command = command_;
                    command_.clear();
                    while (!command.empty() && command.front() == '\r') command.erase(0, 1);
                    const auto answer = answers_.find(command);
                    if (answer != answers_.end()) replies_.push_back(answer->second);
                }
                Device_WriteResp resp{DEVICE_ERR_NONE, length};
                reply(fd, xid, reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp), &resp);
                break;
            }
            case device_read: {
                ++readsAsked_;
                Device_ReadResp resp{};
                std::string data;
                if (replies_.empty()) {
                    resp.error = DEVICE_ERR_IO_TIMEOUT;
                } else {
                    data = replies_.front();
                    replies_.pop_front();
                    resp.reason = 4;  // END
                }
                resp.data.data_len = static_cast<u_int>(data.size());
                resp.data.data_val = data.data();
                reply(fd, xid, reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), &resp);
                break;
            }
            case device_readstb: {
                Device_ReadStbResp resp{DEVICE_ERR_NONE,
                                        static_cast<u_char>(replies_.empty() ? 0 : 0x10)};
                reply(fd, xid, reinterpret_cast<xdrproc_t>(xdr_Device_ReadStbResp), &resp);
                break;
            }
            case device_clear:
                replies_.clear();
                command_.clear();
                [[fallthrough]];
            default: {
                Device_Error resp{DEVICE_ERR_NONE};
                reply(fd, xid, reinterpret_cast<xdrproc_t>(xdr_Device_Error), &resp);
            }
        }
    }

    ReadAnswer answer_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> answers_;
    std::chrono::milliseconds delay_{0};
    std::string command_;
    std::string written_;
    std::deque<std::string> replies_;
    int writesToRefuse_ = 0;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> readsAsked_{0};
    std::atomic<int> writesAsked_{0};
    std::atomic<std::uint32_t> lastReadTimeout_{0};
    std::thread thread_;
};

}  // namespace qvtest

#endif  // QVISA_TESTS_RAW_VXI11_PEER_H
