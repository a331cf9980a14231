// The fuzz targets' VISA: every operation of visa.h, the message-based ones over the
// scripted replies, the rest refused.
#include "fake_visa.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// In serial mode `stream` and `at` drive the reads, otherwise `replies`, `message` and
// `inMessage`. `at` stays at or below `stream.size()`, and `inMessage` returns to 0 whenever
// `message` advances.
struct Session {
    bool serial = true;
    std::vector<std::string> replies;
    std::string stream;       // serial: the replies one after another
    std::size_t at = 0;       // serial: next byte of the stream
    std::size_t message = 0;  // otherwise: the reply being read, and its next byte
    std::size_t inMessage = 0;
    ViAttrState timeout = 4000;
    ViAttrState endIn = VI_ASRL_END_TERMCHAR;
};

Session state;

// Starts from a read ended by the count or by running dry, then lets an earlier carriage return
// override that. With "1\rAB" and `cnt` 10, the first read gives 2 bytes and VI_SUCCESS_TERM_CHAR,
// the next gives "AB" and VI_ERROR_TMO. Bytes delivered with a timeout are consumed too.
ViStatus readSerial(ViPBuf buf, ViUInt32 cnt, ViUInt32* count) {
    const std::size_t available = state.stream.size() - state.at;
    std::size_t n = std::min<std::size_t>(cnt, available);
    ViStatus status = n == cnt ? VI_SUCCESS_MAX_CNT : VI_ERROR_TMO;
    if (state.endIn == VI_ASRL_END_TERMCHAR) {
        const std::size_t cr = state.stream.find('\r', state.at);
        // A carriage return that is the last byte to fit still counts as the terminator, so the
        // status is then VI_SUCCESS_TERM_CHAR rather than VI_SUCCESS_MAX_CNT.
        if (cr != std::string::npos && cr - state.at < n) {
            n = cr - state.at + 1;
            status = VI_SUCCESS_TERM_CHAR;
        }
    }
    std::memcpy(buf, state.stream.data() + state.at, n);
    state.at += n;
    *count = static_cast<ViUInt32>(n);
    return status;
}

// A read never crosses into the next reply. A 10-byte reply read with `cnt` 4 gives 4 and 4 bytes
// with VI_SUCCESS_MAX_CNT, then 2 with VI_SUCCESS.
ViStatus readMessage(ViPBuf buf, ViUInt32 cnt, ViUInt32* count) {
    if (state.message >= state.replies.size()) return VI_ERROR_TMO;
    const std::string& reply = state.replies[state.message];
    const std::size_t n = std::min<std::size_t>(cnt, reply.size() - state.inMessage);
    std::memcpy(buf, reply.data() + state.inMessage, n);
    state.inMessage += n;
    *count = static_cast<ViUInt32>(n);
    // Reaching the end stands for the END indicator, even when the count is used up by the same
    // byte. An empty reply gives a successful read of 0 bytes.
    if (state.inMessage < reply.size()) return VI_SUCCESS_MAX_CNT;
    ++state.message;
    state.inMessage = 0;
    return VI_SUCCESS;
}

}  // namespace

namespace fuzzvisa {

void reset(bool serial, std::vector<std::string> replies) {
    state = Session{};
    state.serial = serial;
    // The stream has to be built before `replies` is moved from.
    for (const std::string& reply : replies) state.stream += reply;
    state.replies = std::move(replies);
}

ViAttrState timeout() {
    return state.timeout;
}
ViAttrState endIn() {
    return state.endIn;
}

}  // namespace fuzzvisa

