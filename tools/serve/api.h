// What the panel's page may ask: the settings (checked by the tool's own rules before
// anything is sent), run, stop, single, autoset, the measured channel, the meter, the
// error queue, the identity, downloads of the acquisition on screen and a screenshot
// of the instrument, and raw commands when they are allowed.
#ifndef QV4200_TOOL_SERVE_API_H
#define QV4200_TOOL_SERVE_API_H

#include <functional>
#include <optional>
#include <string>

#include "panel.h"

namespace qv4200::serve {

struct Routed {
    std::optional<Reply> now;               // answered at once (refused, or no traffic)
    std::function<Reply(Instrument&)> job;  // else run on the panel's thread
};

// `method` and `path` as the request names them (the query taken off the path, in
// `query`); `body` is a POST's body. A bad request is refused before it reaches the
// instrument.
Routed route(const std::string& method, const std::string& path, const std::string& query,
             const std::string& body, Panel& panel, bool allowScpi);

// The value of `key` in a query string ("a=1&b=2"), decoded.
std::optional<std::string> queryValue(const std::string& query, const std::string& key);

}  // namespace qv4200::serve

#endif
