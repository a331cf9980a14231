/*
 * Records the successful reads and writes qvisa reports for one session, and moves them again
 * without the driver. The capture's address serves as the callback's context for as long as the
 * object lives, and each matching report adds a message to its list. replay works through such a
 * list in order and stops at the first failure or difference in size.
 */
#include "capture.h"

namespace probe {

Capture::Capture(ViSession vi, bool keepBytes) : vi_(vi), keepBytes_(keepBytes) {
    qvisaSetTrace(&Capture::observe, this);
}

Capture::~Capture() {
    qvisaSetTrace(nullptr, nullptr);
}

void Capture::observe(void* context, const qvisaTraceRecord* record) {
    auto* self = static_cast<Capture*>(context);
    if (record->vi != self->vi_ || record->status < VI_SUCCESS) return;
    if (record->event != QVISA_TRACE_WRITE && record->event != QVISA_TRACE_READ) return;
    Message message{record->event == QVISA_TRACE_WRITE, record->count, {}};
    // replay sends these bytes, so its writes need a capture made with keepBytes; a read needs
    // only its size.
    if (self->keepBytes_) message.bytes.assign(record->data, record->data + record->count);
    self->messages_.push_back(std::move(message));
}

std::size_t Capture::bytesWritten() const {
    std::size_t n = 0;
    for (const Message& m : messages_) n += m.written ? m.size : 0;
    return n;
}

std::size_t Capture::bytesRead() const {
    std::size_t n = 0;
    for (const Message& m : messages_) n += m.written ? 0 : m.size;
    return n;
}

ViStatus replay(ViSession vi, const std::vector<Message>& messages, std::vector<ViByte>& reply) {
    for (const Message& m : messages) {
        ViUInt32 count = 0;
        const auto size = static_cast<ViUInt32>(m.size);
        // Grows but never shrinks, so repeated replays with the same vector stop allocating.
        if (!m.written && reply.size() < m.size) reply.resize(m.size);
        const ViStatus status = m.written ? viWrite(vi, m.bytes.data(), size, &count)
                                          : viRead(vi, reply.data(), size, &count);
        if (status < VI_SUCCESS) return status;
        if (count != size) return VI_ERROR_IO;
    }
    return VI_SUCCESS;
}

}  // namespace probe