extern "C" {

ViStatus _VI_FUNC viOpenDefaultRM(ViPSession) {
    return VI_ERROR_NSUP_OPER;
}
ViStatus _VI_FUNC viFindRsrc(ViSession, ViConstString, ViPFindList, ViPUInt32, ViChar[]) {
    return VI_ERROR_NSUP_OPER;
}
ViStatus _VI_FUNC viFindNext(ViFindList, ViChar[]) {
    return VI_ERROR_NSUP_OPER;
}
ViStatus _VI_FUNC viOpen(ViSession, ViConstRsrc, ViAccessMode, ViUInt32, ViPSession) {
    return VI_ERROR_NSUP_OPER;
}
ViStatus _VI_FUNC viClose(ViObject) {
    return VI_SUCCESS;
}

// Attributes not handled here are accepted and dropped, so setting them succeeds although reading
// them back fails.
ViStatus _VI_FUNC viSetAttribute(ViObject, ViAttr attribute, ViAttrState value) {
    if (attribute == VI_ATTR_TMO_VALUE) {
        state.timeout = value;
    } else if (attribute == VI_ATTR_ASRL_END_IN) {
        if (!state.serial) return VI_ERROR_NSUP_ATTR;
        state.endIn = value;
    }
    return VI_SUCCESS;
}

// The width written through `value` depends on the attribute: 16 bits for the interface type, 32
// for the timeout. The caller's variable must match.
ViStatus _VI_FUNC viGetAttribute(ViObject, ViAttr attribute, void* value) {
    switch (attribute) {
        case VI_ATTR_INTF_TYPE:
            *static_cast<ViUInt16*>(value) = state.serial ? VI_INTF_ASRL : VI_INTF_TCPIP;
            return VI_SUCCESS;
        case VI_ATTR_TMO_VALUE:
            *static_cast<ViUInt32*>(value) = static_cast<ViUInt32>(state.timeout);
            return VI_SUCCESS;
        default:
            return VI_ERROR_NSUP_ATTR;
    }
}

ViStatus _VI_FUNC viStatusDesc(ViObject, ViStatus, ViChar desc[]) {
    desc[0] = '\0';
    return VI_WARN_UNKNOWN_STATUS;
}

ViStatus _VI_FUNC viRead(ViSession, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    // Must start at 0, because `readMessage` returns without setting it once the replies are used
    // up.
    ViUInt32 count = 0;
    const ViStatus status =
        state.serial ? readSerial(buf, cnt, &count) : readMessage(buf, cnt, &count);
    if (retCnt != nullptr) *retCnt = count;
    return status;
}

// Reports everything as written and keeps nothing: replies follow the script, whatever the command
// says.
ViStatus _VI_FUNC viWrite(ViSession, ViConstBuf, ViUInt32 cnt, ViPUInt32 retCnt) {
    if (retCnt != nullptr) *retCnt = cnt;
    return VI_SUCCESS;
}

ViStatus _VI_FUNC viSetBuf(ViSession, ViUInt16, ViUInt32) {
    return VI_SUCCESS;
}
ViStatus _VI_FUNC viFlush(ViSession, ViUInt16) {
    return VI_SUCCESS;
}
ViStatus _VI_FUNC viLock(ViSession, ViAccessMode, ViUInt32, ViConstKeyId, ViKeyId) {
    return VI_SUCCESS;
}
ViStatus _VI_FUNC viUnlock(ViSession) {
    return VI_SUCCESS;
}
ViStatus _VI_FUNC viReadSTB(ViSession, ViPUInt16) {
    return VI_ERROR_NSUP_OPER;
}
ViStatus _VI_FUNC viClear(ViSession) {
    return VI_SUCCESS;
}

ViStatus _VI_FUNC viVPrintf(ViSession, ViConstString writeFmt, va_list params) {
    char text[4096];
    // The text is formatted only to exercise the format and its arguments, then discarded. Output
    // longer than the buffer is cut and still succeeds, as only a negative result is an error.
    return std::vsnprintf(text, sizeof text, writeFmt, params) < 0 ? VI_ERROR_INV_FMT : VI_SUCCESS;
}

ViStatus _VI_FUNCC viPrintf(ViSession vi, ViConstString writeFmt, ...) {
    va_list params;
    va_start(params, writeFmt);
    const ViStatus status = viVPrintf(vi, writeFmt, params);
    va_end(params);
    return status;
}

ViStatus _VI_FUNC viVScanf(ViSession, ViConstString, va_list) {
    return VI_ERROR_NSUP_OPER;
}
ViStatus _VI_FUNCC viScanf(ViSession, ViConstString, ...) {
    return VI_ERROR_NSUP_OPER;
}
ViStatus _VI_FUNCC viQueryf(ViSession, ViConstString, ViConstString, ...) {
    return VI_ERROR_NSUP_OPER;
}

// The driver bounds its calls through qvisa's extension when the header is in reach.
ViStatus _VI_FUNC qvisaSetOperationBound(ViSession, ViUInt32) {
    return VI_SUCCESS;
}

}  // extern "C"
