/*
 * The C side of bench/read_waveform.py. For each line "N" on standard input: opens
 * the resource, reads channel 1's waveform once to warm up, then N times with
 * dvQV4200_readChToArr, closes the session, and prints the N durations in nanoseconds
 * on one line. Ends at the end of its input.
 */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "dvQV4200.h"

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int batch(char* resource, long rounds) {
    static ViReal64 volts[DVQV4200_MAX_TRACE_POINTS];
    ViSession vi = VI_NULL;
    ViStatus status = dvQV4200_init(resource, VI_TRUE, &vi);
    if (status < VI_SUCCESS) {
        fprintf(stderr, "cannot open %s: 0x%08X\n", resource, (unsigned)status);
        return 1;
    }
    ViInt32 points = 0;
    ViReal64 interval = 0;
    for (long i = -1; i < rounds; ++i) {
        const long long start = now_ns();
        status = dvQV4200_readChToArr(vi, 0, volts, &points, 0, &interval);
        const long long took = now_ns() - start;
        if (status < VI_SUCCESS) {
            fprintf(stderr, "reading failed: 0x%08X\n", (unsigned)status);
            return 1;
        }
        if (i >= 0) printf("%s%lld", i ? " " : "", took);
    }
    printf("\n");
    fflush(stdout);
    dvQV4200_close(vi);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s RESOURCE < rounds per batch, one batch a line\n", argv[0]);
        return 2;
    }
    char line[64];
    while (fgets(line, sizeof line, stdin)) {
        if (batch(argv[1], strtol(line, NULL, 10)) != 0) return 1;
    }
    return 0;
}
