// The simulator's LAN front: serves an instrument over VXI-11 (ONC RPC over TCP), as
// a LAN instrument does for TCPIP::host::INSTR resources. Several links may be open at
// once, from one client or several; they share the one instrument, which applies
// commands in the order they arrive. It only moves bytes: the instrument does the rest.
#ifndef QVSIM_VXI11_FRONT_H
#define QVSIM_VXI11_FRONT_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvsim {

class Instrument;

// What the front serves: program messages in, whole response messages out.
class MessageDevice {
public:
    virtual ~MessageDevice() = default;
    // Bytes of a device_write; `end` when the client marked the last byte as the end of
    // a message.
    virtual void receive(std::span<const std::uint8_t> bytes, bool end) = 0;
    // The next whole response, waiting up to `timeout` for one.
    virtual bool waitResponse(std::vector<std::uint8_t>& response,
                              std::chrono::milliseconds timeout) = 0;
    // The next output, waiting up to `timeout`: a whole response, or for a device that
    // sends a long answer in parts, a part, with `end` false while more is to come.
    virtual bool waitOutput(std::vector<std::uint8_t>& output, bool& end,
                            std::chrono::milliseconds timeout) {
        end = true;
        return waitResponse(output, timeout);
    }
    virtual void deviceClear() = 0;
    virtual std::uint8_t statusByte() = 0;
};

// The simulated instrument as a MessageDevice.
class InstrumentDevice final : public MessageDevice {
public:
    explicit InstrumentDevice(Instrument& instrument) : instrument_(instrument) {}
    void receive(std::span<const std::uint8_t> bytes, bool end) override;
    bool waitResponse(std::vector<std::uint8_t>& response,
                      std::chrono::milliseconds timeout) override;
    void deviceClear() override;
    std::uint8_t statusByte() override;

private:
    Instrument& instrument_;
};

struct Vxi11Options {
    std::string address = "127.0.0.1";  // IPv4 address to listen on
    std::uint16_t port = 0;             // core channel; 0: any free port
    // The most data bytes one device_write may carry, as create_link tells clients;
    // device_read replies are cut to the client's requestSize.
    std::uint32_t maxRecvSize = 4096;
    // Also answer portmapper queries (program 100000 version 2, GETPORT) on this port,
    // TCP and UDP, so that clients that ask port 111 find the core channel.
    std::optional<std::uint16_t> portmapperPort;
};

// Reads "[ADDRESS:]PORT" (an IPv4 address, a port from 0 to 65535) into options.
// False when the text is not of that form.
bool parseListenAddress(std::string_view text, Vxi11Options& options);

class Vxi11Front {
public:
    // Listens and starts serving. Throws std::system_error when a port cannot be bound.
    Vxi11Front(MessageDevice& device, const Vxi11Options& options);
    ~Vxi11Front();
    Vxi11Front(const Vxi11Front&) = delete;
    Vxi11Front& operator=(const Vxi11Front&) = delete;

    std::uint16_t port() const;            // the core channel
    std::uint16_t abortPort() const;       // the abort channel
    std::uint16_t portmapperPort() const;  // 0 when not answering as a portmapper
    std::size_t linkCount() const;         // links open now
    // The VISA resource that reaches this front: "TCPIP::ADDRESS::INSTR" when it answers
    // as the portmapper on port 111, else "TCPIP::ADDRESS:PORT::INSTR" (qvisa's form
    // that names the port).
    std::string resource() const;

    // Goes away at once, as a switched-off instrument does: every connection is dropped
    // and calls in progress get no reply. Idempotent; the destructor does it too.
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvsim

#endif  // QVSIM_VXI11_FRONT_H
