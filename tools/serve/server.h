// The panel's web server (Boost.Beast on Asio, one thread): the page and its assets,
// the requests of api.h, and the WebSocket on which every viewer gets the panel's frames.
// A viewer that cannot keep up gets the newest frame when its last write ends, never a
// queue. Safe by default: on a loopback address the Host must name it (no page of
// another site can reach the panel through a name of its own); on any other address
// every request needs the token; requests that change something and the WebSocket are
// refused when their Origin is another site.
#ifndef QV4200_TOOL_SERVE_SERVER_H
#define QV4200_TOOL_SERVE_SERVER_H

#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

#include "panel.h"

namespace qv4200::serve {

struct ServerOptions {
    boost::asio::ip::address address;
    unsigned short port = 0;
    std::string token;  // required when the address is not a loopback one
    bool allowScpi = false;
};

// "127.0.0.1:4200", "[::1]:4200", "0.0.0.0:8080", ":4200"; a usage error otherwise.
void parseListen(const std::string& text, ServerOptions& options);

class Server {
public:
    Server(boost::asio::io_context& io, const ServerOptions& options, Panel& panel);
    ~Server();

    // Listens; the port is known after this (an asked port 0 becomes a free one).
    void start();
    unsigned short port() const;
    bool needsToken() const;
    // The address to open, with the token when one is needed.
    std::string url() const;

    // From any thread: hands `frame` to every viewer.
    void publish(Frame frame);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace qv4200::serve

#endif
