// An ONC RPC server on sockets of its own choosing: it listens where it is told and
// serves every TCP connection on a thread of its own, so that a call that waits (a
// device_read for a slow answer) holds up no other connection.
#ifndef QVRPC_RPC_SERVER_H
#define QVRPC_RPC_SERVER_H

#include <rpc/rpc.h>

#include <atomic>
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
};
// The context of the call being served on this thread.
const CallContext& currentCall();

class Server {
public:
    // Told when a TCP connection has ended (on its thread, after its last call).
    using Closed = void (*)(void* owner, std::uint64_t connection);

    Server();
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
    // Starts serving (after the listen calls).
    void start();
    // Stops listening, drops every connection at once (calls in progress get no reply)
    // and waits for every serving thread. Idempotent.
    void stop();
    bool stopping() const { return stopping_.load(); }

private:
    struct Listener {
        int fd = -1;
        bool udp = false;
        std::vector<Program> programs;
        void* owner = nullptr;
        Closed closed = nullptr;
    };
    struct Connection {
        int fd = -1;
        bool open = true;  // guarded by mutex_; the fd is closed only after this is false
        std::atomic<bool> done{false};
        std::thread thread;
    };

    void acceptLoop();
    void serveConnection(Connection& connection, const Listener& listener, std::uint64_t id);
    void serveDatagrams(const Listener& listener);
    void reapFinished();
    void closeListeners();

    std::atomic<bool> stopping_{false};
    int wake_ = -1;  // an eventfd that turns readable once, at stop()
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::mutex mutex_;
    std::list<Connection> connections_;
    std::vector<std::thread> threads_;  // the acceptor and the UDP servers
    std::uint64_t nextConnection_ = 1;
    bool started_ = false;
};

}  // namespace qvrpc

#endif  // QVRPC_RPC_SERVER_H
