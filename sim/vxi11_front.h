// The simulator's LAN front: serves an instrument over VXI-11 (ONC RPC over TCP, IPv4 or
// IPv6), as a LAN instrument does for TCPIP::host::INSTR resources. Several links may be
// open at once, from one client or several; each has its own input and output (a
// response goes to the link whose query asked for it), and they share the one
// instrument. A link's unread output is dropped at destroy_link or when its connection
// closes; device_clear clears that link alone; device_lock takes the device's lock,
// which keeps the other links out, on this front and on any other (here they wait up
// to their lock_timeout when they ask to, else get error 11). It only moves bytes: the
// instrument does the rest.
//
// A shared instrument on a lab network: a client that goes away is noticed at once,
// also while one of its calls waits (for a response or for the lock), and its links,
// its lock and its connection go; every variable-length field of a call is bounded
// before it is read (the data of device_write by maxRecvSize, a device name, the data
// of device_docmd); one connection opens at most maxLinksPerConnection links, whose
// buffered input and output share one ClientMemory; and a connection that stalls in
// the middle of a call (sends part of one, or does not take its reply) for
// stallTimeout is closed.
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

#include "client_memory.h"
#include "device_lock.h"
#include "lan_address.h"  // parseListenAddress

namespace qvsim {

class Instrument;

// One link's view of the device: program messages in, response messages out.
class MessageLink {
public:
    virtual ~MessageLink() = default;
    // Bytes of a device_write; `end` when the client marked the last byte as the end of
    // a message.
    virtual void receive(std::span<const std::uint8_t> bytes, bool end) = 0;
    // The next output, waiting up to `timeout`: a whole response, or for a device that
    // sends a long answer in parts, a part, with `end` false while more is to come.
    virtual bool waitOutput(std::vector<std::uint8_t>& output, bool& end,
                            std::chrono::milliseconds timeout) = 0;
    virtual void deviceClear() = 0;
    // The status byte as this link sees it (MAV when it has a response waiting).
    virtual std::uint8_t statusByte() = 0;
    // The number the device's lock knows this link by.
    virtual DeviceLock::Owner lockOwner() const { return owner_; }

private:
    const DeviceLock::Owner owner_ = DeviceLock::newOwner();
};

// What the front serves: a device that opens a link state for every create_link.
class LinkedDevice {
public:
    virtual ~LinkedDevice() = default;
    // A link of the client whose links share `memory`.
    virtual std::unique_ptr<MessageLink> openLink(std::shared_ptr<ClientMemory> memory) = 0;
    // The lock that keeps every link but its holder out (a device of its own by
    // default; the instrument's for the simulated instrument).
    virtual DeviceLock& deviceLock() { return lock_; }

private:
    DeviceLock lock_;
};

// A device whose links all share one input and output (a scripted device in tests):
// every link it opens forwards to these.
class MessageDevice : public LinkedDevice {
public:
    virtual void receive(std::span<const std::uint8_t> bytes, bool end) = 0;
    // The next whole response, waiting up to `timeout` for one.
    virtual bool waitResponse(std::vector<std::uint8_t>& response,
                              std::chrono::milliseconds timeout) = 0;
    virtual bool waitOutput(std::vector<std::uint8_t>& output, bool& end,
                            std::chrono::milliseconds timeout) {
        end = true;
        return waitResponse(output, timeout);
    }
    virtual void deviceClear() = 0;
    virtual std::uint8_t statusByte() = 0;

    std::unique_ptr<MessageLink> openLink(std::shared_ptr<ClientMemory> memory) override;
};

// The simulated instrument, each VXI-11 link one of its links (instrument_link.h).
class InstrumentDevice final : public LinkedDevice {
public:
    explicit InstrumentDevice(Instrument& instrument) : instrument_(instrument) {}
    std::unique_ptr<MessageLink> openLink(std::shared_ptr<ClientMemory> memory) override;
    DeviceLock& deviceLock() override;

private:
    Instrument& instrument_;
};

struct Vxi11Options {
    // The address to listen on: IPv4 ("127.0.0.1") or IPv6 ("::1").
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;  // core channel; 0: any free port
    // The most data bytes one device_write may carry, as create_link tells clients; a
    // larger write is refused with error 5 (parameter error) without being kept.
    // device_read replies are cut to the client's requestSize.
    std::uint32_t maxRecvSize = defaultMaxRecvSize;
    static constexpr std::uint32_t defaultMaxRecvSize = 1024 * 1024;
    // Connections served at once, and how long one may stay without a call.
    std::size_t maxConnections = 64;
    std::chrono::milliseconds idleTimeout{std::chrono::minutes(10)};  // 0: never
    // How long a connection may stay in the middle of a call without progress (part of
    // a call sent, or a reply not taken) before it is closed; 0: never.
    std::chrono::milliseconds stallTimeout{std::chrono::seconds(60)};
    // Links one connection may have open at once; create_link beyond is refused with
    // error 9 (out of resources).
    std::size_t maxLinksPerConnection = 16;
    // The room that the links of one connection share for their input and output.
    std::size_t clientMemory = ClientMemory::defaultLimit;
    // Also answer portmapper queries (program 100000 version 2, GETPORT; portmapper.h)
    // on this port, TCP and UDP, so that clients that ask port 111 find the core channel.
    std::optional<std::uint16_t> portmapperPort;
    // Register the core channel with the portmapper that runs on this host (rpcbind),
    // when one does, and take the registration back at stop.
    bool registerWithPortmapper = false;
};

class Vxi11Front {
public:
    // Listens and starts serving. Throws std::system_error when a port cannot be bound.
    Vxi11Front(LinkedDevice& device, const Vxi11Options& options);
    ~Vxi11Front();
    Vxi11Front(const Vxi11Front&) = delete;
    Vxi11Front& operator=(const Vxi11Front&) = delete;

    std::uint16_t port() const;            // the core channel
    std::uint16_t abortPort() const;       // the abort channel
    std::uint16_t portmapperPort() const;  // 0 when not answering as a portmapper
    std::size_t linkCount() const;         // links open now
    // Whether the core channel is registered with the host's portmapper now.
    bool registered() const;
    // The port of another running server that the host's portmapper has for VXI-11, when
    // its registration was left in place of this front's; 0 otherwise.
    std::uint16_t registrationHeldElsewhere() const;
    // The VISA resource that reaches this front, in its canonical form (as VISA expands
    // a name, and as qvisa's discovery lists it): "TCPIP0::ADDRESS::inst0::INSTR" when
    // this front answers as the portmapper on port 111, else
    // "TCPIP0::ADDRESS:PORT::inst0::INSTR" (qvisa's form that names the port, right
    // also when a registration with the host's rpcbind may be taken over); an IPv6
    // address goes in brackets.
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
