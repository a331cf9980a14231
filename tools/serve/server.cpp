#include "server.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <set>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "api.h"
#include "errors.h"
#include "web_assets.h"

namespace qv4200::serve {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::size_t bodyLimit = 16 * 1024;  // the largest request body taken
constexpr std::size_t headerLimit = 8 * 1024;
constexpr std::size_t viewerMessageLimit = 1024;  // what a viewer may send on the WebSocket
constexpr auto readTimeout = std::chrono::seconds(60);
// What the kernel may hold for one viewer: a few frames, so that one that lags sees the
// newest frame soon after it reads again, not seconds of old ones.
constexpr int viewerSendBuffer = 128 * 1024;

std::string randomToken() {
    std::random_device random;
    std::string token;
    constexpr const char* hex = "0123456789abcdef";
    for (int i = 0; i < 48; ++i) token.push_back(hex[random() % 16]);
    return token;
}

// Compares without stopping at the first difference.
bool sameToken(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::optional<std::string> cookieValue(std::string_view cookies, std::string_view name) {
    while (!cookies.empty()) {
        const std::size_t end = std::min(cookies.find(';'), cookies.size());
        std::string_view pair = cookies.substr(0, end);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name)
            return std::string(pair.substr(eq + 1));
        cookies.remove_prefix(std::min(end + 1, cookies.size()));
    }
    return std::nullopt;
}

std::string hostName(const net::ip::address& a) {
    return a.is_v6() ? "[" + a.to_string() + "]" : a.to_string();
}

}  // namespace

class ViewerSession;

struct Server::State : std::enable_shared_from_this<Server::State> {
    State(net::io_context& io, const ServerOptions& o, Panel& p)
        : io(io), options(o), panel(p), acceptor(io) {}

    net::io_context& io;
    ServerOptions options;
    Panel& panel;
    tcp::acceptor acceptor;
    std::set<std::shared_ptr<ViewerSession>> viewers;  // on the server's thread only
    Frame latest;

    bool needsToken() const { return !options.address.is_loopback(); }
    void accept();
    void join(const std::shared_ptr<ViewerSession>& viewer);
    void leave(const std::shared_ptr<ViewerSession>& viewer);
    void publish(const Frame& frame);

    // Why a request may not go on, or nothing. `changes`: it changes something, or it is
    // the WebSocket.
    std::optional<std::pair<http::status, std::string>> refusal(
        const http::request<http::string_body>& request, bool changes) const;
};

// One viewer's WebSocket: frames are written one at a time; while one is on its way
// only the newest that arrives is kept.
class ViewerSession : public std::enable_shared_from_this<ViewerSession> {
public:
    ViewerSession(tcp::socket socket, std::shared_ptr<Server::State> server)
        : ws_(std::move(socket)), server_(std::move(server)) {}

    void run(const http::request<http::string_body>& request) {
        ws_.read_message_max(viewerMessageLimit);
        ws_.auto_fragment(false);  // a frame goes out as one message
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().set_option(
            net::socket_base::send_buffer_size(viewerSendBuffer), ec);
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return;
            self->server_->join(self);
            self->read();
        });
    }

    void send(Frame frame) {
        if (writing_) {
            pending_ = std::move(frame);
            return;
        }
        write(std::move(frame));
    }

private:
    void write(Frame frame) {
        writing_ = true;
        current_ = std::move(frame);
        ws_.binary(true);
        ws_.async_write(net::buffer(*current_),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            self->writing_ = false;
                            self->current_.reset();
                            if (ec) {
                                self->server_->leave(self);
                                return;
                            }
                            if (self->pending_) self->write(std::exchange(self->pending_, nullptr));
                        });
    }

    // The panel takes nothing from its viewers on the WebSocket: whatever one sends is
    // answered with an error in place of the next frame, and changes nothing.
    void read() {
        ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->server_->leave(self);
                return;
            }
            self->in_.consume(self->in_.size());
            self->pending_ = std::make_shared<const std::string>(
                "QVE1{\"error\":\"the panel takes no messages on its WebSocket; use its "
                "requests\"}");
            if (!self->writing_) self->write(std::exchange(self->pending_, nullptr));
            self->read();
        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    std::shared_ptr<Server::State> server_;
    beast::flat_buffer in_;
    Frame current_, pending_;
    bool writing_ = false;
};

