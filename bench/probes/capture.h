// The messages a stretch of driver work moved, seen through qvisa's trace extension:
// every viWrite's bytes and every viRead's reply, in order, for one session.
#ifndef BENCH_PROBES_CAPTURE_H
#define BENCH_PROBES_CAPTURE_H

#include <cstddef>
#include <vector>

#include <qvisa_ext.h>

namespace probe {

struct Message {
    bool written;  // a viWrite (else a viRead)
    std::size_t size;
    std::vector<ViByte> bytes;  // when kept
};

class Capture {
public:
    // Records what `vi` moves from now until the capture is destroyed; without
    // `keepBytes` only the messages' sizes.
    explicit Capture(ViSession vi, bool keepBytes = true);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    const std::vector<Message>& messages() const { return messages_; }
    std::size_t bytesWritten() const;
    std::size_t bytesRead() const;

private:
    static void observe(void* context, const qvisaTraceRecord* record);
    ViSession vi_;
    bool keepBytes_;
    std::vector<Message> messages_;
};

// Moves exactly the captured bytes again with bare viWrite and viRead (each read asks
// for the size that came); `reply` receives what is read. VI_ERROR_IO when a message
// comes back with another size.
ViStatus replay(ViSession vi, const std::vector<Message>& messages, std::vector<ViByte>& reply);

}  // namespace probe

#endif  // BENCH_PROBES_CAPTURE_H
