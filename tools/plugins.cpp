/*
 * Loads the plot and HDF5 plugins when they are called for and turns each failure into a
 * ToolError. Both writers take the same path: find and open the library, look up its C entry
 * point, call it with a buffer for a message, and read that buffer if the result is non-zero.
 * Handles are not closed, so a loaded plugin stays mapped until the process ends.
 */
#include "plugins.h"

#include <dlfcn.h>

#include <array>
#include <filesystem>

#include "errors.h"
#include "text.h"
#include "plugin_api.h"

namespace qv4200 {
namespace {

namespace fs = std::filesystem;

// The plugin beside the program (the build tree), else in the installed plugin directory
// relative to the program, so that an installed tree can be moved.
void* load(const char* name) {
    std::error_code ec;
    // The link names the real program file, however the program was started, so the search does
    // not depend on the current directory or PATH.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec).parent_path();
    std::string tried;
    for (const fs::path& candidate : {self / name, self / QV4200_PLUGIN_RELDIR / name}) {
        // A missing file leaves `tried` empty, which ends as "not installed"; a file that is there
        // but fails to load leaves its dlerror text, the last one if both fail.
        if (!fs::exists(candidate, ec)) continue;
        // RTLD_NOW makes unresolved symbols fail here, where the error can be reported, and not in
        // the middle of a plot.
        if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        tried = dlerror();
    }
    throw ToolError(exitInstrument,
                    std::string("cannot load the plugin ") + name +
                        (tried.empty() ? std::string(": not installed") : ": " + tried));
}

template <typename Fn>
Fn entry(void* handle, const char* name) {
    // dlsym knows no types: Fn must match the plugin's function exactly, and a mismatch would go
    // unnoticed here.
    auto fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (fn == nullptr) throw ToolError(exitInstrument, std::string("plugin without ") + name);
    return fn;
}

}  // namespace

void checkPlotName(const std::string& path) {
    if (!endsWithIgnoringCase(path, ".png") && !endsWithIgnoringCase(path, ".svg")) {
        throw ToolError(exitUsage, "--plot " + path + ": give a file ending in .png or .svg");
    }
}

void writeHdf5(const std::string& path, const Acquisition& acquisition) {
    void* handle = load(QV4200_HDF5_PLUGIN);
    // Zero-filled, so that a plugin that fails without writing a message yields an empty one.
    std::array<char, 512> error{};
    const int rc = entry<Qv4200Hdf5Fn>(handle, QV4200_HDF5_ENTRY)(&acquisition, path.c_str(),
                                                                  error.data(), error.size());
    if (rc != 0) throw ToolError(exitInstrument, std::string("HDF5: ") + error.data());
}

void plotAcquisition(const std::string& path, const std::string& format,
                     const Acquisition& acquisition) {
    // The user's name decides the format, as `path` may be a temporary name with another ending.
    // After this check, whatever is not .svg is .png.
    checkPlotName(format);
    void* handle = load(QV4200_PLOT_PLUGIN);
    const PlotRequest request{&acquisition, path.c_str(),
                              endsWithIgnoringCase(format, ".svg") ? "svg" : "pngcairo", 1000, 700};
    std::array<char, 512> error{};
    const int rc =
        entry<Qv4200PlotFn>(handle, QV4200_PLOT_ENTRY)(&request, error.data(), error.size());
    if (rc != 0) throw ToolError(exitInstrument, std::string("plot: ") + error.data());
}

}  // namespace qv4200
