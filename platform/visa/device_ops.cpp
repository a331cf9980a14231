// Operations on the device behind a session that are not bytes of a message: the
// status byte, a trigger, remote or local state. Only a link that carries them has
// them (VXI-11); elsewhere they are VI_ERROR_NSUP_OPER. A serial line has no status
// byte of its own: sending "*STB?" instead would put a reply on the line that the
// program did not ask for, so qvisa does not.
#include "session.h"
#include "visa.h"

using namespace qvisa;

extern "C" {

QVISA_API ViStatus viReadSTB(ViSession vi, ViPUInt16 status) {
    LockedSession s(vi);
    if (const ViStatus usable = s.instrumentStatus(); usable < VI_SUCCESS) return usable;
    if (!status) return VI_ERROR_USER_BUF;
    ViUInt16 stb = 0;
    const ViStatus result = s->transport->readStatusByte(stb, s->operationDeadline());
    if (result >= VI_SUCCESS) *status = stb;
    return result;
}

QVISA_API ViStatus viAssertTrigger(ViSession vi, ViUInt16 protocol) {
    LockedSession s(vi);
    if (const ViStatus usable = s.instrumentStatus(); usable < VI_SUCCESS) return usable;
    if (protocol != VI_TRIG_PROT_DEFAULT) return VI_ERROR_INV_PROT;
    return s->transport->trigger(s->operationDeadline());
}

QVISA_API ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode) {
    LockedSession s(vi);
    if (const ViStatus usable = s.instrumentStatus(); usable < VI_SUCCESS) return usable;
    // A LAN link has a remote and a local state and no lockout of its own: the modes
    // that address the device for remote (with or without lockout) ask for remote, the
    // ones that send it to local ask for local.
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
}

}  // extern "C"
