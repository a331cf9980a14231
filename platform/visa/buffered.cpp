// viBufRead and viBufWrite: raw bytes through the buffers of formatted I/O. Formatted
// writes never wait in a buffer here (viPrintf sends before it returns), so viBufWrite
// sends at once, as viPrintf would, END included when VI_ATTR_SEND_END_EN says so.
// viBufRead first hands over what viScanf left of its last reply (read buffer not
// flushed on access), then reads from the device as viRead does.
#include <algorithm>

#include "io.h"
#include "session.h"
#include "visa.h"

using namespace qvisa;

extern "C" {

QVISA_API ViStatus viBufRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    if (retCnt) *retCnt = 0;
    LockedSession s(vi);
    if (const ViStatus usable = s.instrumentStatus(); usable < VI_SUCCESS) return usable;
    if (!buf && cnt > 0) return VI_ERROR_USER_BUF;
    if (!s->scanLeftover.empty()) {
        std::string& left = s->scanLeftover;
        const std::size_t n = std::min<std::size_t>(cnt, left.size());
        std::copy_n(left.begin(), n, buf);
        left.erase(0, n);
        if (retCnt) *retCnt = static_cast<ViUInt32>(n);
        // The reply's own ending counts once its last byte has been handed over.
        return left.empty() ? s->scanLeftoverStatus : VI_SUCCESS_MAX_CNT;
    }
    std::size_t got = 0;
    const ViStatus status = readMessage(*s, std::span(reinterpret_cast<std::byte*>(buf), cnt), got);
    if (retCnt) *retCnt = static_cast<ViUInt32>(got);
    return status;
}

QVISA_API ViStatus viBufWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    if (retCnt) *retCnt = 0;
    LockedSession s(vi);
    if (const ViStatus usable = s.instrumentStatus(); usable < VI_SUCCESS) return usable;
    if (!buf && cnt > 0) return VI_ERROR_USER_BUF;
    std::size_t sent = 0;
    const ViStatus status =
        writeMessage(*s, std::span(reinterpret_cast<const std::byte*>(buf), cnt), sent);
    if (retCnt) *retCnt = static_cast<ViUInt32>(sent);
    return status;
}

}  // extern "C"
