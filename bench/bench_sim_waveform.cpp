// The simulator's waveform engine per answer: a trace captured and encoded for
// "TRAC? INTn", a measurement on it, and a screen hardcopy.
#include <benchmark/benchmark.h>

#include "input_signal.h"
#include "measure.h"
#include "record.h"
#include "screen.h"
#include "waveform_synthesis.h"

namespace {

using namespace qvsim;

void captureAndEncode(benchmark::State& state) {
    const Signal signal = defaultSignal(1);
    double trigger = 0.0;
    for (auto _ : state) {
        const Trace t = captureTrace(signal, 1, ChannelSetup{}, TimebaseSetup{}, trigger);
        benchmark::DoNotOptimize(traceAnswer(t));
        // Moves the trigger on by 1 ms each time, so that successive iterations don't capture from
        // the same instant.
        trigger += 1e-3;
    }
}
BENCHMARK(captureAndEncode);

void noiseCapture(benchmark::State& state) {
    // Noise in place of a default signal, and nothing encoded, so the loop times captureTrace
    // alone.
    const Signal signal{Waveshape::Noise, 0, 0.1, 0, 0, 7};
    for (auto _ : state)
        benchmark::DoNotOptimize(captureTrace(signal, 1, ChannelSetup{}, TimebaseSetup{}, 0.0));
}
BENCHMARK(noiseCapture);

void frequencyMeasurement(benchmark::State& state) {
    // The trace is captured once, before the loop, so only measure is timed.
    const std::vector<double> volts =
        captureTrace(defaultSignal(2), 2, ChannelSetup{}, TimebaseSetup{}, 0.0).volts();
    for (auto _ : state) benchmark::DoNotOptimize(measure(Measurement::Frequency, volts, 4e-6));
}
BENCHMARK(frequencyMeasurement);

void screenHardcopy(benchmark::State& state) {
    const std::vector<double> volts =
        captureTrace(defaultSignal(1), 1, ChannelSetup{}, TimebaseSetup{}, 0.0).volts();
    const ScreenTrace traces[] = {{1, false, volts, 1.0, 0.0}};
    // Arg(0) and Arg(1) run this without and with colour. The ScreenContent is built inside the
    // timed loop, so its cost counts along with the rendering.
    const bool colour = state.range(0) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(renderScreen(ScreenContent{traces, {}}, colour));
}
BENCHMARK(screenHardcopy)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
