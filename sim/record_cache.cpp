/*
 * Looks for an answer under the lock, makes it with the lock released when none is stored, then
 * locks again to store it. Entries are added up to the capacity; after that the one with the
 * lowest acquisition number is overwritten.
 */
#include "record_cache.h"

#include <algorithm>

namespace qvsim {

std::shared_ptr<const RecordCache::Bytes> RecordCache::answer(
    const CompletedAcquisition& acquisition, int channel, RecordLayout layout) {
    const auto same = [&](const Entry& e) {
        return e.acquisition == acquisition.number && e.channel == channel && e.layout == layout;
    };
    {
        const std::lock_guard lock(mutex_);
        const auto found = std::find_if(entries_.begin(), entries_.end(), same);
        if (found != entries_.end()) return found->answer;
    }
    auto made =
        std::make_shared<const Bytes>(traceAnswer(traceOf(acquisition, signals_, channel), layout));
    const std::lock_guard lock(mutex_);
    // Another link may have made the same answer meanwhile; it is the same bytes.
    if (std::find_if(entries_.begin(), entries_.end(), same) == entries_.end()) {
        if (entries_.size() < capacity) {
            entries_.push_back({acquisition.number, channel, layout, made});
        } else {
            const auto oldest = std::min_element(
                entries_.begin(), entries_.end(),
                [](const Entry& a, const Entry& b) { return a.acquisition < b.acquisition; });
            // An acquisition older than all those stored displaces nothing; its caller still gets
            // `made`. Equality lets another channel or layout of the same acquisition in.
            if (oldest->acquisition <= acquisition.number)
                *oldest = {acquisition.number, channel, layout, made};
        }
    }
    return made;
}

}  // namespace qvsim
