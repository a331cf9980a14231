// The waveform the inputs make: the trace a channel captures of its input signal for
// its vertical and timebase settings, quantised as the instrument's converter does it
// (record.h has the trace's scales and counts).
//
// Time. Sample i is taken at triggerTime + horizontalOffset + i x sampleInterval: the
// horizontal offset is the time of the screen's left edge relative to the trigger
// (-10 divisions puts the trigger at the right edge, -5 in the middle).
#ifndef QVSIM_WAVEFORM_SYNTHESIS_H
#define QVSIM_WAVEFORM_SYNTHESIS_H

#include <cstdint>

#include "input_signal.h"
#include "record.h"

namespace qvsim {

// The trace of `signal` for these settings, triggered at `triggerTime` (seconds on the
// signal's time axis). The same arguments give the same trace, so a stopped acquisition
// keeps its trace by keeping its trigger time. Out-of-table rows are clamped to the
// nearest row.
Trace captureTrace(const Signal& signal, int channel, const ChannelSetup& vertical,
                   const TimebaseSetup& horizontal, double triggerTime);

// The quantisation of one voltage, as captureTrace does it: round to the nearest count
// and clip to the acquisition span around the offset.
std::int32_t voltsToCount(double volts, double voltsPerCount, double offset);

}  // namespace qvsim

#endif  // QVSIM_WAVEFORM_SYNTHESIS_H
