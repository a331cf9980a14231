// The per-thread cause of the last failure.
#include "cause.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "qvisa_ext.h"
#include "status.h"

namespace qvisa {

namespace {

struct LastFailure {
    ViStatus status = VI_SUCCESS;
    std::string cause;
    std::uint64_t count = 0;
};

LastFailure& lastFailure() {
    thread_local LastFailure last;
    return last;
}

}  // namespace

ViStatus failWith(ViStatus status, std::string_view cause) noexcept {
    LastFailure& last = lastFailure();
    last.status = status;
    ++last.count;
    try {
        last.cause.assign(cause);
    } catch (...) {
        last.cause.clear();  // out of memory: the status still tells
    }
    return status;
}

ViStatus failWithErrno(ViStatus status, int error, std::string_view context) noexcept {
    try {
        return failWith(status, errnoText(error, context));
    } catch (...) {
        return failWith(status, {});
    }
}

std::string errnoText(int error, std::string_view context) {
    std::string text(context);
    if (!text.empty()) text += ": ";
    // strerror_r in its GNU form returns the text, which may not be in the buffer.
    char buffer[128];
    text += strerror_r(error, buffer, sizeof buffer);
    if (!text.empty() && text.size() > context.size()) {
        // "No such file or directory" reads as part of a sentence: small first letter.
        const std::size_t first = context.empty() ? 0 : context.size() + 2;
        if (first < text.size() && text[first] >= 'A' && text[first] <= 'Z')
            text[first] = static_cast<char>(text[first] - 'A' + 'a');
    }
    return text;
}

std::string lastCause() {
    return lastFailure().cause;
}

ViStatus restate(ViStatus status) {
    lastFailure().status = status;
    return status;
}

std::uint64_t failuresRecorded() {
    return lastFailure().count;
}

ViStatus settle(ViStatus status, std::uint64_t before) {
    if (status >= VI_SUCCESS) return status;
    LastFailure& last = lastFailure();
    if (last.count == before) {
        // "Timeout expired before operation completed." reads as a cause without its
        // capital and full stop.
        std::string_view text = describeStatus(status);
        if (text.ends_with('.')) text.remove_suffix(1);
        std::string cause(text.empty() ? "failed" : text);
        if (cause[0] >= 'A' && cause[0] <= 'Z' &&
            !(cause.size() > 1 && cause[1] >= 'A' && cause[1] <= 'Z'))
            cause[0] = static_cast<char>(cause[0] - 'A' + 'a');
        return failWith(status, cause);
    }
    last.status = status;  // a layer above gave the failure another status
    return status;
}

}  // namespace qvisa

extern "C" QVISA_API ViStatus qvisaLastCause(ViChar cause[], ViUInt32 size) {
    // Nothing here allocates; the catch is the boundary every export has.
    try {
        const qvisa::LastFailure& last = qvisa::lastFailure();
        if (cause && size > 0) {
            const std::size_t n = std::min<std::size_t>(last.cause.size(), size - 1);
            std::memcpy(cause, last.cause.data(), n);
            cause[n] = '\0';
        }
        return last.status;
    } catch (...) {
        return VI_ERROR_SYSTEM_ERROR;
    }
}
