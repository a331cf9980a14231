/*
 * The job a user's program does, through the driver: open with the identity check,
 * set up channels 1 and 2 and the timebase, read both channels in volts, close.
 * bench/probes/job_pyvisa.py does the same job as a plain pyvisa-py script.
 *     driver_job RESOURCE REPEATS
 * Prints "job_ns N" for each repetition, timed inside the process.
 */
#define _POSIX_C_SOURCE 200809L /* clock_gettime */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "dvQV4200.h"

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static ViStatus job(const char* resource) {
    static ViReal64 volts[2][DVQV4200_MAX_TRACE_POINTS];
    ViSession vi = VI_NULL;
    ViInt32 points = 0;
    ViReal64 interval = 0;
    ViStatus status = dvQV4200_init((ViRsrc)resource, VI_TRUE, &vi);
    ViInt16 channel;
    if (status < VI_SUCCESS) return status;
    for (channel = 1; channel <= 2 && status >= VI_SUCCESS; ++channel)
        status = dvQV4200_verticalSetup(vi, channel, VI_TRUE, DVQV4200_COUPLING_DC,
                                        DVQV4200_PROBE_X1, DVQV4200_SENS_4V, 0.0, VI_FALSE);
    if (status >= VI_SUCCESS) status = dvQV4200_horizontalSetup(vi, DVQV4200_TIMEBASE_500US, 0.0);
    for (channel = 0; channel < 2 && status >= VI_SUCCESS; ++channel) {
        status = dvQV4200_readChToArr(vi, channel, volts[channel], &points, 0, &interval);
        if (status >= VI_SUCCESS && points != 2500) status = VI_ERROR_INSTR_INTERPRETING_RESPONSE;
    }
    dvQV4200_close(vi);
    return status;
}

int main(int argc, char** argv) {
    int repeats, i;
    if (argc != 3) {
        fprintf(stderr, "usage: driver_job RESOURCE REPEATS\n");
        return 2;
    }
    repeats = atoi(argv[2]);
    for (i = 0; i < repeats; ++i) {
        const long long start = now_ns();
        const ViStatus status = job(argv[1]);
        const long long took = now_ns() - start;
        if (status < VI_SUCCESS) {
            fprintf(stderr, "driver_job: the job failed: 0x%08lX\n",
                    (unsigned long)(ViUInt32)status);
            return 1;
        }
        printf("job_ns %lld\n", took);
    }
    return 0;
}
