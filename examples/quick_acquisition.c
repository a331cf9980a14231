/*
 * quick_acquisition: one waveform from a QV4200 in a handful of calls.
 *
 * Opens the instrument named on the command line, lets dvQV4200_example() set up the
 * channel, the timebase and an automatic edge trigger and read the trace, and prints
 * the number of points, the sample interval and the lowest and highest voltage.
 *
 *   quick_acquisition ASRL/dev/ttyUSB0::INSTR [channel 1-4]
 *   quick_acquisition TCPIP::192.0.2.7::INSTR
 */
#include <stdio.h>
#include <stdlib.h>

#include "dvQV4200.h"

/* Timebase row 17 (500 us per division) shows five periods of a 1 kHz signal; the
   driver's fixed offset of -250 units is then -0.5 division. Sensitivity row 7 is the
   4 V range, 0.5 V per division. Coupling 1 is DC. */
enum { TIMEBASE_500US = 17, RANGE_4V = 7, COUPLING_DC = 1 };

static int report(ViSession vi, const char* what, ViStatus status) {
    ViChar message[DVQV4200_ERROR_MESSAGE_SIZE];
    dvQV4200_errorMessage(vi, status, message);
    fprintf(stderr, "%s failed: 0x%08lX %s\n", what, (unsigned long)(ViUInt32)status, message);
    return 1;
}

int main(int argc, char** argv) {
    /* The most values any waveform call writes: the record's layout is not known before. */
    static ViReal64 waveform[DVQV4200_MAX_TRACE_POINTS];
    ViSession vi = VI_NULL;
    ViInt32 points = 0;
    ViReal64 interval = 0.0;
    ViInt16 channel = 0;
    ViStatus status;
    ViReal64 lowest, highest;
    ViInt32 i;
    int failed = 0;

    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s RESOURCE [CHANNEL 1-4]\n", argv[0]);
        return 2;
    }
    if (argc == 3) {
        int n = atoi(argv[2]);
        if (n < 1 || n > 4) {
            fprintf(stderr, "channel must be 1 to 4\n");
            return 2;
        }
        channel = (ViInt16)(n - 1); /* the waveform functions count channels from 0 */
    }

    status = dvQV4200_init(argv[1], VI_TRUE, &vi);
    if (status < VI_SUCCESS) return report(vi, "dvQV4200_init", status);

    status = dvQV4200_example(vi, channel, TIMEBASE_500US, RANGE_4V, COUPLING_DC, waveform, &points,
                              0, &interval);
    if (status < VI_SUCCESS) {
        failed = report(vi, "dvQV4200_example", status);
    } else if (points < 1 || points > DVQV4200_MAX_TRACE_POINTS) {
        fprintf(stderr, "unexpected number of points: %ld\n", (long)points);
        failed = 1;
    } else {
        lowest = highest = waveform[0];
        for (i = 1; i < points; ++i) {
            if (waveform[i] < lowest) lowest = waveform[i];
            if (waveform[i] > highest) highest = waveform[i];
        }
        printf("points: %ld\n", (long)points);
        printf("sample interval: %g s\n", interval);
        printf("minimum: %.6f V\n", lowest);
        printf("maximum: %.6f V\n", highest);
    }

    dvQV4200_close(vi);
    return failed;
}
