// The utility operations: reset, self-test, error queue, revisions, raw write and read.
// None of them checks the instrument's event status register afterwards.
#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "dvQV4200_internal.h"

namespace {

constexpr std::string_view resetCommand = "\r*RST\r";
constexpr std::string_view selfTestQuery = "*TST?\r";
constexpr std::string_view errorQueueQuery = "SYST:ERR?\r";
constexpr std::string_view identityQuery = "*IDN?\r";

// Room the caller provides for each text, its terminating zero included.
constexpr std::size_t testMessageCapacity = 17;
constexpr std::size_t driverRevisionCapacity = 25;
constexpr std::size_t replyTextCapacity = replyBufferSize + 1;

using Reply = std::array<ViByte, replyBufferSize>;

}  // namespace

DVQV4200_API ViStatus _VI_FUNC dvQV4200_reset(ViSession vi) {
    const ViStatus status = dvQV4200_writeText(vi, resetCommand);
    if (status < 0) return status;
    return dvQV4200_defaultInstrSetup(vi);
}

DVQV4200_API ViStatus _VI_FUNC dvQV4200_selfTest(ViSession vi, ViPInt16 testResult,
                                                 ViChar testMessage[]) {
    // The instrument takes a long while to test itself; the guard puts the usual
    // timeout back on every path.
    AttributeGuard timeout(vi, VI_ATTR_TMO_VALUE, selfTestTimeoutMs, normalTimeoutMs);
    if (timeout.status() < 0) return timeout.status();

    ViStatus status = dvQV4200_writeText(vi, selfTestQuery);
    if (status < 0) return status;
    std::array<ViByte, statusReplyMax> reply;
    ViUInt32 count = 0;
    status = viRead(vi, reply.data(), statusReplyMax, &count);
    if (status < 0) return status;
    if (rt::Scan(dvQV4200_receivedText(reply, count), "%i[b2]", testResult) < 1) {
        return VI_ERROR_INSTR_INTERPRETING_RESPONSE;
    }

    const std::span<ViChar> message(testMessage, testMessageCapacity);
    rt::Fmt(message, *testResult == 0 ? "%s<No Error" : "%s<Self test failed");
    return timeout.restore();
}

DVQV4200_API ViStatus _VI_FUNC dvQV4200_errorQuery(ViSession vi, ViPInt32 errorCode,
                                                   ViChar errorText[]) {
    ViStatus status = dvQV4200_writeText(vi, errorQueueQuery);
    if (status < 0) return status;
    Reply reply;
    ViUInt32 count = 0;
    status = viRead(vi, reply.data(), replyBufferSize, &count);
    if (status < 0) return status;
    // The number, a comma, then the rest of the line as the instrument wrote it.
    if (rt::Scan(dvQV4200_receivedText(reply, count), "%i[b4],%s[t10]", errorCode,
                 std::span<ViChar>(errorText, replyTextCapacity)) < 2) {
        return VI_ERROR_INSTR_INTERPRETING_RESPONSE;
    }
    return status;
}

DVQV4200_API ViStatus _VI_FUNC dvQV4200_revisionQuery(ViSession vi, ViChar driverRevision[],
                                                      ViChar instrumentRevision[]) {
    ViStatus status = dvQV4200_writeText(vi, identityQuery);
    if (status < 0) return status;
    Reply reply;
    ViUInt32 count = 0;
    status = viRead(vi, reply.data(), replyBufferSize, &count);
    if (status < 0) return status;
    if (rt::Scan(dvQV4200_receivedText(reply, count), "%s[t10]",
                 std::span<ViChar>(instrumentRevision, replyTextCapacity)) < 1) {
        return VI_ERROR_INSTR_INTERPRETING_RESPONSE;
    }
    rt::Fmt(std::span<ViChar>(driverRevision, driverRevisionCapacity), "%s<%s", DVQV4200_REVISION);
    return status;
}

DVQV4200_API ViStatus _VI_FUNC dvQV4200_writeInstrData(ViSession vi, ViChar writeBuffer[]) {
    // An argument of "%s", never a template: a "%" in the text goes out as it is.
    return viPrintf(vi, "%s", writeBuffer);
}

DVQV4200_API ViStatus _VI_FUNC dvQV4200_readInstrData(ViSession vi, ViInt32 numberBytesToRead,
                                                      ViChar readBuffer[], ViUInt32* numBytesRead) {
    if (numberBytesToRead < 1) return VI_ERROR_PARAMETER2;
    *numBytesRead = 0;
    // Never more than the caller asked for, and never more than one reply buffer.
    const ViUInt32 maximum = std::min(static_cast<ViUInt32>(numberBytesToRead), replyBufferSize);
    return viRead(vi, reinterpret_cast<ViPBuf>(readBuffer), maximum, numBytesRead);
}
