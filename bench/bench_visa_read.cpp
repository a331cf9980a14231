// viRead throughput over the loop transport: whole replies that end with END, replies
// that come in small chunks, many short replies split by the termination character
// out of large chunks (the pending-bytes path), and viScanf of a number.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <qvisa_ext.h>

namespace {

// Hands out `reply` again and again, at most `chunk` bytes per read, END at its end.
struct StreamPeer {
    std::string reply;
    std::size_t chunk;
    std::size_t pos = 0;

    static ViStatus write(void*, const ViByte*, ViUInt32, ViBoolean) { return VI_SUCCESS; }
    static ViStatus read(void* context, ViByte* buf, ViUInt32 max, ViUInt32* count, ViBoolean* end,
                         ViUInt32) {
        auto* self = static_cast<StreamPeer*>(context);
        // Takes the smallest of the caller's room, the chunk and what is left of the reply. Given
        // room enough, a 10300-byte reply in chunks of 4096 goes out as 4096, 4096 and 2108 bytes,
        // the last with END.
        const std::size_t n =
            std::min({static_cast<std::size_t>(max), self->chunk, self->reply.size() - self->pos});
        std::memcpy(buf, self->reply.data() + self->pos, n);
        self->pos += n;
        *count = static_cast<ViUInt32>(n);
        *end = self->pos == self->reply.size() ? VI_TRUE : VI_FALSE;
        // Starting over here makes the supply endless, so the benchmarks can read again and again
        // without writing a query.
        if (*end) self->pos = 0;
        return VI_SUCCESS;
    }
};

// Registers the peer under a name and opens a session to it. qvisa is given the peer's address, so
// the peer must outlive the Session; callers declare it first, and it is destroyed last.
class Session {
public:
    Session(const char* name, StreamPeer& peer) : name_(name) {
        const qvisaLoopPeer callbacks{&peer, &StreamPeer::write, &StreamPeer::read, nullptr};
        qvisaRegisterLoopPeer(name, &callbacks);
        viOpenDefaultRM(&rm_);
        viOpen(rm_, ("LOOP::" + std::string(name) + "::INSTR").c_str(), VI_NULL, 0, &vi_);
    }
    ~Session() {
        // Closing the resource manager also closes the sessions opened through it, vi_ included.
        // The peer is taken away only after that.
        viClose(rm_);
        qvisaRegisterLoopPeer(name_.c_str(), nullptr);
    }
    ViSession vi() const { return vi_; }

private:
    std::string name_;
    ViSession rm_ = VI_NULL;
    ViSession vi_ = VI_NULL;
};

void readReplies(benchmark::State& state, std::size_t replySize, std::size_t chunk) {
    StreamPeer peer{std::string(replySize, 'x'), chunk};
    Session session("bench-read", peer);
    std::vector<ViByte> buffer(replySize);
    for (auto _ : state) {
        ViUInt32 got = 0;
        const ViStatus status =
            viRead(session.vi(), buffer.data(), static_cast<ViUInt32>(buffer.size()), &got);
        // Plain VI_SUCCESS means the read ended with END. A read that merely filled the buffer
        // would return VI_SUCCESS_MAX_CNT and count as a failure.
        if (status != VI_SUCCESS || got != replySize) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * replySize));
}

void BM_ReadWholeReply(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    readReplies(state, size, size);
}
BENCHMARK(BM_ReadWholeReply)->Arg(16)->Arg(512)->Arg(10300)->Arg(1 << 20);

void BM_ReadChunkedReply(benchmark::State& state) {
    readReplies(state, 10300, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_ReadChunkedReply)->Arg(64)->Arg(512)->Arg(4096);

void BM_ReadShortRepliesByTermChar(benchmark::State& state) {
    const std::string one = "+1.2345E-03\n";
    std::string many;
    for (int i = 0; i < 1000; ++i) many += one;
    // The 1000 replies of 12 bytes form one stream of 12000, with END only after the last. Each
    // viRead must therefore stop at the newline, and bytes received beyond it have to wait for the
    // next call.
    StreamPeer peer{many, many.size()};
    Session session("bench-termchar", peer);
    viSetAttribute(session.vi(), VI_ATTR_TERMCHAR, '\n');
    viSetAttribute(session.vi(), VI_ATTR_TERMCHAR_EN, VI_TRUE);
    std::vector<ViByte> buffer(512);
    for (auto _ : state) {
        ViUInt32 got = 0;
        const ViStatus status = viRead(session.vi(), buffer.data(), 512, &got);
        // A read ended by the termination character returns VI_SUCCESS_TERM_CHAR, a positive
        // status, so the test is for errors only, and the length shows that the split was right.
        if (status < VI_SUCCESS || got != one.size()) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * one.size()));
}
BENCHMARK(BM_ReadShortRepliesByTermChar);

void BM_ScanfReal(benchmark::State& state) {
    StreamPeer peer{"+1.2345E-03\r", 64};
    Session session("bench-scanf", peer);
    // Empties the read buffer after each viScanf, so the carriage return left behind by one number
    // doesn't reach the next scan.
    viSetAttribute(session.vi(), VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS);
    for (auto _ : state) {
        double value = 0;
        if (viScanf(session.vi(), "%lf", &value) != VI_SUCCESS) state.SkipWithError("scan failed");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ScanfReal);

}  // namespace

BENCHMARK_MAIN();
