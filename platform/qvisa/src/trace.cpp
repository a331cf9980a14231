// The trace extension. The observer is called with a shared lock held, so that
// qvisaSetTrace (exclusive) returns only when no call into the old observer runs.
#include "trace.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace qvisa {

namespace {

struct Observer {
    std::shared_mutex lock;
    qvisaTraceFn fn = nullptr;
    void* context = nullptr;
    std::atomic<bool> installed{false};
};

Observer& observer() {
    static Observer instance;
    return instance;
}

void report(const qvisaTraceRecord& record) {
    Observer& o = observer();
    if (!o.installed.load(std::memory_order_acquire)) return;
    const std::shared_lock guard(o.lock);
    if (o.fn) o.fn(o.context, &record);
}

const ViByte* bytesOf(std::span<const std::byte> bytes) {
    return reinterpret_cast<const ViByte*>(bytes.data());
}

}  // namespace

bool tracing() {
    return observer().installed.load(std::memory_order_acquire);
}

void traceOpen(ViSession vi, std::string_view resource, ViStatus status) {
    report({QVISA_TRACE_OPEN, vi, reinterpret_cast<const ViByte*>(resource.data()),
            static_cast<ViUInt32>(resource.size()), 0, 0, status});
}

void traceClose(ViSession vi, ViStatus status) {
    report({QVISA_TRACE_CLOSE, vi, nullptr, 0, 0, 0, status});
}

void traceWrite(ViSession vi, std::span<const std::byte> bytes, ViStatus status) {
    report(
        {QVISA_TRACE_WRITE, vi, bytesOf(bytes), static_cast<ViUInt32>(bytes.size()), 0, 0, status});
}

void traceRead(ViSession vi, std::span<const std::byte> bytes, ViStatus status) {
    report(
        {QVISA_TRACE_READ, vi, bytesOf(bytes), static_cast<ViUInt32>(bytes.size()), 0, 0, status});
}

void traceProgress(ViSession vi, std::size_t soFar, std::size_t of) {
    report({QVISA_TRACE_PROGRESS, vi, nullptr, static_cast<ViUInt32>(soFar), 0, of, VI_SUCCESS});
}

void traceSetAttribute(ViSession vi, ViAttr attribute, ViAttrState value, ViStatus status) {
    report({QVISA_TRACE_SET_ATTR, vi, nullptr, 0, attribute, value, status});
}

void traceSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size, ViStatus status) {
    report({QVISA_TRACE_SET_BUF, vi, nullptr, 0, mask, size, status});
}

}  // namespace qvisa

extern "C" QVISA_API void qvisaSetTrace(qvisaTraceFn fn, void* context) {
    // Only taking the lock could throw (a system error), and there is no status to say so.
    try {
        qvisa::Observer& o = qvisa::observer();
        const std::unique_lock guard(o.lock);
        o.fn = fn;
        o.context = context;
        o.installed.store(fn != nullptr, std::memory_order_release);
    } catch (...) {
    }
}
