// The scripted instrument: the far side of a session that records every byte the
// driver writes and every attribute it sets, and answers from a script.
//
//   ScriptedInstrument inst(Link::Serial);        // a pseudo-terminal, ASRL/dev/pts/N::INSTR
//   inst.on("*ESR?\r", "0\r");                    // answered every time it arrives
//   inst.on("MMEM:CAT?\r", "A.TRC,B.TRC\r", 1);   // answered once
//   ViSession vi = inst.open();                   // a session set up as dvQV4200_init leaves it
//   ... call the driver ...
//   EXPECT_EQ(inst.written(), "DISP:TRAC:STAT1?\r*ESR?\r");
//
// Link::Loop reaches the instrument through an in-process transport whose replies end
// with the END indicator (a non-serial session: VI_ATTR_INTF_TYPE is not VI_INTF_ASRL).
// Link::Vxi11 serves it over VXI-11 on a loopback port (the simulator's LAN front, in
// the process; a reply is one message with END, and the status byte tells whether a
// reply waits), Link::Socket over a raw TCP connection on a loopback port
// ("TCPIP::127.0.0.1::PORT::SOCKET"; every scripted reply goes out with a line feed
// behind it, as SCPI over TCP ends a response). hasLanLinks() says whether this build
// has the VXI-11 one.
#ifndef DVQV4200_TESTS_SCRIPTED_INSTRUMENT_H
#define DVQV4200_TESTS_SCRIPTED_INSTRUMENT_H

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <visa.h>

namespace qvtest {

enum class Link { Serial, Loop, Vxi11, Socket };

// The link's name, as parameterised tests name their cases.
constexpr const char* linkName(Link link) {
    switch (link) {
        case Link::Serial:
            return "Serial";
        case Link::Loop:
            return "Loop";
        case Link::Vxi11:
            return "Vxi11";
        case Link::Socket:
            break;
    }
    return "Socket";
}

// Whether Link::Vxi11 is available (the simulator's LAN front is built).
bool hasVxi11Link();

struct AttributeChange {
    ViSession vi;
    ViAttr attribute;
    ViAttrState value;
    ViStatus status;
};

class ScriptedInstrument {
public:
    explicit ScriptedInstrument(Link link = Link::Serial);
    ~ScriptedInstrument();
    ScriptedInstrument(const ScriptedInstrument&) = delete;
    ScriptedInstrument& operator=(const ScriptedInstrument&) = delete;

    Link link() const;
    // The resource string that reaches this instrument.
    const std::string& resource() const;

    // When a command equal to `command` (its "\r" included) arrives, send `reply`.
    // Rules are tried in the order given; a rule with times > 0 is spent after that
    // many answers, times 0 answers forever. A command that matches no rule is only
    // recorded, except "*OPC?;*OPC?\r", which is answered "1;1\r" as the instrument
    // does.
    void on(std::string command, std::string reply, int times = 0);
    // Drops every rule given so far.
    void clearRules();
    // The same, for every command that starts with `prefix` (commands carrying data).
    void onPrefix(std::string prefix, std::string reply, int times = 0);
    // Sends bytes now, unprompted (on a loop or VXI-11 link: one reply, END on its last
    // byte; on a socket exactly these bytes).
    void send(std::string bytes);
    // The same, once the next command has arrived whole, before anything that command
    // is answered with: an answer that was late and comes before any later one.
    void sendOnNextCommand(std::string bytes);
    // The same as send(), as the first part of a reply that goes on later: on a loop or VXI-11
    // link without END (the next bytes sent continue the reply).
    void sendPart(std::string bytes);
    // Serial link: waits until everything sent is on the line and readable by a session
    // that has not read it yet (true), or the time runs out (false). A loop link holds
    // its replies at once.
    bool waitUntilSent(std::chrono::milliseconds timeout) const;
    // Loop link only: the next write fails with this status.
    void failNextWrite(ViStatus status);
    // Loop or VXI-11 link: how many device clears (viClear) reached the instrument.
    int clears() const;
    // Serial link: close the far side, so that the session's reads and writes fail
    // (VI_ERROR_CONN_LOST). A loop link answers VI_ERROR_CONN_LOST from then on; a
    // VXI-11 or socket instrument goes away as a switched-off one does.
    void hangUp();

    // Every byte received so far, in order.
    std::string written() const;
    void clearWritten();
    // Waits until written() ends with `tail` (true) or the time runs out (false).
    bool waitForWritten(std::string_view tail, std::chrono::milliseconds timeout) const;

    // Every viSetAttribute on this instrument's sessions, in order (through the layer's
    // trace extension), and every viSetBuf (attribute = mask, value = size, with
    // attribute | 0x80000000 so that the two cannot be confused).
    std::vector<AttributeChange> attributes() const;
    void clearAttributes();

    // Opens a resource-manager session and a session to this instrument, set up as
    // dvQV4200_init leaves it (serial line, termination character 13 ending reads on
    // a serial link, END_OUT none, 4000 ms timeout) without any traffic. The sessions
    // are closed by the destructor if the test has not closed them.
    ViSession open();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Installs "*ESR?\r" -> "0\r" forever: a status check that passes.
inline void passStatusChecks(ScriptedInstrument& inst) {
    inst.on("*ESR?\r", "0\r");
}

}  // namespace qvtest

#endif  // DVQV4200_TESTS_SCRIPTED_INSTRUMENT_H
