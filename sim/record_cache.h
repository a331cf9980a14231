// The answers to "TRAC? INTn" of the latest acquisitions, each captured and encoded once.
// An answer depends on nothing but its acquisition (when it triggered and the settings
// it was taken with), the channel's signal and the record layout. The signals are the
// instrument's for its lifetime and every acquisition has a number of its own, so an
// answer is given again only for the very acquisition it was made from: a new
// acquisition (a running instrument makes one for every query) is always a new record,
// and a stopped one gives the same bytes without the work.
//
// Thread-safe. The capture and encoding run outside the cache's lock and outside the
// instrument's: links that read traces at once work in parallel.
#ifndef QVSIM_RECORD_CACHE_H
#define QVSIM_RECORD_CACHE_H

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "input_signal.h"
#include "model.h"
#include "record.h"

namespace qvsim {

class RecordCache {
public:
    using Bytes = std::vector<std::uint8_t>;
    // Four channels in both layouts.
    static constexpr std::size_t capacity = 8;

    explicit RecordCache(const std::array<Signal, 4>& signals) : signals_(signals) {}

    // The complete answer (record and trailer) for channel 1 to 4 of `acquisition`.
    std::shared_ptr<const Bytes> answer(const CompletedAcquisition& acquisition, int channel,
                                        RecordLayout layout);

private:
    struct Entry {
        std::uint64_t acquisition;
        int channel;
        RecordLayout layout;
        std::shared_ptr<const Bytes> answer;
    };

    const std::array<Signal, 4> signals_;
    std::mutex mutex_;
    std::vector<Entry> entries_;  // at most `capacity`; the oldest acquisition goes first
};

}  // namespace qvsim

#endif  // QVSIM_RECORD_CACHE_H
