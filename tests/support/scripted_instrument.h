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
#ifndef DVQV4200_TESTS_SCRIPTED_INSTRUMENT_H
#define DVQV4200_TESTS_SCRIPTED_INSTRUMENT_H

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <visa.h>

namespace qvtest {

enum class Link { Serial, Loop };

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
    // recorded.
    void on(std::string command, std::string reply, int times = 0);
    // The same, for every command that starts with `prefix` (commands carrying data).
    void onPrefix(std::string prefix, std::string reply, int times = 0);
    // Sends bytes now, unprompted (on a loop link: one reply, END on its last byte).
    void send(std::string bytes);
    // Serial link: waits until everything sent is on the line and readable by a session
    // that has not read it yet (true), or the time runs out (false). A loop link holds
    // its replies at once.
    bool waitUntilSent(std::chrono::milliseconds timeout) const;
    // Loop link only: the next write fails with this status.
    void failNextWrite(ViStatus status);
    // Loop link: how many device clears (viClear) reached the instrument.
    int clears() const;
    // Serial link: close the far side, so that the session's reads and writes fail
    // (VI_ERROR_CONN_LOST). A loop link answers VI_ERROR_CONN_LOST from then on.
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
