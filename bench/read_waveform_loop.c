/*
 * The C side of bench/read_waveform.py, loaded into the benchmark's own process: reads
 * channel 1's waveform `rounds` times on an open session with dvQV4200_readChToArr,
 * each timed from C, so that the C call and the Python package run on the same
 * session, in the same process, taking turns.
 */
#include <time.h>

#include "dvQV4200.h"

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* Fills nanoseconds[0 .. rounds-1]; returns the first failing status, else VI_SUCCESS. */
__attribute__((visibility("default"))) ViStatus bench_read_waveform(ViSession vi, int rounds,
                                                                    long long nanoseconds[]) {
    static ViReal64 volts[DVQV4200_MAX_TRACE_POINTS];
    ViInt32 points = 0;
    ViReal64 interval = 0;
    for (int i = 0; i < rounds; ++i) {
        const long long start = now_ns();
        const ViStatus status = dvQV4200_readChToArr(vi, 0, volts, &points, 0, &interval);
        nanoseconds[i] = now_ns() - start;
        if (status < VI_SUCCESS) return status;
    }
    return VI_SUCCESS;
}
