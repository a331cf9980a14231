// The attributes of an event object: its type for every event, and what an I/O
// completion or an exception carries.
#include <algorithm>
#include <cstring>

#include "events.h"

namespace qvisa {

namespace {

bool carriesStatus(ViEventType type) {
    return type == VI_EVENT_IO_COMPLETION || type == VI_EVENT_EXCEPTION;
}

template <typename T>
ViStatus store(void* out, T value) {
    std::memcpy(out, &value, sizeof value);
    return VI_SUCCESS;
}

}  // namespace

bool eventHasAttribute(ViEventType type, ViAttr attribute) {
    switch (attribute) {
        case VI_ATTR_EVENT_TYPE:
            return true;
        case VI_ATTR_STATUS:
        case VI_ATTR_OPER_NAME:
            return carriesStatus(type);
        case VI_ATTR_JOB_ID:
        case VI_ATTR_BUFFER:
        case VI_ATTR_RET_COUNT_32:
        case VI_ATTR_RET_COUNT_64:
            return type == VI_EVENT_IO_COMPLETION;
        default:
            return false;
    }
}

ViStatus eventAttribute(const EventRecord& event, ViAttr attribute, void* out) {
    if (!eventHasAttribute(event.type, attribute)) return VI_ERROR_NSUP_ATTR;
    if (!out) return VI_ERROR_USER_BUF;
    switch (attribute) {
        case VI_ATTR_EVENT_TYPE:
            return store<ViEventType>(out, event.type);
        case VI_ATTR_STATUS:
            return store<ViStatus>(out, event.status);
        case VI_ATTR_JOB_ID:
            return store<ViJobId>(out, event.job);
        case VI_ATTR_BUFFER:
            return store<ViBuf>(out, event.buffer);
        case VI_ATTR_RET_COUNT_32:
            return store<ViUInt32>(out, static_cast<ViUInt32>(event.count));
        case VI_ATTR_RET_COUNT_64:
            return store<ViUInt64>(out, event.count);
        case VI_ATTR_OPER_NAME: {
            // A string attribute fills a caller's buffer of 256 characters.
            const std::size_t n = std::min<std::size_t>(event.operation.size(), 255);
            std::memcpy(out, event.operation.data(), n);
            static_cast<char*>(out)[n] = '\0';
            return VI_SUCCESS;
        }
        default:
            return VI_ERROR_NSUP_ATTR;
    }
}

}  // namespace qvisa
