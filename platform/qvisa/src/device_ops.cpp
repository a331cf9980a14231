// Operations on the device behind a session that are not bytes of a message: the
// status byte, a trigger, remote or local state. A link that carries them (VXI-11)
// does so itself. Elsewhere they are VI_ERROR_NSUP_OPER, unless the session's
// VI_ATTR_IO_PROT is VI_PROT_4882_STRS: then the status byte is asked for with "*STB?"
// and a trigger sent as "*TRG", each ended by the session's termination character, as
// an IEEE 488.2 instrument on a serial line or a raw socket takes them. Without it
// qvisa sends nothing: a reply the program did not ask for would be in its way.
#include <array>
#include <charconv>
#include <string>

#include "boundary.h"
#include "io.h"
#include "session.h"
#include "visa.h"

namespace qvisa {

namespace {

bool usesStrings(const Session& s) {
    return s.ioProtocol == VI_PROT_4882_STRS;
}

ViStatus sendCommand(Session& s, std::string command) {
    command += static_cast<char>(s.attributes.termChar);
    // A serial line that ends messages with the character itself adds it.
    if (s.isSerial() && s.attributes.endOut == VI_ASRL_END_TERMCHAR) command.pop_back();
    std::size_t sent = 0;
    return writeMessage(s, std::as_bytes(std::span(command)), sent);
}

// "*STB?" and its reply, a decimal number up to the termination character.
ViStatus statusByteByString(Session& s, ViUInt16& stb) {
    if (const ViStatus sent = sendCommand(s, "*STB?"); sent < VI_SUCCESS) return sent;
    std::array<std::byte, 32> reply{};
    std::size_t got = 0;
    const bool termCharWas = s.attributes.termCharEnabled;
    s.attributes.termCharEnabled = true;
    const ViStatus read = readMessage(s, reply, got);
    s.attributes.termCharEnabled = termCharWas;
    if (read < VI_SUCCESS) return read;
    const char* first = reinterpret_cast<const char*>(reply.data());
    while (got > 0 && (first[got - 1] == '\n' || first[got - 1] == '\r')) --got;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(first, first + got, value);
    if (error != std::errc() || end != first + got || value > 0xFF)
        return failWith(VI_ERROR_IO, "the reply to *STB? is not a status byte: \"" +
                                         std::string(first, got) + "\"");
    stb = static_cast<ViUInt16>(value);
    return VI_SUCCESS;
}

}  // namespace

}  // namespace qvisa

using namespace qvisa;

extern "C" {

QVISA_API ViStatus viReadSTB(ViSession vi, ViPUInt16 status) {
    return atOperation(vi, "viReadSTB", [&]() -> ViStatus {
        LockedSession s(vi);
        if (const ViStatus usable = s.ioStatus(); usable < VI_SUCCESS) return usable;
        if (!status) return VI_ERROR_USER_BUF;
        ViUInt16 stb = 0;
        ViStatus result = s->transport->readStatusByte(stb, s->operationDeadline());
        if (result == VI_ERROR_NSUP_OPER && usesStrings(*s)) result = statusByteByString(*s, stb);
        if (result >= VI_SUCCESS) *status = stb;
        return result;
    });
}

QVISA_API ViStatus viAssertTrigger(ViSession vi, ViUInt16 protocol) {
    return atOperation(vi, "viAssertTrigger", [&]() -> ViStatus {
        LockedSession s(vi);
        if (const ViStatus usable = s.ioStatus(); usable < VI_SUCCESS) return usable;
        if (protocol != VI_TRIG_PROT_DEFAULT) return VI_ERROR_INV_PROT;
        if (s->transport->carriesServiceRequests() || !usesStrings(*s))
            return s->transport->trigger(s->operationDeadline());
        return sendCommand(*s, "*TRG");
    });
}

QVISA_API ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode) {
    return atOperation(vi, "viGpibControlREN", [&]() -> ViStatus {
        LockedSession s(vi);
        if (const ViStatus usable = s.instrumentStatus(); usable < VI_SUCCESS) return usable;
        // A LAN link has a remote and a local state and no lockout of its own: the modes
        // that address the device for remote (with or without lockout) ask for remote,
        // the ones that send it to local ask for local.
        bool remote = false;
        switch (mode) {
            case VI_GPIB_REN_ASSERT:
            case VI_GPIB_REN_ASSERT_ADDRESS:
            case VI_GPIB_REN_ASSERT_LLO:
            case VI_GPIB_REN_ASSERT_ADDRESS_LLO:
                remote = true;
                break;
            case VI_GPIB_REN_DEASSERT:
            case VI_GPIB_REN_DEASSERT_GTL:
            case VI_GPIB_REN_ADDRESS_GTL:
                break;
            default:
                return VI_ERROR_INV_MODE;
        }
        return s->transport->setRemote(remote, s->operationDeadline());
    });
}

}  // extern "C"
