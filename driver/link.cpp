// Keeping the link in step with the instrument: clearing it, draining it, bringing a
// suspect link back in step, and the writes and reads every operation is built from.
#include "link.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <optional>

#include "dvQV4200_internal.h"
#include "session_data.h"

#if __has_include(<qvisa_ext.h>)
#include <qvisa_ext.h>
#endif

namespace {

using std::chrono::milliseconds;

// How often a draining serial line is looked at: often while it may still prove idle,
// less often once it is known to be sending.
constexpr std::chrono::microseconds idlePoll{200};
constexpr std::chrono::milliseconds drainPoll{5};

// Milliseconds from now until `at`, rounded up, 0 once it has passed.
ViUInt32 millisecondsUntil(rt::TimePoint at) {
    const auto left = std::chrono::ceil<milliseconds>(at - rt::Now()).count();
    if (left <= 0) return 0;
    return static_cast<ViUInt32>(std::min<long long>(left, VI_TMO_INFINITE - 1));
}

// Tells the VISA layer until when the session's operations may run.
void boundEveryOperation(ViSession vi, ViUInt32 timeoutMs) {
#ifdef QVISA_HAVE_EXTENSIONS
    qvisaSetOperationBound(vi, timeoutMs);
#else
    (void)vi;
    (void)timeoutMs;
#endif
}

// A wait of the call's own: the deadline moves by it.
void excuse(ViSession vi, rt::TimePoint::duration waited) {
    SessionData* data = dvQV4200_sessionData(vi);
    if (data != nullptr && data->callDepth > 0) data->callWaits += waited;
}

// The status byte's message-available bit: the instrument holds a reply.
constexpr ViUInt16 messageAvailable = 0x10;
// The most replies dropped unasked before one command: an instrument that keeps
// saying it has one more is left to the reads (which then see replies of wrong form).
constexpr int unaskedRepliesMax = 16;

// Drops what the link has received and nobody asked for, without waiting: on a serial
// line or a raw socket an instrument may send at any time.
void flushUnaskedInput(ViSession vi) {
    viFlush(vi, VI_IO_IN_BUF_DISCARD);
}

// A link with a status byte (VXI-11) is asked whether the instrument holds replies that
// nobody read (an extra message after an answer, a late answer); each is read and
// dropped. A link without one says so at once.
void dropWaitingReplies(ViSession vi) {
    for (int dropped = 0; dropped < unaskedRepliesMax; ++dropped) {
        ViUInt16 statusByte = 0;
        if (viReadSTB(vi, &statusByte) < VI_SUCCESS) return;
        if ((statusByte & messageAvailable) == 0) return;
        if (!dvQV4200_discardRestOfReply(vi)) return;
    }
}

// How long a serial line must stay silent to count as quiet.
rt::TimePoint::duration gap(bool heard) {
    return heard ? rt::TimePoint::duration(quietGap) : rt::TimePoint::duration(idleGap);
}

bool isSocket(ViSession vi) {
    std::array<ViChar, 256> resourceClass{};
    return viGetAttribute(vi, VI_ATTR_RSRC_CLASS, resourceClass.data()) >= VI_SUCCESS &&
           std::strcmp(resourceClass.data(), "SOCKET") == 0;
}

// Puts the session's timeout back when the resynchronisation ends.
class TimeoutKeeper {
public:
    explicit TimeoutKeeper(ViSession vi) : vi_(vi) {
        kept_ = viGetAttribute(vi, VI_ATTR_TMO_VALUE, &timeout_) >= VI_SUCCESS;
    }
    ~TimeoutKeeper() {
        if (changed_) viSetAttribute(vi_, VI_ATTR_TMO_VALUE, timeout_);
    }
    TimeoutKeeper(const TimeoutKeeper&) = delete;
    TimeoutKeeper& operator=(const TimeoutKeeper&) = delete;
    ViUInt32 timeout() const { return kept_ ? timeout_ : ViUInt32{4000}; }
    ViStatus set(ViUInt32 milliseconds) {
        changed_ = true;
        return viSetAttribute(vi_, VI_ATTR_TMO_VALUE, milliseconds);
    }

private:
    ViSession vi_;
    ViUInt32 timeout_ = 0;
    bool kept_ = false;
    bool changed_ = false;
};

// Reads replies until `expected` answers of the resynchronisation have arrived, dropping
// every other reply, until the deadline.
ViStatus awaitResyncAnswers(ViSession vi, SessionData& data, rt::TimePoint until,
                            TimeoutKeeper& timeout) {
    std::array<ViByte, 512> reply;
    bool partOfLongReply = false;
    while (data.resyncsOutstanding > 0) {
        const ViUInt32 left = millisecondsUntil(until);
        if (left == 0) return DVQV4200_ERROR_OUT_OF_STEP;
        const ViStatus set = timeout.set(left);
        if (set < VI_SUCCESS) return set;
        ViUInt32 count = 0;
        const ViStatus status =
            viRead(vi, reply.data(), static_cast<ViUInt32>(reply.size()), &count);
        if (status == VI_ERROR_TMO) return DVQV4200_ERROR_OUT_OF_STEP;
        if (status < VI_SUCCESS) return status;
        if (status == VI_SUCCESS_MAX_CNT) {
            partOfLongReply = true;
            continue;
        }
        const std::string_view text(reinterpret_cast<const char*>(reply.data()),
                                    std::min<std::size_t>(count, reply.size()));
        if (!partOfLongReply && dvQV4200_trimmedReply(text) == resyncAnswer) {
            --data.resyncsOutstanding;
        }
        partOfLongReply = false;
    }
    return VI_SUCCESS;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits from `at` on; returns how many.
std::size_t digitsAt(std::string_view text, std::size_t at) {
    std::size_t n = 0;
    while (at + n < text.size() && isDigit(text[at + n])) ++n;
    return n;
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

void dvQV4200_markLinkSuspect(ViSession vi) {
    if (SessionData* data = dvQV4200_sessionData(vi)) data->linkDirty = true;
}

ViStatus dvQV4200_refuseReply(ViSession vi) {
    dvQV4200_markLinkSuspect(vi);
    return VI_ERROR_INSTR_INTERPRETING_RESPONSE;
}

bool dvQV4200_drainUntilQuiet(ViSession vi, Expect expect) {
    const auto start = rt::Now();
    // The time the line takes to go quiet is the call's own wait.
    struct Excused {
        ViSession vi;
        rt::TimePoint start;
        ~Excused() { excuse(vi, rt::Now() - start); }
    } const excused{vi, start};
    auto quietSince = start;
    bool heard = expect == Expect::Traffic;
    for (;;) {
        ViUInt32 available = 0;
        if (viGetAttribute(vi, VI_ATTR_ASRL_AVAIL_NUM, &available) < VI_SUCCESS) {
            // A VISA that cannot tell what is waiting gets one flush and no wait.
            flushUnaskedInput(vi);
            return true;
        }
        const auto now = rt::Now();
        if (available > 0) {
            flushUnaskedInput(vi);
            quietSince = now;
            heard = true;
        } else if (now - quietSince >= gap(heard)) {
            return true;
        }
        if (now - start >= drainBound) {
            dvQV4200_markLinkSuspect(vi);
            return false;
        }
        rt::Pause(heard ? rt::TimePoint::duration(drainPoll) : rt::TimePoint::duration(idlePoll));
    }
}

bool dvQV4200_discardRestOfReply(ViSession vi) {
    std::array<ViByte, 4096> scratch;
    const auto until = rt::Now() + drainBound;
    do {
        ViUInt32 got = 0;
        const ViStatus status =
            viRead(vi, scratch.data(), static_cast<ViUInt32>(scratch.size()), &got);
        if (status != VI_SUCCESS_MAX_CNT) {
            if (status >= VI_SUCCESS) return true;
            dvQV4200_markLinkSuspect(vi);
            return false;
        }
    } while (rt::Now() < until);
    dvQV4200_markLinkSuspect(vi);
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
    // A link without a device clear has only its input to empty.
    if (status == VI_ERROR_NSUP_OPER) {
        flushUnaskedInput(vi);
        return VI_SUCCESS;
    }
    return status;
}

ViStatus dvQV4200_resynchronise(ViSession vi) {
    SessionData* data = dvQV4200_sessionData(vi);
    if (data == nullptr) return dvQV4200_clearLink(vi);
    const bool serial = dvQV4200_isSerial(vi);

    // A device clear empties the instrument's input and output: the answers of earlier
    // resynchronisations are gone with the rest. Without one (a serial line, a raw
    // socket) they may still come, and are counted; a lone carriage return first ends a
    // command that went out in part.
    bool deviceCleared = false;
    if (serial) {
        dvQV4200_drainUntilQuiet(vi);
    } else {
        const ViStatus cleared = viClear(vi);
        if (cleared < VI_SUCCESS && cleared != VI_ERROR_NSUP_OPER) return cleared;
        deviceCleared = cleared >= VI_SUCCESS && !isSocket(vi);
        flushUnaskedInput(vi);
    }
    if (deviceCleared) data->resyncsOutstanding = 0;

    // On a serial line the replies of the exchange end at their carriage return, also
    // when the call was in the middle of a block read.
    std::optional<AttributeGuard> endOfRead;
    if (serial) {
        ViUInt16 endIn = VI_ASRL_END_TERMCHAR;
        viGetAttribute(vi, VI_ATTR_ASRL_END_IN, &endIn);
        if (endIn != VI_ASRL_END_TERMCHAR) {
            endOfRead.emplace(vi, VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR, endIn);
            if (endOfRead->status() < VI_SUCCESS) return endOfRead->status();
        }
    }

    TimeoutKeeper timeout(vi);
    const auto bound = std::min<std::chrono::milliseconds>(
        std::chrono::milliseconds(timeout.timeout()), resyncBound);
    const auto until = rt::Now() + bound;

    std::array<char, 32> query{};
    const std::size_t prefix = deviceCleared ? 0 : 1;
    query[0] = '\r';
    std::memcpy(query.data() + prefix, resyncQuery.data(), resyncQuery.size());
    ViUInt32 written = 0;
    const ViStatus sent = viWrite(vi, reinterpret_cast<ViConstBuf>(query.data()),
                                  static_cast<ViUInt32>(prefix + resyncQuery.size()), &written);
    if (sent < VI_SUCCESS) return sent;
    ++data->resyncsOutstanding;

    const ViStatus status = awaitResyncAnswers(vi, *data, until, timeout);
    if (status < VI_SUCCESS) return status;
    data->linkDirty = false;
    return VI_SUCCESS;
}

CallDeadline::CallDeadline(ViSession vi, SessionData* data) : vi_(vi), data_(data) {
    if (data_ == nullptr || data_->callDepth++ > 0) return;
    data_->callStart = rt::Now();
    data_->callWaits = {};
    data_->callTimeout = 0;
}

CallDeadline::~CallDeadline() {
    if (data_ == nullptr || --data_->callDepth > 0) return;
    // The caller's own VISA operations after the call have their own timeouts only.
    boundEveryOperation(vi_, VI_TMO_INFINITE);
}

ViUInt32 dvQV4200_callTimeLeft(ViSession vi) {
    const SessionData* data = dvQV4200_sessionData(vi);
    if (data == nullptr || data->callDepth == 0 || data->callTimeout == VI_TMO_INFINITE) {
        return VI_TMO_INFINITE;
    }
    return millisecondsUntil(data->callStart + data->callWaits + milliseconds(data->callTimeout));
}

ViStatus dvQV4200_boundOperation(ViSession vi) {
    SessionData* data = dvQV4200_sessionData(vi);
    if (data == nullptr || data->callDepth == 0) return VI_SUCCESS;
    ViUInt32 timeout = 0;
    if (viGetAttribute(vi, VI_ATTR_TMO_VALUE, &timeout) < VI_SUCCESS) return VI_SUCCESS;
    data->callTimeout = std::max(data->callTimeout, timeout);
    const ViUInt32 left = dvQV4200_callTimeLeft(vi);
    if (left == 0) {
        dvQV4200_markLinkSuspect(vi);
        return VI_ERROR_TMO;
    }
    boundEveryOperation(vi, left);
    return VI_SUCCESS;
}

ViUInt32 dvQV4200_callWaitBound(ViSession vi, ViUInt32 timeoutMs) {
    SessionData* data = dvQV4200_sessionData(vi);
    if (data == nullptr || data->callDepth == 0) return timeoutMs;
    ViUInt32 session = 0;
    if (viGetAttribute(vi, VI_ATTR_TMO_VALUE, &session) >= VI_SUCCESS) {
        data->callTimeout = std::max(data->callTimeout, session);
    }
    data->callTimeout = std::max(data->callTimeout, timeoutMs);
    return std::min(timeoutMs, dvQV4200_callTimeLeft(vi));
}

void dvQV4200_wait(ViSession vi, double seconds) {
    const auto start = rt::Now();
    rt::Delay(seconds);
    excuse(vi, rt::Now() - start);
}

ViStatus dvQV4200_prepareRawLink(ViSession vi) {
    if (const ViStatus bounded = dvQV4200_boundOperation(vi); bounded < VI_SUCCESS) return bounded;
    SessionData* data = dvQV4200_sessionData(vi);
    if (data == nullptr || !data->linkDirty) return VI_SUCCESS;
    return dvQV4200_resynchronise(vi);
}

ViStatus dvQV4200_prepareLink(ViSession vi) {
    const ViStatus status = dvQV4200_prepareRawLink(vi);
    if (status < VI_SUCCESS) return status;
    // No query of the driver is outstanding when a command goes out, so whatever the
    // link holds now came unasked and would be read as the next answer.
    flushUnaskedInput(vi);
    if (!dvQV4200_isSerial(vi)) dropWaitingReplies(vi);
    return VI_SUCCESS;
}

ViStatus dvQV4200_afterWrite(ViSession vi, ViStatus status) {
    if (status < VI_SUCCESS) dvQV4200_markLinkSuspect(vi);
    return status;
}

ViStatus dvQV4200_write(ViSession vi, std::span<const ViByte> bytes) {
    const ViStatus prepared = dvQV4200_prepareLink(vi);
    if (prepared < VI_SUCCESS) return prepared;
    ViUInt32 written = 0;
    return dvQV4200_afterWrite(
        vi, viWrite(vi, bytes.data(), static_cast<ViUInt32>(bytes.size()), &written));
}

ViStatus dvQV4200_writeText(ViSession vi, std::string_view text) {
    return dvQV4200_write(vi, std::span(reinterpret_cast<const ViByte*>(text.data()), text.size()));
}

ViStatus dvQV4200_read(ViSession vi, std::span<ViByte> buffer, ViUInt32* count) {
    *count = 0;
    if (const ViStatus bounded = dvQV4200_boundOperation(vi); bounded < VI_SUCCESS) return bounded;
    const ViStatus status = viRead(vi, buffer.data(), static_cast<ViUInt32>(buffer.size()), count);
    if (status < VI_SUCCESS) dvQV4200_markLinkSuspect(vi);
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

std::string_view dvQV4200_trimmedReply(std::string_view reply) {
    while (!reply.empty() && isBlank(reply.front())) reply.remove_prefix(1);
    while (!reply.empty() && isBlank(reply.back())) reply.remove_suffix(1);
    return reply;
}

bool dvQV4200_isWholeInteger(std::string_view reply) {
    const std::string_view text = dvQV4200_trimmedReply(reply);
    const std::size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    const std::size_t digits = digitsAt(text, sign);
    return digits > 0 && sign + digits == text.size();
}

bool dvQV4200_isTextLine(std::string_view reply) {
    const std::string_view text = dvQV4200_trimmedReply(reply);
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
        return c == '\r' || c == '\n' || c == '\0';
    });
}

bool dvQV4200_isWholeNumber(std::string_view reply) {
    const std::string_view text = dvQV4200_trimmedReply(reply);
    std::size_t at = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    std::size_t mantissa = digitsAt(text, at);
    at += mantissa;
    if (at < text.size() && text[at] == '.') {
        const std::size_t fraction = digitsAt(text, at + 1);
        mantissa += fraction;
        at += 1 + fraction;
    }
    if (mantissa == 0) return false;
    if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
        std::size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        const std::size_t digits = digitsAt(text, exponent);
        if (digits == 0) return false;
        at = exponent + digits;
    }
    return at == text.size();
}
