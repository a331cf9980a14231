/*
 * The C side of bench/read_waveform.py: opens a resource, then for each line "N" on
 * standard input reads channel 1's waveform N times with dvQV4200_readChToArr and
 * prints the N durations in nanoseconds on one line. A line "q" or the end of input
 * closes the session.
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

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s RESOURCE\n", argv[0]);
        return 2;
    }
    ViSession vi = VI_NULL;
    ViStatus status = dvQV4200_init(argv[1], VI_TRUE, &vi);
    if (status < VI_SUCCESS) {
        fprintf(stderr, "cannot open %s: 0x%08X\n", argv[1], (unsigned)status);
        return 1;
    }
    static ViReal64 volts[DVQV4200_MAX_TRACE_POINTS];
    ViInt32 points = 0;
    ViReal64 interval = 0;
    char line[64];
    while (fgets(line, sizeof line, stdin) && line[0] != 'q') {
        const long rounds = strtol(line, NULL, 10);
        for (long i = 0; i < rounds; ++i) {
            const long long start = now_ns();
            status = dvQV4200_readChToArr(vi, 0, volts, &points, 0, &interval);
            const long long took = now_ns() - start;
            if (status < VI_SUCCESS) {
                fprintf(stderr, "reading failed: 0x%08X\n", (unsigned)status);
                return 1;
            }
            printf("%s%lld", i ? " " : "", took);
        }
        printf("\n");
        fflush(stdout);
    }
    dvQV4200_close(vi);
    return 0;
}
