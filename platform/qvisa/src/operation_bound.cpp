// qvisaSetOperationBound: one deadline that caps every operation of a session, for a
// caller whose one call is made of many operations.
#include "boundary.h"
#include "qvisa_ext.h"
#include "session.h"

using namespace qvisa;

extern "C" QVISA_API ViStatus qvisaSetOperationBound(ViSession vi, ViUInt32 timeoutMs) {
    return atBoundary([&]() -> ViStatus {
        const LockedSession s(vi);
        if (const ViStatus usable = s.instrumentStatus(); usable < VI_SUCCESS) return usable;
        s->bounded = timeoutMs != VI_TMO_INFINITE;
        if (s->bounded) s->bound = Deadline::after(timeoutMs).at();
        return VI_SUCCESS;
    });
}
