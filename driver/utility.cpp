// The utility operations: reset, self-test, error queue, revisions, raw write and read.
// None of them checks the instrument's event status register afterwards.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "dvQV4200_internal.h"

namespace {

constexpr std::string_view resetCommand = "\r*RST\r";
constexpr std::string_view selfTestQuery = "*TST?\r";
constexpr std::string_view errorQueueQuery = "SYST:ERR?\r";
constexpr std::string_view identityQuery = "*IDN?\r";

using Reply = std::array<ViByte, replyBufferSize>;

// A fixed query and its reply, at most reply.size() bytes; *count is what arrived.
ViStatus ask(ViSession vi, std::string_view query, std::span<ViByte> reply, ViUInt32* count) {
    *count = 0;
    const ViStatus status = dvQV4200_writeText(vi, query);
    if (status < 0) return status;
    return dvQV4200_readReply(vi, reply, count);
}

// An identity is one line of text: a reply of another form (only the line end, a
// number, bytes behind its line end) answers another query.
bool isIdentity(std::string_view reply) {
    return dvQV4200_isTextLine(reply) && !dvQV4200_isWholeNumber(reply);
}

// Copies a zero-terminated text into a caller's output, which VI_NULL leaves unwritten.
template <std::size_t N>
void storeText(ViChar target[], const std::array<ViChar, N>& text) {
    if (target != VI_NULL) std::memcpy(target, text.data(), N);
}

}  // namespace

DVQV4200_API ViStatus _VI_FUNC dvQV4200_reset(ViSession vi) {
    return dvQV4200_call(vi, [&]() -> ViStatus {
        const ViStatus status = dvQV4200_writeText(vi, resetCommand);
        if (status < 0) return status;
        return dvQV4200_defaultInstrSetup(vi);
    });
}

DVQV4200_API ViStatus _VI_FUNC dvQV4200_selfTest(ViSession vi, ViPInt16 testResult,
                                                 ViChar testMessage[]) {
    return dvQV4200_call(vi, [&]() -> ViStatus {
        // The instrument takes a long while to test itself; the guard puts the usual
        // timeout back on every path.
        AttributeGuard timeout(vi, VI_ATTR_TMO_VALUE, selfTestTimeoutMs, normalTimeoutMs);
        if (timeout.status() < 0) return timeout.status();

        std::array<ViByte, statusReplyMax> reply;
        ViUInt32 count = 0;
        const ViStatus status = ask(vi, selfTestQuery, reply, &count);
        if (status < 0) return status;
        ViInt16 result = 0;
        const std::string_view text = dvQV4200_receivedText(reply, count);
        if (!dvQV4200_isWholeInteger(text) || rt::Scan(text, "%i[b2]", &result) < 1) {
            return dvQV4200_refuseReply(vi);
        }

        std::array<ViChar, DVQV4200_SELF_TEST_MESSAGE_SIZE> message{};
        rt::Fmt(message, result == 0 ? "%s<No Error" : "%s<Self test failed");
        if (testResult != VI_NULL) *testResult = result;
        storeText(testMessage, message);
        return timeout.restore();
    });
}

DVQV4200_API ViStatus _VI_FUNC dvQV4200_errorQuery(ViSession vi, ViPInt32 errorCode,
                                                   ViChar errorText[]) {
    return dvQV4200_call(vi, [&]() -> ViStatus {
        Reply reply;
        ViUInt32 count = 0;
        const ViStatus status = ask(vi, errorQueueQuery, reply, &count);
        if (status < 0) return status;
        // The number, a comma, then the rest of the line as the instrument wrote it, cut
        // to what the caller's text holds.
        ViInt32 code = 0;
        std::array<ViChar, DVQV4200_ERROR_TEXT_SIZE> text{};
        const std::string_view received = dvQV4200_receivedText(reply, count);
        // One line: bytes behind its line end belong to another reply.
        if (!dvQV4200_isTextLine(received) ||
            rt::Scan(received, "%i[b4],%s[t10]", &code, std::span<ViChar>(text)) < 2) {
            return dvQV4200_refuseReply(vi);
        }
        if (errorCode != VI_NULL) *errorCode = code;
        storeText(errorText, text);
        return status;
    });
}

DVQV4200_API ViStatus _VI_FUNC dvQV4200_revisionQuery(ViSession vi, ViChar driverRevision[],
                                                      ViChar instrumentRevision[]) {
    return dvQV4200_call(vi, [&]() -> ViStatus {
        Reply reply;
        ViUInt32 count = 0;
        const ViStatus status = ask(vi, identityQuery, reply, &count);
        if (status < 0) return status;
        std::array<ViChar, DVQV4200_INSTRUMENT_REVISION_SIZE> identity{};
        const std::string_view text = dvQV4200_receivedText(reply, count);
        if (!isIdentity(text) || rt::Scan(text, "%s[t10]", std::span<ViChar>(identity)) < 1) {
            return dvQV4200_refuseReply(vi);
        }
        std::array<ViChar, DVQV4200_DRIVER_REVISION_SIZE> revision{};
        rt::Fmt(revision, "%s<%s", DVQV4200_REVISION);
        storeText(instrumentRevision, identity);
        storeText(driverRevision, revision);
        return status;
    });
}

DVQV4200_API ViStatus _VI_FUNC dvQV4200_writeInstrData(ViSession vi, ViChar writeBuffer[]) {
    if (writeBuffer == VI_NULL) return VI_ERROR_PARAMETER2;
    return dvQV4200_call(vi, [&]() -> ViStatus {
        // The caller's own command: what the line holds may be the answer the caller
        // asked for with an earlier one, so it stays.
        const ViStatus prepared = dvQV4200_prepareRawLink(vi);
        if (prepared < 0) return prepared;
        // An argument of "%s", never a template: a "%" in the text goes out as it is.
        return viPrintf(vi, "%s", writeBuffer);
    });
}

DVQV4200_API ViStatus _VI_FUNC dvQV4200_readInstrData(ViSession vi, ViInt32 numberBytesToRead,
                                                      ViChar readBuffer[], ViUInt32* numBytesRead) {
    if (numberBytesToRead < 1) return VI_ERROR_PARAMETER2;
    if (readBuffer == VI_NULL) return VI_ERROR_PARAMETER3;
    if (numBytesRead == VI_NULL) return VI_ERROR_PARAMETER4;
    return dvQV4200_call(vi, [&]() -> ViStatus {
        *numBytesRead = 0;
        // Never more than the caller asked for, and never more than one reply buffer; the
        // rest of a longer reply stays for the caller's next read.
        const ViUInt32 maximum =
            std::min(static_cast<ViUInt32>(numberBytesToRead), ViUInt32{DVQV4200_READ_BUFFER_SIZE});
        return dvQV4200_read(vi, std::span(reinterpret_cast<ViByte*>(readBuffer), maximum),
                             numBytesRead);
    });
}
