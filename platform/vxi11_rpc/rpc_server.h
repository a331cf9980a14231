// An ONC RPC server on sockets of its own choosing: it listens where it is told (IPv4 or
// IPv6) and serves every TCP connection on a thread of its own, so that a call that
// waits (a device_read for a slow answer) holds up no other connection. It can also
// hand plain byte-stream connections to a handler, with the same connection handling.
//
// Bounded under abuse: at most `maxConnections` connections are served at once (one
// more is accepted and closed at once), a connection that makes no call for
// `idleTimeout` is closed, one that stays in the middle of a call without progress
// (part of the call sent, or its reply not taken) for `stallTimeout` is closed, and
// when the process runs out of descriptors the acceptor turns the waiting client away
// and backs off instead of spinning. A procedure that waits on the client's behalf
// marks the wait (Waiting), and may ask whether its caller is still there
// (callerGone), so that a client that leaves during a long wait is noticed at once.
#ifndef QVRPC_RPC_SERVER_H
#define QVRPC_RPC_SERVER_H

#include <rpc/rpc.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace qvrpc {

// The dispatcher rpcgen makes for a program version (or one written by hand).
using Dispatch = void (*)(svc_req*, SVCXPRT*);

struct Program {
    rpcprog_t number;
    rpcvers_t version;
    Dispatch dispatch;
};

// What a dispatcher learns about the call it serves, on the serving thread.
struct CallContext {
    void* owner = nullptr;         // given to listen()
    std::uint64_t connection = 0;  // distinct for every connection (0 for UDP)
    int fd = -1;                   // the connection (-1 for UDP)
};
// The context of the call being served on this thread.
const CallContext& currentCall();

// Whether the client of the call being served has gone (closed its connection, or at
// least its sending side, or the connection failed). False for UDP.
bool callerGone();

// While one lives, the call being served on this thread waits on its client's behalf
// (for a response, for a lock): the time does not count as a stall.
class Waiting {
public:
    Waiting();
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
};

// One byte-stream connection as its handler gets it.
struct Stream {
    int fd = -1;    // the connection; the server closes it after the handler
    int wake = -1;  // turns readable when the server stops
    std::uint64_t connection = 0;
    std::chrono::milliseconds idleTimeout{0};   // 0: none
    std::chrono::milliseconds stallTimeout{0};  // 0: none
};

struct ConnectionLimits {
    std::size_t maxConnections = 64;
    std::chrono::milliseconds idleTimeout{std::chrono::minutes(10)};  // 0: never
    std::chrono::milliseconds stallTimeout{std::chrono::seconds(60)};  // 0: never
};

class Server {
public:
    // Told when a TCP connection has ended (on its thread, after its last call).
    using Closed = void (*)(void* owner, std::uint64_t connection);
    // Serves one byte-stream connection until it ends or the server stops.
    using StreamHandler = void (*)(void* owner, const Stream& stream);

    explicit Server(ConnectionLimits limits = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on address:port (port 0: any free one) and serves `programs` to whoever
    // connects. Returns the port bound. Throws std::system_error when it cannot.
    std::uint16_t listenTcp(const std::string& address, std::uint16_t port,
                            std::vector<Program> programs, void* owner, Closed closed = nullptr);
    // The same on a UDP socket (one datagram is one call).
    std::uint16_t listenUdp(const std::string& address, std::uint16_t port,
                            std::vector<Program> programs, void* owner);
    // Listens for byte-stream connections, each handed to `handler` on its own thread.
    std::uint16_t listenStream(const std::string& address, std::uint16_t port,
                               StreamHandler handler, void* owner);
    // Starts serving (after the listen calls).
    void start();
    // Stops listening, drops every connection at once (calls in progress get no reply)
    // and waits for every serving thread. Idempotent.
    void stop();
    bool stopping() const { return stopping_.load(); }
    std::size_t connectionCount();

private:
    struct Listener {
        int fd = -1;
        bool udp = false;
        std::vector<Program> programs;
        void* owner = nullptr;
        Closed closed = nullptr;
        StreamHandler stream = nullptr;  // a byte-stream listener, not RPC
    };
    struct Connection {
        int fd = -1;
        bool open = true;  // guarded by mutex_; the fd is closed only after this is false
        std::atomic<bool> done{false};
        // Since when (steady clock, nanoseconds) the connection has been in the middle
        // of a call, neither waiting between calls nor for the client; 0: it is not.
        std::atomic<std::int64_t> busySince{0};
        std::thread thread;
    };

    void acceptLoop();
    void acceptOne(const Listener& listener);
    void backOff();
    void serveConnection(Connection& connection, const Listener& listener, std::uint64_t id);
    void serveDatagrams(const Listener& listener);
    void reapFinished();
    void closeStalled();
    void closeListeners();

    ConnectionLimits limits_;
    std::atomic<bool> stopping_{false};
    int wake_ = -1;   // an eventfd that turns readable once, at stop()
    int spare_ = -1;  // a descriptor held back, given up to turn a client away at EMFILE
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::mutex mutex_;
    std::list<Connection> connections_;
    std::vector<std::thread> threads_;  // the acceptor and the UDP servers
    std::uint64_t nextConnection_ = 1;
    bool started_ = false;
};

}  // namespace qvrpc

#endif  // QVRPC_RPC_SERVER_H
