// Keeping the link in step with the instrument: clearing it, draining it, and the writes
// and reads every operation is built from.
#include "link.h"

#include <array>
#include <chrono>

#include "runtime.h"
#include "session_data.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a draining serial line is looked at: often while it may still prove idle,
// less often once it is known to be sending.
constexpr double idlePollSeconds = 0.0002;
constexpr double drainPollSeconds = 0.005;

// Drops what the link has received and nobody asked for, without waiting: on a serial
// line or a raw socket an instrument may send at any time. (A VXI-11 instrument sends
// only when asked; the flush then only empties what the session holds.)
void flushUnaskedInput(ViSession vi) {
    viFlush(vi, VI_IO_IN_BUF_DISCARD);
}

// How long a serial line must stay silent to count as quiet.
SteadyClock::duration gap(bool heard) {
    return heard ? SteadyClock::duration(quietGap) : SteadyClock::duration(idleGap);
}

}  // namespace

SessionData* dvQV4200_sessionData(ViSession vi) {
    ViAddr address = nullptr;
    if (viGetAttribute(vi, VI_ATTR_USER_DATA, &address) < VI_SUCCESS) return nullptr;
    return static_cast<SessionData*>(address);
}

bool dvQV4200_isSerial(ViSession vi) {
    ViUInt16 type = 0;
    const ViStatus status = viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type);
    return status >= 0 && type == VI_INTF_ASRL;
}

void dvQV4200_markLinkDirty(ViSession vi) {
    if (SessionData* data = dvQV4200_sessionData(vi)) data->linkDirty = true;
}

bool dvQV4200_drainUntilQuiet(ViSession vi, Expect expect) {
    const auto start = SteadyClock::now();
    auto quietSince = start;
    bool heard = expect == Expect::Traffic;
    for (;;) {
        ViUInt32 available = 0;
        if (viGetAttribute(vi, VI_ATTR_ASRL_AVAIL_NUM, &available) < VI_SUCCESS) {
            // A VISA that cannot tell what is waiting gets one flush and no wait.
            flushUnaskedInput(vi);
            return true;
        }
        const auto now = SteadyClock::now();
        if (available > 0) {
            flushUnaskedInput(vi);
            quietSince = now;
            heard = true;
        } else if (now - quietSince >= gap(heard)) {
            // Whatever marked the link has been drained with it: the next command need
            // not wait for quiet again.
            if (SessionData* data = dvQV4200_sessionData(vi)) data->linkDirty = false;
            return true;
        }
        if (now - start >= drainBound) {
            dvQV4200_markLinkDirty(vi);
            return false;
        }
        rt::Delay(heard ? drainPollSeconds : idlePollSeconds);
    }
}

bool dvQV4200_discardRestOfReply(ViSession vi) {
    std::array<ViByte, 4096> scratch;
    const auto until = SteadyClock::now() + drainBound;
    do {
        ViUInt32 got = 0;
        const ViStatus status =
            viRead(vi, scratch.data(), static_cast<ViUInt32>(scratch.size()), &got);
        if (status != VI_SUCCESS_MAX_CNT) {
            if (status >= VI_SUCCESS) return true;
            dvQV4200_markLinkDirty(vi);
            return false;
        }
    } while (SteadyClock::now() < until);
    dvQV4200_markLinkDirty(vi);
    return false;
}

ViStatus dvQV4200_clearLink(ViSession vi) {
    if (dvQV4200_isSerial(vi)) {
        // A serial device clear (a break, or "*CLS" by some VISAs) would not stop the
        // instrument sending; only waiting until it has finished does.
        dvQV4200_drainUntilQuiet(vi);
        return VI_SUCCESS;
    }
    const ViStatus status = viClear(vi);
    // A link without a device clear has nothing to empty.
    return status == VI_ERROR_NSUP_OPER ? VI_SUCCESS : status;
}

ViStatus dvQV4200_prepareRawLink(ViSession vi) {
    SessionData* data = dvQV4200_sessionData(vi);
    if (data == nullptr || !data->linkDirty.exchange(false)) return VI_SUCCESS;
    const ViStatus status = dvQV4200_clearLink(vi);
    if (status < VI_SUCCESS) data->linkDirty = true;
    return status;
}

ViStatus dvQV4200_prepareLink(ViSession vi) {
    const ViStatus status = dvQV4200_prepareRawLink(vi);
    if (status < VI_SUCCESS) return status;
    // No query of the driver is outstanding when a command goes out, so whatever the
    // link holds now came unasked and would be read as the next answer.
    flushUnaskedInput(vi);
    return VI_SUCCESS;
}

ViStatus dvQV4200_write(ViSession vi, std::span<const ViByte> bytes) {
    const ViStatus prepared = dvQV4200_prepareLink(vi);
    if (prepared < VI_SUCCESS) return prepared;
    ViUInt32 written = 0;
    return viWrite(vi, bytes.data(), static_cast<ViUInt32>(bytes.size()), &written);
}

ViStatus dvQV4200_writeText(ViSession vi, std::string_view text) {
    return dvQV4200_write(vi, std::span(reinterpret_cast<const ViByte*>(text.data()), text.size()));
}

ViStatus dvQV4200_read(ViSession vi, std::span<ViByte> buffer, ViUInt32* count) {
    *count = 0;
    const ViStatus status = viRead(vi, buffer.data(), static_cast<ViUInt32>(buffer.size()), count);
    if (status < VI_SUCCESS) dvQV4200_markLinkDirty(vi);
    return status;
}

ViStatus dvQV4200_readReply(ViSession vi, std::span<ViByte> buffer, ViUInt32* count) {
    const ViStatus status = dvQV4200_read(vi, buffer, count);
    if (status == VI_SUCCESS_MAX_CNT) dvQV4200_discardRestOfReply(vi);
    return status;
}

ViStatus dvQV4200_readReply(ViSession vi, std::span<ViChar> buffer, ViUInt32* count) {
    return dvQV4200_readReply(
        vi, std::span(reinterpret_cast<ViByte*>(buffer.data()), buffer.size()), count);
}
