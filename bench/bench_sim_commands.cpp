// The simulator's command path: parsing and running program messages as the driver
// sends them, and the answers that move blocks.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "instrument.h"
#include "instrument_link.h"
#include "options.h"
#include "program_message.h"

namespace {

void send(qvsim::InstrumentLink& link, std::string_view message) {
    link.receive({reinterpret_cast<const std::uint8_t*>(message.data()), message.size()});
}

// The seven commands of a vertical channel setup and the status check that follows.
void VerticalSetupAndStatusCheck(benchmark::State& state) {
    qvsim::Instrument instrument(qvsim::defaultOptions());
    qvsim::InstrumentLink link(instrument);
    std::vector<std::uint8_t> response;
    const std::string_view messages =
        "DISP:TRAC:Y:PDIV2 1\rDISP:TRAC:STAT2 1\rINP2:COUP DC\rSENS:BAND2:AUTO 0\r"
        "VOLT2:RANG:PTP 800mV\rVOLT2:RANG:OFFS 0.500000\rDISP:TRAC:Y:PDIV2 10\r*ESR?\r";
    for (auto _ : state) {
        send(link, messages);
        link.takeResponse(response);
        benchmark::DoNotOptimize(response.data());
    }
}
BENCHMARK(VerticalSetupAndStatusCheck);

// Lexing alone: a compound message with a 1024-byte block.
void ParseSetupMessage(benchmark::State& state) {
    std::vector<std::uint8_t> message;
    for (char c : std::string_view("SYST:SET #41024")) message.push_back(std::uint8_t(c));
    message.resize(message.size() + 1024, 0x0D);
    for (auto _ : state) {
        auto parsed = qvsim::parseProgramMessage(message);
        benchmark::DoNotOptimize(parsed.units.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(message.size()));
}
BENCHMARK(ParseSetupMessage);

// A setup out and back in, as a save to the PC and a recall do it.
void SetupRoundTrip(benchmark::State& state) {
    qvsim::Instrument instrument(qvsim::defaultOptions());
    qvsim::InstrumentLink link(instrument);
    std::vector<std::uint8_t> setup;
    for (auto _ : state) {
        send(link, "SYST:SET?\r");
        link.takeResponse(setup);
        std::string recall = "SYST:SET ";
        recall.append(setup.begin(), setup.end() - 2);
        recall += '\r';
        send(link, recall);
    }
}
BENCHMARK(SetupRoundTrip);

// "TRAC? INT1" once an iteration, after `setup` (none: the defaults); the last record.
std::vector<std::uint8_t> traceQueries(benchmark::State& state, std::string_view setup) {
    qvsim::Instrument instrument(qvsim::defaultOptions());
    qvsim::InstrumentLink link(instrument);
    std::vector<std::uint8_t> record;
    if (!setup.empty()) send(link, setup);
    for (auto _ : state) {
        send(link, "TRAC? INT1\r");
        link.takeResponse(record);
        benchmark::DoNotOptimize(record.data());
    }
    return record;
}

// "TRAC? INT1" in the record layout the driver selects at init ("FORM:DINT 1", the
// text header), on a running acquisition.
void TraceQueryTextHeader(benchmark::State& state) {
    if (traceQueries(state, "FORM INT;FORM:DINT 1\r").size() < 10000)
        state.SkipWithError("no text-header record");
}
BENCHMARK(TraceQueryTextHeader);

// "TRAC? INT1" on a running acquisition: a new trace, encoded, every time.
void TraceQuery(benchmark::State& state) {
    traceQueries(state, "");
}
BENCHMARK(TraceQuery);

// "TRAC? INT1" on a stopped acquisition: the record of the acquisition it keeps.
void TraceQueryStopped(benchmark::State& state) {
    traceQueries(state, "TRIG:RUN:STAT 0\r");
}
BENCHMARK(TraceQueryStopped);

}  // namespace

BENCHMARK_MAIN();
