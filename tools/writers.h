// The files an acquisition is written to, chosen by the extension: .csv, .json, .npy,
// .h5 (through the HDF5 plugin); "-" is CSV on standard output.
#ifndef QV4200_TOOL_WRITERS_H
#define QV4200_TOOL_WRITERS_H

#include <cstdio>
#include <string>

#include "acquisition.h"

namespace qv4200 {

enum class OutputFormat { Csv, Json, Npy, Hdf5 };

// The format of `path` (a usage error for an unknown extension), and, before any
// instrument traffic, the overwrite check.
OutputFormat checkedOutput(const std::string& path, bool force);

void writeAcquisition(const std::string& path, const Acquisition& acquisition, bool force);

// CSV: "#" comment lines (instrument, time, resource, simulated, settings), then a header
// row with units and one row per sample. An empty cell where a trace has no sample.
void writeCsv(FILE* out, const Acquisition& acquisition);
// JSON: one object with the metadata and each trace's axis, units and values.
void writeJson(FILE* out, const Acquisition& acquisition);
// NumPy's .npy: one float64 array, a column of times then one column per trace.
void writeNpy(FILE* out, const Acquisition& acquisition);

}  // namespace qv4200

#endif
