// The portmapper a LAN front answers as itself (program 100000 version 2, over TCP and
// UDP), for clients that ask port 111 where an instrument listens on a host without an
// rpcbind of its own, or where the simulator must leave the host's rpcbind alone. It
// knows one program, and tells where that listens: GETPORT gives its port (0 for any
// other program, version or protocol), DUMP lists it, and NULL answers.
#ifndef QVSIM_PORTMAPPER_H
#define QVSIM_PORTMAPPER_H

#include <cstdint>
#include <string>

namespace qvrpc {
class Server;
}

namespace qvsim {

class Portmapper {
public:
    // Answers for `program` `version` over TCP at `programPort`, on address:port (TCP
    // and UDP alike; port 0: any free one) of `server`, which serves it once started.
    // Throws std::system_error when a port cannot be bound. The server must stop before
    // this goes.
    Portmapper(qvrpc::Server& server, const std::string& address, std::uint16_t port,
               std::uint32_t program, std::uint32_t version, std::uint16_t programPort);
    Portmapper(const Portmapper&) = delete;
    Portmapper& operator=(const Portmapper&) = delete;

    std::uint16_t port() const { return port_; }

    struct Known {
        std::uint32_t program, version;
        std::uint16_t port;
    };

private:
    Known known_;
    std::uint16_t port_ = 0;
};

}  // namespace qvsim

#endif  // QVSIM_PORTMAPPER_H
