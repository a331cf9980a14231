/* Opens the instrument named on the command line and prints its identification. */
#include <stdio.h>

#include <dvQV4200.h>

int main(int argc, char** argv) {
    ViSession vi = VI_NULL;
    ViChar driverRevision[DVQV4200_DRIVER_REVISION_SIZE] = "";
    ViChar instrumentRevision[DVQV4200_INSTRUMENT_REVISION_SIZE] = "";
    ViChar message[DVQV4200_ERROR_MESSAGE_SIZE] = "";
    ViStatus status;

    if (argc != 2) {
        fprintf(stderr, "usage: identify RESOURCE\n");
        return 2;
    }
    /* A failed open skips the revision query, so both failures reach the one error branch below.
       Warnings are positive and count as success. */
    status = dvQV4200_init(argv[1], VI_TRUE, &vi);
    if (status >= VI_SUCCESS) {
        status = dvQV4200_revisionQuery(vi, driverRevision, instrumentRevision);
    }
    if (status < VI_SUCCESS) {
        dvQV4200_errorMessage(vi, status, message);
        /* Going through ViUInt32 stops sign extension where long has 64 bits: a timeout prints as
           BFFF0015, not FFFFFFFFBFFF0015. */
        fprintf(stderr, "error 0x%08lX: %s\n", (unsigned long)(ViUInt32)status, message);
        return 1;
    }
    printf("instrument: %s\n", instrumentRevision);
    printf("driver: %s\n", driverRevision);
    /* The exit code is 1 if closing fails, otherwise 0. */
    return dvQV4200_close(vi) < VI_SUCCESS;
}
