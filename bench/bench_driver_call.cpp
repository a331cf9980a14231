// Whole driver calls over the LOOP peer, in process: dvQV4200_readChToArr and the
// configuration calls (bench/probes/operations.h), against a bare viWrite/viRead
// replay of the bytes each moved. The peer answers as the simulator does, from a
// cache: each distinct message is run once by an in-process simulator and its answer
// kept, so that the figures are the driver's and qvisa's work, not the simulator's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <qvisa_ext.h>

#include "capture.h"
#include "instrument.h"
#include "instrument_link.h"
#include "operations.h"
#include "options.h"

namespace {

// Answers the loop transport from a map keyed by the whole message, and runs a message through the
// simulator only when it isn't in the map yet. A repeated query therefore gets its first answer
// again, even where the simulator would by then answer differently. The object registers its own
// address as the callbacks' context, so it can't be copied and must outlive the session that talks
// to it.
class CachedInstrument {
public:
    CachedInstrument() {
        const qvisaLoopPeer peer{this, &CachedInstrument::write, &CachedInstrument::read, nullptr};
        qvisaRegisterLoopPeer(name, &peer);
    }
    ~CachedInstrument() { qvisaRegisterLoopPeer(name, nullptr); }
    CachedInstrument(const CachedInstrument&) = delete;
    CachedInstrument& operator=(const CachedInstrument&) = delete;

    static constexpr const char* name = "bench-driver-call";
    static constexpr const char* resource = "LOOP::bench-driver-call::INSTR";

private:
    static ViStatus write(void* context, const ViByte* bytes, ViUInt32 count, ViBoolean end) {
        auto* self = static_cast<CachedInstrument*>(context);
        self->message_.append(reinterpret_cast<const char*>(bytes), count);
        // A message may arrive in several pieces. The lookup waits for the one with END, so that
        // the key is the complete message.
        if (!end) return VI_SUCCESS;
        auto found = self->answers_.find(self->message_);
        if (found == self->answers_.end()) {
            self->link_.receive({reinterpret_cast<const std::uint8_t*>(self->message_.data()),
                                 self->message_.size()},
                                true);
            std::vector<std::uint8_t> answer, more;
            // Joins the parts the link has ready into one answer. A command with no response is
            // kept too, as an empty answer, and isn't run again.
            while (self->link_.takeResponse(more))
                answer.insert(answer.end(), more.begin(), more.end());
            found = self->answers_.emplace(self->message_, std::move(answer)).first;
        }
        // Points into the map rather than copying. std::map doesn't move its elements on
        // insertion, so the pointer stays good while other answers are added. A new message drops
        // whatever was unread of the previous reply.
        self->reply_ = &found->second;
        self->replied_ = 0;
        self->message_.clear();
        return VI_SUCCESS;
    }

    static ViStatus read(void* context, ViByte* buf, ViUInt32 max, ViUInt32* count, ViBoolean* end,
                         ViUInt32) {
        auto* self = static_cast<CachedInstrument*>(context);
        // Nothing asked, an empty answer and an answer read to its end all give a timeout at once,
        // without waiting.
        if (!self->reply_ || self->replied_ == self->reply_->size()) return VI_ERROR_TMO;
        const std::size_t n = std::min<std::size_t>(max, self->reply_->size() - self->replied_);
        std::memcpy(buf, self->reply_->data() + self->replied_, n);
        self->replied_ += n;
        *count = static_cast<ViUInt32>(n);
        *end = self->replied_ == self->reply_->size() ? VI_TRUE : VI_FALSE;
        return VI_SUCCESS;
    }

    qvsim::Instrument instrument_{qvsim::defaultOptions()};
    qvsim::InstrumentLink link_{instrument_};
    std::map<std::string, std::vector<std::uint8_t>> answers_;
    std::string message_;
    const std::vector<std::uint8_t>* reply_ = nullptr;
    std::size_t replied_ = 0;
};

void driverCall(benchmark::State& state, const char* operationName) {
    CachedInstrument instrument;
    const probe::Operation operation = probe::operationNamed(operationName);
    const ViSession vi = probe::openOrExit("bench_driver_call", CachedInstrument::resource);
    // This untimed first call fills the cache, so that the same messages in the loop below are
    // answered from the map.
    if (operation(vi) < VI_SUCCESS) state.SkipWithError("the call failed");
    for (auto _ : state) {
        if (operation(vi) < VI_SUCCESS) state.SkipWithError("the call failed");
    }
    dvQV4200_close(vi);
}

void wireReplay(benchmark::State& state, const char* operationName) {
    CachedInstrument instrument;
    const probe::Operation operation = probe::operationNamed(operationName);
    const ViSession vi = probe::openOrExit("bench_driver_call", CachedInstrument::resource);
    // Runs once before the capture, so that what is recorded is a repeat call, like those
    // driverCall times.
    operation(vi);
    std::vector<probe::Message> messages;
    {
        // The inner scope removes the trace callback before timing starts, and the messages are
        // copied out before the capture goes.
        const probe::Capture capture(vi);
        if (operation(vi) < VI_SUCCESS) state.SkipWithError("the call failed");
        messages = capture.messages();
    }
    std::vector<ViByte> reply;
    for (auto _ : state) {
        if (probe::replay(vi, messages, reply) < VI_SUCCESS) state.SkipWithError("replay failed");
    }
    dvQV4200_close(vi);
}

BENCHMARK_CAPTURE(driverCall, readChToArr, "trace");
BENCHMARK_CAPTURE(wireReplay, readChToArr, "trace");
BENCHMARK_CAPTURE(driverCall, configuration, "config");
BENCHMARK_CAPTURE(wireReplay, configuration, "config");

}  // namespace

BENCHMARK_MAIN();
