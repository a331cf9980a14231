// The driver calls the benchmarks time, by name: "trace" reads channel 1's waveform
// (dvQV4200_readChToArr), "config" sets up channel 1, the edge trigger and the
// timebase (dvQV4200_verticalSetup, dvQV4200_setGeneralTrigger,
// dvQV4200_horizontalSetup), each with settings the simulator accepts.
#ifndef BENCH_PROBES_OPERATIONS_H
#define BENCH_PROBES_OPERATIONS_H

#include <string_view>

#include "dvQV4200.h"

namespace probe {

using Operation = ViStatus (*)(ViSession vi);

// nullptr for a name that is none of them.
Operation operationNamed(std::string_view name);

// Opens `resource` with the identity check, or exits the program saying why.
ViSession openOrExit(const char* program, const char* resource);
// Exits the program saying why when `status` is an error.
void checkOrExit(const char* program, const char* what, ViSession vi, ViStatus status);

}  // namespace probe

#endif  // BENCH_PROBES_OPERATIONS_H
