/*
 * The public header as a C99 program sees it: every prototype compiles as C, links
 * against the driver with C linkage, and the status codes have the values and
 * messages an application relies on. Exits non-zero on the first mismatch.
 */
#include <stdio.h>
#include <string.h>

#include <visa.h>

#include "dvQV4200.h"

/* Runs its checks from the static to the live: the function table first, then the compile-time
   constants, and last one real driver call through a VISA resource manager session. A failed check
   prints its reason to stderr and returns 1, so later checks do not run. AnyFunction only gives
   addresses of differing signatures one element type; calling through it without casting back
   would be undefined behaviour. */
typedef void (*AnyFunction)(void);

int main(void) {
    /* Taking each address makes the linker resolve every exported function. */
    const AnyFunction exported[] = {
        (AnyFunction)dvQV4200_init,
        (AnyFunction)dvQV4200_close,
        (AnyFunction)dvQV4200_reset,
        (AnyFunction)dvQV4200_selfTest,
        (AnyFunction)dvQV4200_errorQuery,
        (AnyFunction)dvQV4200_errorMessage,
        (AnyFunction)dvQV4200_revisionQuery,
        (AnyFunction)dvQV4200_writeInstrData,
        (AnyFunction)dvQV4200_readInstrData,
        (AnyFunction)dvQV4200_verticalSetup,
        (AnyFunction)dvQV4200_horizontalSetup,
        (AnyFunction)dvQV4200_horizontalDisplay,
        (AnyFunction)dvQV4200_setWaveformDisplay,
        (AnyFunction)dvQV4200_FFT,
        (AnyFunction)dvQV4200_setOptionDisplay,
        (AnyFunction)dvQV4200_runAutoset,
        (AnyFunction)dvQV4200_runAcquisition,
        (AnyFunction)dvQV4200_setGeneralTrigger,
        (AnyFunction)dvQV4200_setPulsTrigger,
        (AnyFunction)dvQV4200_setDelayedTrigger,
        (AnyFunction)dvQV4200_setCountTrigger,
        (AnyFunction)dvQV4200_setVideoTrigger,
        (AnyFunction)dvQV4200_readChToArr,
        (AnyFunction)dvQV4200_readFileToArr,
        (AnyFunction)dvQV4200_readChToFile,
        (AnyFunction)dvQV4200_writeFileToMem,
        (AnyFunction)dvQV4200_example,
        (AnyFunction)dvQV4200_setCursors,
        (AnyFunction)dvQV4200_readCursors,
        (AnyFunction)dvQV4200_readMeasurement,
        (AnyFunction)dvQV4200_fileTransfer,
        (AnyFunction)dvQV4200_saveSetup,
        (AnyFunction)dvQV4200_setHardcopy,
        (AnyFunction)dvQV4200_runHardcopy,
        (AnyFunction)dvQV4200_Meterconfig,
        (AnyFunction)dvQV4200_readMeterMeas,
    };
    size_t i;
    ViSession rm = VI_NULL;
    ViChar message[256];
    ViStatus status;

    /* The printed index is the zero-based place in the table: 0 is dvQV4200_init, 35 is
       dvQV4200_readMeterMeas. */
    for (i = 0; i < sizeof exported / sizeof exported[0]; ++i) {
        if (exported[i] == NULL) {
            fprintf(stderr, "function %u has no address\n", (unsigned)i);
            return 1;
        }
    }
    /* Counts the table's entries, not the header's prototypes, so a new function needs both an
       entry above and a new number here. */
    if (sizeof exported / sizeof exported[0] != 36) {
        fprintf(stderr, "expected 36 exported functions\n");
        return 1;
    }
    /* ViStatus is signed and error codes have the top bit set, so the casts compare bit patterns:
       0xBFFC0003 is negative as a ViStatus. VI_ERROR_FAIL_ID is tested for its sign alone. */
    if ((ViUInt32)VI_ERROR_PARAMETER3 != 0xBFFC0003UL ||
        (ViUInt32)VI_ERROR_INSTR_PARAMETER9 != 0xBFFC0809UL ||
        (ViUInt32)DVQV4200_ERROR_INSTRUMENT_SPECIFIC != 0xBFFC0900UL ||
        (ViUInt32)DVQV4200_ERROR_FILE_CONTENT_INVALID != 0xBFFC0910UL || VI_ERROR_FAIL_ID >= 0) {
        fprintf(stderr, "status code values differ\n");
        return 1;
    }
    if (strcmp(DVQV4200_REVISION, "Rev 1.0, 04/2005,CVI 6.0") != 0) {
        fprintf(stderr, "revision text differs\n");
        return 1;
    }

    /* Positive VISA statuses are warnings, so only a negative one stops the check. */
    status = viOpenDefaultRM(&rm);
    if (status < 0) {
        /* Going through ViUInt32 first prevents sign extension where long has 64 bits, which would
           print sixteen digits instead of eight. */
        fprintf(stderr, "viOpenDefaultRM: 0x%08lx\n", (unsigned long)(ViUInt32)status);
        return 1;
    }
    /* The session passed is the resource manager's, with no dvQV4200_init before it, so this
       lookup must work without an instrument. Here a warning fails too, as only VI_SUCCESS passes. */
    status = dvQV4200_errorMessage(rm, DVQV4200_ERROR_FILENAME_USED, message);
    if (status != VI_SUCCESS || strcmp(message, "ERROR: Filename already used") != 0) {
        fprintf(stderr, "errorMessage: 0x%08lx \"%s\"\n", (unsigned long)(ViUInt32)status, message);
        return 1;
    }
    viClose(rm);
    puts("C header check passed");
    return 0;
}
