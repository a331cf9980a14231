// serve: the instrument's front panel in a browser. One page and its data: the traces
// live, the settings, run and stop, the measurements, the meter, the error queue, the
// downloads. It listens on loopback unless told otherwise; any other address needs the
// token printed with the address to open.
#include <cstdio>
#include <memory>

#include <boost/asio/io_context.hpp>

#include "commands.h"
#include "serve/panel.h"
#include "serve/server.h"

namespace qv4200 {
namespace {

struct ServeOptions {
    std::string listen = "127.0.0.1:4200";
    bool allowScpi = false;
};

void run(const GlobalOptions& global, const ServeOptions& o) {
    serve::ServerOptions options;
    serve::parseListen(o.listen, options);
    options.allowScpi = o.allowScpi;
    resolveTarget(global);  // a usage error (no instrument named) before listening

    boost::asio::io_context io;
    std::unique_ptr<serve::Server> server;
    serve::Panel panel(global,
                       [&server](serve::Frame frame) { server->publish(std::move(frame)); });
    server = std::make_unique<serve::Server>(io, options, panel);
    server->start();
    std::printf("qv4200 serve: open %s\n", server->url().c_str());
    if (server->needsToken())
        std::printf("(not a loopback address: every request needs the token in that address)\n");
    // Only shows what is on stdout so far; its errors are reported when the tool exits.
    (void)std::fflush(stdout);

    // The panel serves until a signal ends the run, as it ends every command (the
    // simulator it started is stopped; the exit status is 128 + the signal).
    panel.start();
    io.run();
    panel.stop();
}

}  // namespace

void addServeCommand(CLI::App& app, const GlobalOptions& global) {
    auto o = std::make_shared<ServeOptions>();
    CLI::App* sub = app.add_subcommand(
        "serve",
        "the instrument's front panel in a browser: traces live, settings, run/stop, "
        "measurements, meter, downloads");
    sub->add_option("--listen", o->listen,
                    "ADDRESS:PORT to listen on; any address but a loopback one needs the token "
                    "printed with the address (port 0: any free one)")
        ->capture_default_str();
    sub->add_flag("--allow-scpi", o->allowScpi, "let the page send raw commands");
    sub->callback([&global, o] { run(global, *o); });
}

}  // namespace qv4200
