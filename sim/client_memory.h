// Memory that all the links of one client share: the input buffers and output queues of
// the links one LAN connection opened hold no more than `limit` bytes together, however
// many links it opens, so that no client can make the instrument hold more than that.
#ifndef QVSIM_CLIENT_MEMORY_H
#define QVSIM_CLIENT_MEMORY_H

#include <atomic>
#include <cstddef>

namespace qvsim {

class ClientMemory {
public:
    static constexpr std::size_t defaultLimit = 16 * 1024 * 1024;

    explicit ClientMemory(std::size_t limit = defaultLimit) : limit_(limit) {}
    ClientMemory(const ClientMemory&) = delete;
    ClientMemory& operator=(const ClientMemory&) = delete;

    // Takes `bytes` of the client's room; false (and nothing taken) when they do not fit.
    bool take(std::size_t bytes) {
        std::size_t used = used_.load();
        do {
            if (bytes > limit_ - used) return false;
        } while (!used_.compare_exchange_weak(used, used + bytes));
        return true;
    }
    void give(std::size_t bytes) { used_ -= bytes; }
    std::size_t used() const { return used_.load(); }
    std::size_t limit() const { return limit_; }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_{0};
};

}  // namespace qvsim

#endif  // QVSIM_CLIENT_MEMORY_H
