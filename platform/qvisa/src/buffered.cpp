// viBufRead and viBufWrite: raw bytes through the buffers of formatted I/O. Formatted
// writes never wait in a buffer here (viPrintf sends before it returns), so viBufWrite
// sends at once, as viWrite does, END included when VI_ATTR_SEND_END_EN says so.
// viBufRead first hands over what viScanf left of its last reply (read buffer not
// flushed on access), then reads from the device as viRead does.
#include <algorithm>

#include "boundary.h"
#include "session.h"
#include "visa.h"

using namespace qvisa;

extern "C" {

QVISA_API ViStatus viBufRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    bool fromLeftover = false;
    const ViStatus status = atOperation(vi, "viBufRead", [&]() -> ViStatus {
        LockedSession s(vi);
        if (s && s->kind == SessionKind::Instrument && !s->scanLeftover.empty() &&
            (buf || cnt == 0)) {
            fromLeftover = true;
            std::string& left = s->scanLeftover;
            const std::size_t n = std::min<std::size_t>(cnt, left.size());
            std::copy_n(left.begin(), n, buf);
            left.erase(0, n);
            if (retCnt) *retCnt = static_cast<ViUInt32>(n);
            // The reply's own ending counts once its last byte has been handed over.
            return left.empty() ? s->scanLeftoverStatus : ViStatus{VI_SUCCESS_MAX_CNT};
        }
        return VI_SUCCESS;
    });
    return fromLeftover ? status : viRead(vi, buf, cnt, retCnt);
}

QVISA_API ViStatus viBufWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    return viWrite(vi, buf, cnt, retCnt);
}

}  // extern "C"
