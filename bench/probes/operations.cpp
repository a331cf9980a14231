/*
 * Looks up the driver operations to be timed and opens the session they run on. An operation
 * returns its status to the caller, while a failed open or check prints the reason and ends the
 * program with status 1, so callers get no error to handle from those.
 */
#include "operations.h"

#include <cstdio>
#include <cstdlib>

namespace probe {

namespace {

ViStatus readTrace(ViSession vi) {
    // Static, so the array takes no stack and isn't set up anew on each call. Calls share it, so
    // they must not overlap.
    static ViReal64 volts[DVQV4200_MAX_TRACE_POINTS];
    ViInt32 points = 0;
    ViReal64 interval = 0;
    // Channel 0 here is the one configure sets up as 1: this call counts channels from 0.
    const ViStatus status = dvQV4200_readChToArr(vi, 0, volts, &points, 0, &interval);
    if (status >= VI_SUCCESS && points <= 0) return VI_ERROR_INSTR_INTERPRETING_RESPONSE;
    return status;
}

ViStatus configure(ViSession vi) {
    ViStatus status = dvQV4200_verticalSetup(vi, 1, VI_TRUE, DVQV4200_COUPLING_DC,
                                             DVQV4200_PROBE_X1, DVQV4200_SENS_4V, 0.0, VI_FALSE);
    if (status < VI_SUCCESS) return status;
    status = dvQV4200_setGeneralTrigger(vi, 0, DVQV4200_SLOPE_RISING, DVQV4200_TRIG_COUPLING_DC, 0,
                                        DVQV4200_TRIG_MODE_AUTO, 0.0, 4e-8);
    if (status < VI_SUCCESS) return status;
    return dvQV4200_horizontalSetup(vi, DVQV4200_TIMEBASE_500US, 0.0);
}

}  // namespace

Operation operationNamed(std::string_view name) {
    if (name == "trace") return &readTrace;
    if (name == "config") return &configure;
    return nullptr;
}

ViSession openOrExit(const char* program, const char* resource) {
    ViSession vi = VI_NULL;
    const ViStatus status = dvQV4200_init(const_cast<ViRsrc>(resource), VI_TRUE, &vi);
    if (status < VI_SUCCESS) {
        std::fprintf(stderr, "%s: dvQV4200_init(%s): 0x%08X\n", program, resource,
                     static_cast<unsigned>(status));
        std::exit(1);
    }
    return vi;
}

void checkOrExit(const char* program, const char* what, ViSession vi, ViStatus status) {
    // Positive statuses are VISA warnings and pass as success.
    if (status >= VI_SUCCESS) return;
    ViChar message[DVQV4200_ERROR_MESSAGE_SIZE] = "";
    dvQV4200_errorMessage(vi, status, message);
    std::fprintf(stderr, "%s: %s: 0x%08X %s\n", program, what, static_cast<unsigned>(status),
                 message);
    std::exit(1);
}

}  // namespace probe
