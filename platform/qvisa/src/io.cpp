// viRead and viWrite. One read state machine serves every transport:
//   pending bytes first, then transport reads until
//   END (unless suppressed)                      -> VI_SUCCESS
//   serial line, END_IN termchar, the character  -> VI_SUCCESS (the character is the END)
//   termination character, when enabled          -> VI_SUCCESS_TERM_CHAR
//   the count reached                            -> VI_SUCCESS_MAX_CNT
//   the deadline passed                          -> VI_ERROR_TMO, the bytes so far counted
// Every byte is scanned for the terminator, not only the last of a chunk, and what
// follows a terminator in the same chunk stays pending for the next read.
#include "boundary.h"
#include "cause.h"
#include "io.h"

#include <algorithm>
#include <string>
#include <vector>

#include "trace.h"

namespace qvisa {

namespace {

struct Termination {
    bool byCharacter = false;     // the termination character ends the read
    bool characterIsEnd = false;  // ... and counts as the END indicator
    std::byte character{};
    bool byEnd = true;  // the transport's END indicator ends the read
};

Termination terminationOf(const Session& s) {
    const SessionAttributes& a = s.attributes;
    Termination t;
    t.character = static_cast<std::byte>(a.termChar);
    t.byEnd = !a.suppressEnd;
    t.characterIsEnd = s.isSerial() && a.endIn == VI_ASRL_END_TERMCHAR && !a.suppressEnd;
    t.byCharacter = t.characterIsEnd || a.termCharEnabled;
    return t;
}

// The index just past the first terminator in `bytes`, or 0 when there is none.
std::size_t terminatorEnd(std::span<const std::byte> bytes, const Termination& t) {
    if (!t.byCharacter) return 0;
    const auto it = std::find(bytes.begin(), bytes.end(), t.character);
    return it == bytes.end() ? 0 : static_cast<std::size_t>(it - bytes.begin()) + 1;
}

ViStatus characterStatus(const Termination& t) {
    return t.characterIsEnd ? VI_SUCCESS : VI_SUCCESS_TERM_CHAR;
}

ViStatus readLoop(Session& s, std::span<std::byte> out, std::size_t& got) {
    const Termination t = terminationOf(s);
    const Deadline deadline = s.operationDeadline();
    got = 0;
    while (!s.pending.empty()) {
        if (got == out.size()) return VI_SUCCESS_MAX_CNT;
        PendingChunk& chunk = s.pending.front();
        const std::size_t n = std::min(chunk.size(), out.size() - got);
        const std::span<const std::byte> avail(chunk.bytes.data() + chunk.pos, n);
        if (const std::size_t stop = terminatorEnd(avail, t); stop != 0) {
            std::copy_n(avail.begin(), stop, out.begin() + static_cast<std::ptrdiff_t>(got));
            got += stop;
            chunk.pos += stop;
            const bool alsoEnd = chunk.size() == 0 && chunk.end && t.byEnd;
            if (chunk.size() == 0) s.pending.pop_front();
            return alsoEnd ? ViStatus{VI_SUCCESS} : characterStatus(t);
        }
        std::copy(avail.begin(), avail.end(), out.begin() + static_cast<std::ptrdiff_t>(got));
        got += n;
        chunk.pos += n;
        if (chunk.size() != 0) return VI_SUCCESS_MAX_CNT;
        const bool end = chunk.end;
        s.pending.pop_front();
        if (end && t.byEnd) return VI_SUCCESS;
    }
    for (;;) {
        if (got == out.size()) return VI_SUCCESS_MAX_CNT;
        const std::span<std::byte> room = out.subspan(got);
        const ReadResult r = s.transport->read(room, deadline);
        const std::size_t count = std::min(r.count, room.size());
        if (count > 0) {
            const std::span<const std::byte> fresh = room.first(count);
            if (const std::size_t stop = terminatorEnd(fresh, t); stop != 0) {
                got += stop;
                if (stop < count) {
                    s.pending.push_back(
                        {std::vector<std::byte>(fresh.begin() + static_cast<std::ptrdiff_t>(stop),
                                                fresh.end()),
                         0, r.end});
                    return characterStatus(t);
                }
                return r.end && t.byEnd ? ViStatus{VI_SUCCESS} : characterStatus(t);
            }
            got += count;
            if (tracing()) traceProgress(s.handle, got, out.size());
        }
        if (r.end && t.byEnd) return VI_SUCCESS;
        if (r.status < VI_SUCCESS) return r.status;
        // A link that keeps delivering bytes without an end still has to stop in time.
        if (deadline.passed() && got < out.size()) return VI_ERROR_TMO;
    }
}

std::string timeoutText(ViUInt32 timeoutMs) {
    return "the timeout of " + std::to_string(timeoutMs) + " ms";
}

}  // namespace

ViStatus readMessage(Session& s, std::span<std::byte> out, std::size_t& got) {
    ViStatus status = readLoop(s, out, got);
    if (status == VI_ERROR_TMO)
        status = failWith(VI_ERROR_TMO, timeoutText(s.attributes.timeoutMs) + " passed with " +
                                            std::to_string(got) + " of at most " +
                                            std::to_string(out.size()) + " bytes read");
    if (tracing()) traceRead(s.handle, out.first(got), status);
    return status;
}

ViStatus writeMessage(Session& s, std::span<const std::byte> bytes, std::size_t& sent) {
    const SessionAttributes& a = s.attributes;
    const Deadline deadline = s.operationDeadline();
    const bool appendTermChar = s.isSerial() && a.endOut == VI_ASRL_END_TERMCHAR && a.sendEnd;
    std::vector<std::byte> withTerm;
    std::span<const std::byte> wire = bytes;
    if (appendTermChar) {
        withTerm.assign(bytes.begin(), bytes.end());
        withTerm.push_back(static_cast<std::byte>(a.termChar));
        wire = withTerm;
    }
    std::size_t wireSent = 0;
    const ViStatus status = s.transport->writeCounted(wire, a.sendEnd, deadline, wireSent);
    wireSent = std::min(wireSent, wire.size());
    sent = std::min(wireSent, bytes.size());
    if (tracing()) traceWrite(s.handle, wire.first(wireSent), status);
    if (status == VI_ERROR_TMO)
        return failWith(VI_ERROR_TMO, "the instrument took " + std::to_string(wireSent) + " of " +
                                          std::to_string(wire.size()) + " bytes within " +
                                          timeoutText(a.timeoutMs));
    return status < VI_SUCCESS ? status : ViStatus{VI_SUCCESS};
}

}  // namespace qvisa

using namespace qvisa;

extern "C" {

QVISA_API ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    return atOperation(vi, "viRead", [&]() -> ViStatus {
        if (retCnt) *retCnt = 0;
        LockedSession s(vi);
        if (const ViStatus usable = s.ioStatus(); usable < VI_SUCCESS) return usable;
        if (!buf && cnt > 0) return VI_ERROR_USER_BUF;
        std::size_t got = 0;
        const ViStatus status =
            readMessage(*s, std::span(reinterpret_cast<std::byte*>(buf), cnt), got);
        if (retCnt) *retCnt = static_cast<ViUInt32>(got);
        return status;
    });
}

QVISA_API ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    return atOperation(vi, "viWrite", [&]() -> ViStatus {
        if (retCnt) *retCnt = 0;
        LockedSession s(vi);
        if (const ViStatus usable = s.ioStatus(); usable < VI_SUCCESS) return usable;
        if (!buf && cnt > 0) return VI_ERROR_USER_BUF;
        std::size_t sent = 0;
        const ViStatus status =
            writeMessage(*s, std::span(reinterpret_cast<const std::byte*>(buf), cnt), sent);
        if (retCnt) *retCnt = static_cast<ViUInt32>(sent);
        return status;
    });
}

}  // extern "C"
