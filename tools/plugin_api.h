// The entry points of the tool's plugins: shared objects loaded only when their output
// is asked for, so that a run without a plot or an HDF5 file maps neither PLplot (with
// cairo, pango and X11) nor HDF5 (with its network libraries).
#ifndef QV4200_TOOL_PLUGIN_API_H
#define QV4200_TOOL_PLUGIN_API_H

#include <cstddef>

#include "acquisition.h"

namespace qv4200 {

struct PlotRequest {
    const Acquisition* acquisition;
    const char* path;    // .png or .svg
    const char* device;  // the PLplot device: "pngcairo" or "svg"
    int width;           // pixels (SVG: points)
    int height;
};

}  // namespace qv4200

// Each returns 0, or non-zero with what went wrong in `error` (at most `size` bytes,
// terminated).
extern "C" {
using Qv4200PlotFn = int (*)(const qv4200::PlotRequest* request, char* error, std::size_t size);
using Qv4200Hdf5Fn = int (*)(const qv4200::Acquisition* acquisition, const char* path, char* error,
                             std::size_t size);
}

#define QV4200_PLOT_ENTRY "qv4200_plot"
#define QV4200_HDF5_ENTRY "qv4200_write_hdf5"
#define QV4200_PLOT_PLUGIN "qv4200-plot.so"
#define QV4200_HDF5_PLUGIN "qv4200-hdf5.so"

#endif
