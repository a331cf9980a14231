/*
 * The driver's own trace rate on a link: channels 1 and 2 read in volts, again and
 * again, for as long as asked. The panel's frames (qv4200 serve) are measured against it.
 *     trace_rate RESOURCE SECONDS
 * Prints "pairs N" and "seconds S" (both channels read N times in S seconds).
 */
#define _POSIX_C_SOURCE 200809L /* clock_gettime */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "dvQV4200.h"

static double now_s(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    static ViReal64 volts[DVQV4200_MAX_TRACE_POINTS];
    ViSession vi = VI_NULL;
    ViInt32 points = 0;
    ViReal64 interval = 0;
    ViStatus status;
    double seconds, start, end;
    long pairs = 0;
    ViInt16 channel;
    if (argc != 3) {
        fprintf(stderr, "usage: trace_rate RESOURCE SECONDS\n");
        return 2;
    }
    seconds = atof(argv[2]);
    status = dvQV4200_init(argv[1], VI_TRUE, &vi);
    start = now_s();
    end = start;
    while (status >= VI_SUCCESS && end - start < seconds) {
        for (channel = 0; channel < 2 && status >= VI_SUCCESS; ++channel)
            status = dvQV4200_readChToArr(vi, channel, volts, &points, 0, &interval);
        end = now_s();
        if (status >= VI_SUCCESS) ++pairs;
    }
    if (vi != VI_NULL) dvQV4200_close(vi);
    if (status < VI_SUCCESS) {
        fprintf(stderr, "trace_rate: a read failed: 0x%08lX\n", (unsigned long)(ViUInt32)status);
        return 1;
    }
    printf("pairs %ld\nseconds %.6f\n", pairs, end - start);
    return 0;
}