// One HTTP connection: requests one after another; a WebSocket upgrade hands the
// connection to a viewer session.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, std::shared_ptr<Server::State> server)
        : stream_(std::move(socket)), server_(std::move(server)) {}

    void read() {
        parser_.emplace();
        parser_->body_limit(bodyLimit);
        parser_->header_limit(headerLimit);
        stream_.expires_after(readTimeout);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

private:
    void onRead(beast::error_code ec) {
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == net::error::operation_aborted || ec == net::error::connection_reset)
            return close();
        if (ec) {
            // Too large or not HTTP: answered, then the connection is closed.
            const bool tooLarge = ec == http::error::body_limit ||
                                  ec == http::error::header_limit ||
                                  ec == http::error::buffer_overflow;
            return respond(
                tooLarge ? 413 : 400,
                errorReply(tooLarge ? 413 : 400, tooLarge ? "the request is too large"
                                                          : "a malformed request: " + ec.message()),
                false);
        }
        request_ = parser_->release();
        const std::string target(request_.target());
        const std::size_t q = target.find('?');
        path_ = target.substr(0, q);
        query_ = q == std::string::npos ? "" : target.substr(q + 1);

        if (websocket::is_upgrade(request_)) {
            if (path_ != "/ws")
                return respond(404, errorReply(404, "no WebSocket here; it is /ws"), false);
            if (const auto refused = server_->refusal(request_, true))
                return respond(static_cast<int>(refused->first),
                               errorReply(static_cast<int>(refused->first), refused->second),
                               false);
            stream_.expires_never();
            std::make_shared<ViewerSession>(stream_.release_socket(), server_)->run(request_);
            return;
        }
        const bool changes =
            request_.method() != http::verb::get && request_.method() != http::verb::head;
        if (const auto refused = server_->refusal(request_, changes))
            return respond(static_cast<int>(refused->first),
                           errorReply(static_cast<int>(refused->first), refused->second),
                           request_.keep_alive());

        if (request_.method() == http::verb::get) {
            const std::string asset = path_ == "/" ? "/index.html" : path_;
            for (const WebAsset& a : webAssets()) {
                if (asset == a.path) {
                    Reply reply{200, a.contentType,
                                std::string(reinterpret_cast<const char*>(a.data), a.size), ""};
                    return respond(200, std::move(reply), request_.keep_alive(), path_ == "/");
                }
            }
        }
        Routed routed = route(std::string(request_.method_string()), path_, query_, request_.body(),
                              server_->panel, server_->options.allowScpi);
        if (routed.now) {
            const int status = routed.now->status;  // read before the move, as below
            return respond(status, std::move(*routed.now), request_.keep_alive());
        }
        const bool keepAlive = request_.keep_alive();
        server_->panel.submit(std::move(routed.job),
                              [self = shared_from_this(), keepAlive](Reply reply) {
                                  net::post(self->stream_.get_executor(),
                                            [self, keepAlive, reply = std::move(reply)]() mutable {
                                                // The status is read before the move: the order in
                                                // which arguments are evaluated is unspecified.
                                                const int status = reply.status;
                                                self->respond(status, std::move(reply), keepAlive);
                                            });
                              });
    }

    void respond(int status, Reply reply, bool keepAlive, bool page = false) {
        auto response = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(status), 11);
        response->set(http::field::server, "qv4200 serve");
        response->set(http::field::content_type, reply.contentType);
        response->set(http::field::cache_control, "no-store");
        response->set("X-Content-Type-Options", "nosniff");
        response->set("Content-Security-Policy",
                      "default-src 'self'; img-src 'self' data: blob:; connect-src 'self'; "
                      "frame-ancestors 'none'");
        if (!reply.filename.empty())
            response->set(http::field::content_disposition,
                          "attachment; filename=\"" + reply.filename + "\"");
        // The page's own requests carry the token in a cookie once it was opened with it.
        if (page && server_->needsToken()) {
            if (const auto token = queryValue(query_, "token"))
                response->set(http::field::set_cookie,
                              "qv4200_token=" + *token + "; Path=/; HttpOnly; SameSite=Strict");
        }
        response->keep_alive(keepAlive);
        response->body() = std::move(reply.body);
        response->prepare_payload();
        http::async_write(stream_, *response,
                          [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
                              if (ec || !response->keep_alive()) return self->close();
                              self->read();
                          });
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }

    beast::tcp_stream stream_;
    std::shared_ptr<Server::State> server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::request<http::string_body> request_;
    std::string path_, query_;
};

