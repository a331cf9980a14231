// A simulated instrument driven in-process, message by message, over one link as a
// front would.
#ifndef TESTS_SIM_SIM_SESSION_H
#define TESTS_SIM_SIM_SESSION_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "instrument.h"
#include "instrument_link.h"
#include "options.h"

// Text in and out of one link: the bytes as they stand, and the oldest response or ""
// when there is none.
namespace simlink {

inline void send(qvsim::InstrumentLink& link, std::string_view bytes, bool end = false) {
    link.receive({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, end);
}

inline std::string take(qvsim::InstrumentLink& link) {
    std::vector<std::uint8_t> response;
    if (!link.takeResponse(response)) return "";
    return {response.begin(), response.end()};
}

}  // namespace simlink

class SimSession {
public:
    explicit SimSession(const qvsim::Options& options = qvsim::defaultOptions())
        : instrument_(options), link_(instrument_) {}

    qvsim::Instrument& instrument() { return instrument_; }
    qvsim::InstrumentLink& link() { return link_; }

    // Sends the bytes as they stand (a message ends at its carriage return).
    void send(std::string_view bytes) { simlink::send(link_, bytes); }

    // Sends one message with its carriage return and returns the whole response as the
    // serial line carries it, or "" when there is none.
    std::string ask(std::string_view message) {
        send(std::string(message) + "\r");
        return take();
    }

    std::string take() { return simlink::take(link_); }

    // The answer without its carriage return, for text queries.
    std::string query(std::string_view message) {
        std::string r = ask(message);
        if (!r.empty() && r.back() == '\r') r.pop_back();
        return r;
    }

    // The number of the oldest error in the queue (0 when empty), taken off the queue.
    int nextErrorCode() { return std::stoi(query(":SYST:ERR?")); }
    int eventRegister() { return std::stoi(query("*ESR?")); }

    // Clears the power-on bit and the queue, as a driver's first "*CLS" does.
    SimSession& cleared() {
        send("*CLS\r");
        return *this;
    }

private:
    qvsim::Instrument instrument_;
    qvsim::InstrumentLink link_;
};

#endif  // TESTS_SIM_SIM_SESSION_H
