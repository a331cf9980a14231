// A loop peer for the VISA layer's own tests that hands out replies in chunks exactly
// as a test lays them out, and records what is written with the END flag of each
// write. When it has nothing left it answers VI_ERROR_TMO at once, so a test of a
// timed-out read does not have to wait for the timeout.
#ifndef DVQV4200_TESTS_VISA_PEER_H
#define DVQV4200_TESTS_VISA_PEER_H

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qvisa_ext.h>

namespace qvtest {

struct Chunk {
    std::string bytes;
    bool end;
};

class ChunkPeer {
public:
    explicit ChunkPeer(std::string name) : name_(std::move(name)) {
        const qvisaLoopPeer peer{this, &ChunkPeer::write, &ChunkPeer::read, &ChunkPeer::clear};
        EXPECT_EQ(qvisaRegisterLoopPeer(name_.c_str(), &peer), VI_SUCCESS);
        EXPECT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
        EXPECT_EQ(viOpen(rm_, resource().c_str(), VI_NULL, 0, &vi_), VI_SUCCESS);
    }
    ~ChunkPeer() {
        viClose(rm_);
        qvisaRegisterLoopPeer(name_.c_str(), nullptr);
    }
    ChunkPeer(const ChunkPeer&) = delete;
    ChunkPeer& operator=(const ChunkPeer&) = delete;

    std::string resource() const { return "LOOP::" + name_ + "::INSTR"; }
    ViSession vi() const { return vi_; }
    ViSession rm() const { return rm_; }

    void add(std::vector<Chunk> chunks) {
        const std::lock_guard guard(lock_);
        for (Chunk& c : chunks) chunks_.push_back(std::move(c));
    }
    // Every write: its bytes and its END flag.
    std::vector<Chunk> writes() const {
        const std::lock_guard guard(lock_);
        return writes_;
    }
    int clears() const {
        const std::lock_guard guard(lock_);
        return clears_;
    }
    std::size_t chunksLeft() const {
        const std::lock_guard guard(lock_);
        return chunks_.size();
    }

private:
    static ViStatus write(void* context, const ViByte* bytes, ViUInt32 count, ViBoolean end) {
        auto* self = static_cast<ChunkPeer*>(context);
        const std::lock_guard guard(self->lock_);
        self->writes_.push_back(
            {std::string(reinterpret_cast<const char*>(bytes), count), end == VI_TRUE});
        return VI_SUCCESS;
    }
    static ViStatus read(void* context, ViByte* buf, ViUInt32 max, ViUInt32* count, ViBoolean* end,
                         ViUInt32) {
        auto* self = static_cast<ChunkPeer*>(context);
        const std::lock_guard guard(self->lock_);
        *count = 0;
        *end = VI_FALSE;
        if (self->chunks_.empty()) return VI_ERROR_TMO;
        Chunk& c = self->chunks_.front();
        const std::size_t n = std::min<std::size_t>(max, c.bytes.size());
        std::memcpy(buf, c.bytes.data(), n);
        *count = static_cast<ViUInt32>(n);
        c.bytes.erase(0, n);
        if (c.bytes.empty()) {
            *end = c.end ? VI_TRUE : VI_FALSE;
            self->chunks_.pop_front();
        }
        return VI_SUCCESS;
    }
    static ViStatus clear(void* context) {
        auto* self = static_cast<ChunkPeer*>(context);
        const std::lock_guard guard(self->lock_);
        self->chunks_.clear();
        ++self->clears_;
        return VI_SUCCESS;
    }

    std::string name_;
    ViSession rm_ = VI_NULL;
    ViSession vi_ = VI_NULL;
    mutable std::mutex lock_;
    std::deque<Chunk> chunks_;
    std::vector<Chunk> writes_;
    int clears_ = 0;
};

// One viRead of at most `count` bytes: its status and the bytes it delivered.
struct ReadOutcome {
    ViStatus status;
    std::string bytes;
};

inline ReadOutcome readUpTo(ViSession vi, ViUInt32 count) {
    // Room past `count` shows whether the read wrote beyond what it was allowed.
    std::vector<ViByte> buffer(count + 16, 0xEE);
    ViUInt32 got = 0xDEAD;
    const ViStatus status = viRead(vi, buffer.data(), count, &got);
    EXPECT_LE(got, count);
    EXPECT_TRUE(std::all_of(buffer.begin() + count, buffer.end(), [](ViByte b) {
        return b == 0xEE;
    })) << "viRead wrote past its count";
    return {status, std::string(reinterpret_cast<const char*>(buffer.data()),
                                std::min<ViUInt32>(got, count))};
}

inline ViStatus writeText(ViSession vi, std::string_view text, ViUInt32* sent = nullptr) {
    ViUInt32 n = 0;
    const ViStatus status = viWrite(vi, reinterpret_cast<const ViByte*>(text.data()),
                                    static_cast<ViUInt32>(text.size()), &n);
    if (sent) *sent = n;
    return status;
}

}  // namespace qvtest

#endif  // DVQV4200_TESTS_VISA_PEER_H
