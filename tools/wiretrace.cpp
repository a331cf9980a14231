#include "wiretrace.h"

#include "progress.h"
#include "text.h"

#include <chrono>
#include <cstring>
#include <ctime>

#if __has_include(<qvisa_ext.h>)
#include <qvisa_ext.h>
#endif

namespace qv4200 {

// Hex is chosen when more than an eighth of over 16 bytes is binary: of 40 bytes, 5 binary ones
// still give escaped text (5 * 8 is not above 40), 6 give hex. Shorter data is always shown as
// text.
std::string showBytes(const unsigned char* data, std::size_t count) {
    std::size_t binary = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char c = data[i];
        binary += (c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c >= 0x7F;
    }
    // Mostly binary (a block's data): the first bytes in hex.
    if (count > 16 && binary * 8 > count) return hexSummary(data, count);
    return printable(std::string_view(reinterpret_cast<const char*>(data), count));
}

#ifdef QVISA_HAVE_EXTENSIONS
namespace {

void traceLine(void* context, const qvisaTraceRecord* record) {
    if (record->event == QVISA_TRACE_WRITE || record->event == QVISA_TRACE_READ) {
        Progress::moved(record->count);
    }
    if (record->event == QVISA_TRACE_PROGRESS) {
        Progress::reading(record->count, static_cast<std::size_t>(record->value));
        return;
    }
    auto* out = static_cast<FILE*>(context);
    if (out == nullptr) return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
        1000000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    // The buffer holds the longest text this format makes.
    (void)std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    switch (record->event) {
        case QVISA_TRACE_WRITE:
        case QVISA_TRACE_READ:
            // The trace is best effort: a trace that cannot be written must not stop the I/O.
            (void)std::fprintf(out, "%s.%06lld %s %6u  %s\n", stamp, static_cast<long long>(micros),
                               record->event == QVISA_TRACE_WRITE ? ">>" : "<<",
                               static_cast<unsigned>(record->count),
                               showBytes(record->data, record->count).c_str());
            break;
        case QVISA_TRACE_OPEN:
            (void)std::fprintf(out, "%s.%06lld open %.*s -> 0x%08X\n", stamp,
                               static_cast<long long>(micros), static_cast<int>(record->count),
                               reinterpret_cast<const char*>(record->data),
                               static_cast<unsigned>(record->status));
            break;
        default:
            break;
    }
    (void)std::fflush(out);
}

}  // namespace

// A null `out` is allowed and still installs the callback, for the progress display.
void startWireWatch(FILE* out) {
    qvisaSetTrace(traceLine, out);
}
void stopWireWatch() {
    qvisaSetTrace(nullptr, nullptr);
}
#else
// The notice goes to the trace stream itself, and only if a trace was asked for.
void startWireWatch(FILE* out) {
    if (out)
        std::fprintf(out,
                     "qv4200: --trace needs the qvisa I/O layer; this build uses another VISA\n");
}
void stopWireWatch() {}
#endif

}  // namespace qv4200