std::optional<std::pair<http::status, std::string>> Server::State::refusal(
    const http::request<http::string_body>& request, bool changes) const {
    const std::string port = std::to_string(acceptor.local_endpoint().port());
    const std::string host(request[http::field::host]);
    if (!needsToken()) {
        // A loopback panel answers only to its own names, so that a page of another site
        // cannot reach it through a name that leads here.
        const std::set<std::string> names{hostName(options.address) + ":" + port,
                                          "localhost:" + port};
        if (!names.contains(host))
            return std::pair(http::status::forbidden, "the Host " + host + " is not this panel's");
    }
    // A browser names where a request comes from: only the panel's own page (or an
    // address typed by the user) may ask anything, so that a page of another site cannot
    // have a screenshot taken or a download made, even with no Origin to check.
    const std::string site(request["Sec-Fetch-Site"]);
    if (!site.empty() && site != "same-origin" && site != "none")
        return std::pair(http::status::forbidden,
                         "requests from another site (" + site + ") are refused");
    const std::string origin(request[http::field::origin]);
    if (changes && !origin.empty() && origin != "http://" + host)
        return std::pair(http::status::forbidden, "requests from " + origin + " are refused");
    if (needsToken()) {
        const std::string target(request.target());
        const std::size_t q = target.find('?');
        std::optional<std::string> token =
            queryValue(q == std::string::npos ? "" : target.substr(q + 1), "token");
        if (!token && request.count("X-QV4200-Token") > 0)
            token = std::string(request["X-QV4200-Token"]);
        if (!token) token = cookieValue(std::string(request[http::field::cookie]), "qv4200_token");
        if (!token || !sameToken(*token, options.token))
            return std::pair(http::status::forbidden,
                             "this panel needs its token: open the address qv4200 serve printed");
    }
    return std::nullopt;
}

void Server::State::accept() {
    acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted) return;
        if (!ec) std::make_shared<HttpSession>(std::move(socket), self)->read();
        self->accept();
    });
}

void Server::State::join(const std::shared_ptr<ViewerSession>& viewer) {
    viewers.insert(viewer);
    panel.setViewers(static_cast<int>(viewers.size()));
    if (latest) viewer->send(latest);
}

void Server::State::leave(const std::shared_ptr<ViewerSession>& viewer) {
    viewers.erase(viewer);
    panel.setViewers(static_cast<int>(viewers.size()));
}

void Server::State::publish(const Frame& frame) {
    latest = frame;
    for (const auto& viewer : viewers) viewer->send(frame);
}

void parseListen(const std::string& text, ServerOptions& options) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        throw ToolError(exitUsage, "--listen " + text + ": give ADDRESS:PORT, e.g. 127.0.0.1:4200");
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty() || host == "localhost") host = "127.0.0.1";
    beast::error_code ec;
    options.address = net::ip::make_address(host, ec);
    if (ec) throw ToolError(exitUsage, "--listen " + text + ": " + host + " is no IP address");
    char* end = nullptr;
    const long n = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || n < 0 || n > 65535)
        throw ToolError(exitUsage, "--listen " + text + ": the port is 0 to 65535");
    options.port = static_cast<unsigned short>(n);
}

Server::Server(net::io_context& io, const ServerOptions& options, Panel& panel)
    : state_(std::make_shared<State>(io, options, panel)) {
    if (state_->options.token.empty()) state_->options.token = randomToken();
}

Server::~Server() {
    beast::error_code ec;
    state_->acceptor.close(ec);
    state_->viewers.clear();  // each holds the state: no cycle outlives the server
}

void Server::start() {
    const tcp::endpoint endpoint(state_->options.address, state_->options.port);
    beast::error_code ec;
    state_->acceptor.open(endpoint.protocol(), ec);
    if (!ec) state_->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) state_->acceptor.bind(endpoint, ec);
    if (!ec) state_->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        throw ToolError(exitInstrument, "cannot listen on " + hostName(endpoint.address()) + ":" +
                                            std::to_string(endpoint.port()) + ": " + ec.message());
    }
    state_->accept();
}

unsigned short Server::port() const {
    return state_->acceptor.local_endpoint().port();
}

bool Server::needsToken() const {
    return state_->needsToken();
}

std::string Server::url() const {
    std::string url =
        "http://" + hostName(state_->options.address) + ":" + std::to_string(port()) + "/";
    if (needsToken()) url += "?token=" + state_->options.token;
    return url;
}

void Server::publish(Frame frame) {
    net::post(state_->io,
              [state = state_, frame = std::move(frame)]() mutable { state->publish(frame); });
}

}  // namespace qv4200::serve
