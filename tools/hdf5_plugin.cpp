// The HDF5 writer, a plugin: one dataset of float64 per trace, named by its label, with
// attributes for its units, scale, sample interval, time origin and settings; the file's
// root carries the instrument, the resource, the time and the simulated flag.
#include <hdf5.h>

#include <cstdio>
#include <string>

#include "plugin_api.h"

namespace {

using qv4200::Acquisition;
using qv4200::Trace;

// Closes an HDF5 handle on every path.
struct Handle {
    // Negative when the HDF5 call that made it failed; there is then nothing to close.
    hid_t id;
    // Has to match the kind of handle, such as H5Sclose for a dataspace. A copy of a Handle would
    // close the id twice.
    herr_t (*close)(hid_t);
    ~Handle() {
        if (id >= 0) close(id);
    }
};

// The string is stored with variable length, so no size has to be chosen; H5Awrite then wants the
// address of a char pointer, not of the characters. Text after an embedded null byte is not
// stored.
bool putString(hid_t object, const char* name, const std::string& value) {
    Handle type{H5Tcopy(H5T_C_S1), H5Tclose};
    H5Tset_size(type.id, H5T_VARIABLE);
    H5Tset_cset(type.id, H5T_CSET_UTF8);
    Handle space{H5Screate(H5S_SCALAR), H5Sclose};
    Handle attribute{H5Acreate2(object, name, type.id, space.id, H5P_DEFAULT, H5P_DEFAULT),
                     H5Aclose};
    const char* text = value.c_str();
    return attribute.id >= 0 && H5Awrite(attribute.id, type.id, &text) >= 0;
}

// The file holds a little-endian float64 on every platform; HDF5 converts from the machine's own
// double while writing.
bool putNumber(hid_t object, const char* name, double value) {
    Handle space{H5Screate(H5S_SCALAR), H5Sclose};
    Handle attribute{H5Acreate2(object, name, H5T_IEEE_F64LE, space.id, H5P_DEFAULT, H5P_DEFAULT),
                     H5Aclose};
    return attribute.id >= 0 && H5Awrite(attribute.id, H5T_NATIVE_DOUBLE, &value) >= 0;
}

bool putInteger(hid_t object, const char* name, long value) {
    Handle space{H5Screate(H5S_SCALAR), H5Sclose};
    Handle attribute{H5Acreate2(object, name, H5T_STD_I64LE, space.id, H5P_DEFAULT, H5P_DEFAULT),
                     H5Aclose};
    return attribute.id >= 0 && H5Awrite(attribute.id, H5T_NATIVE_LONG, &value) >= 0;
}

// A dataset name: the label, with the group separator replaced.
std::string datasetName(const Trace& t) {
    // HDF5 reads / as a path through groups, so "A/B" becomes "A_B". An empty label or ".", which
    // names the group itself, becomes "trace".
    std::string name = t.label;
    for (char& c : name)
        if (c == '/') c = '_';
    return name.empty() || name == "." ? "trace" : name;
}

bool writeTrace(hid_t file, const Trace& t) {
    const hsize_t size = t.values.size();
    Handle space{H5Screate_simple(1, &size, nullptr), H5Sclose};
    Handle data{H5Dcreate2(file, datasetName(t).c_str(), H5T_IEEE_F64LE, space.id, H5P_DEFAULT,
                           H5P_DEFAULT, H5P_DEFAULT),
                H5Dclose};
    if (data.id < 0) return false;
    if (size > 0 &&
        H5Dwrite(data.id, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, t.values.data()) < 0)
        return false;
    bool ok = putString(data.id, "label", t.label) && putString(data.id, "units", t.unit) &&
              putNumber(data.id, "sample_interval", t.sampleInterval) &&
              putNumber(data.id, "time_origin", t.timeOrigin) &&
              putString(data.id, "time_origin_relative_to", t.originName());
    if (t.channel) ok = ok && putInteger(data.id, "channel", *t.channel);
    if (t.voltsPerDivision) ok = ok && putNumber(data.id, "scale", *t.voltsPerDivision);
    if (t.offset) ok = ok && putNumber(data.id, "offset", *t.offset);
    ok = ok && putInteger(data.id, "clipped", t.clipped ? 1 : 0);
    for (const auto& [name, value] : t.settings)
        ok = ok && putString(data.id, ("setting " + name).c_str(), value);
    return ok;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int qv4200_write_hdf5(const Acquisition* a,
                                                                        const char* path,
                                                                        char* error,
                                                                        std::size_t size) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // failures are reported below, once
    Handle file{H5Fcreate(path, H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose};
    bool ok = file.id >= 0;
    ok = ok && putString(file.id, "instrument", a->identity) &&
         putString(file.id, "resource", a->resource) &&
         putString(file.id, "acquired", a->acquiredAt) &&
         putInteger(file.id, "simulated", a->simulated ? 1 : 0);
    for (const auto& [name, value] : a->settings)
        ok = ok && putString(file.id, ("setting " + name).c_str(), value);
    for (const Trace& t : a->traces) ok = ok && writeTrace(file.id, t);
    if (!ok) {
        // Cut to the caller's buffer, as the interface promises.
        (void)std::snprintf(error, size, "cannot write %s", path);
        return 1;
    }
    return 0;
}
