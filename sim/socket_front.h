// The simulator's raw-socket front: SCPI over TCP, as LAN instruments offer it besides
// VXI-11 (TCPIP::host::port::SOCKET resources). Every connection is a link of its own
// (its own parser state and output queue; what it has not read goes when it closes), and
// several may be open at once, also next to the other fronts.
//
// On the wire: a program message ends at a carriage return or a line feed outside a
// string or a block, as on the serial line. Every response is the bytes the serial line
// carries for it, followed by one line feed; a response that already ends with a line
// feed (the blocks of "MMEM:DATA?" and "SYST:SET?", whose trailer is CR LF) gets none.
// So "*IDN?" answers "DV Instruments,...,1.02\r\n", "TRAC? INT1" the 10041-byte record,
// its checksum, "\r" and "\n" (10047 bytes), binary blocks always whole. There is no
// END indicator and no device clear; a message stuck in a string or a block ends at the
// first terminator after the connection has been quiet for `quietGap`. A client that
// shuts down its sending side still gets every answer to what it sent before; the
// connection closes when they have gone out.
//
// A connection with nothing pending closes after `idleTimeout`; one in the middle of an
// exchange (a message begun, or answers not yet taken) that makes no progress (ends no
// message, takes no whole answer) for `stallTimeout` closes too, so that a client
// trickling bytes or never reading cannot hold a place for ever.
#ifndef QVSIM_SOCKET_FRONT_H
#define QVSIM_SOCKET_FRONT_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace qvsim {

class Instrument;

struct SocketOptions {
    std::string address = "127.0.0.1";  // IPv4, or IPv6 ("::1")
    std::uint16_t port = 0;             // 0: any free port
    std::size_t maxConnections = 64;
    std::chrono::milliseconds idleTimeout{std::chrono::minutes(10)};  // 0: never
    std::chrono::milliseconds stallTimeout{std::chrono::seconds(60)};  // 0: never
    std::chrono::milliseconds quietGap{1000};
};

class SocketFront {
public:
    // Listens and starts serving. Throws std::system_error when the port cannot be bound.
    SocketFront(Instrument& instrument, const SocketOptions& options);
    ~SocketFront();
    SocketFront(const SocketFront&) = delete;
    SocketFront& operator=(const SocketFront&) = delete;

    std::uint16_t port() const;
    std::size_t connectionCount() const;
    // "TCPIP::ADDRESS::PORT::SOCKET" (an IPv6 address in brackets).
    std::string resource() const;
    // Drops every connection and stops listening. Idempotent.
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvsim

#endif  // QVSIM_SOCKET_FRONT_H
