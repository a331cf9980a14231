// Files the tool writes on the PC, under one policy: an existing file is refused unless
// --force was given, and a file appears only complete (written beside its destination
// under a temporary name, then renamed into place). Nothing that already existed is
// ever removed, except the destination itself with --force.
#ifndef QV4200_TOOL_OUTPUT_FILE_H
#define QV4200_TOOL_OUTPUT_FILE_H

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "replace_file.h"

#include "signals.h"

namespace qv4200 {

// Whether `path` is standard output ("-") or a device, a pipe or a socket (/dev/null, a
// FIFO): written as it is, never replaced by a renamed file.
bool isStream(const std::filesystem::path& path);

// Throws a usage error when `path` exists and `force` is false; checked before any
// instrument traffic, so that a long acquisition is not lost at its end.
void refuseExisting(const std::filesystem::path& path, bool force);

// A file being written: a temporary file in the destination's directory until commit()
// (removed also when a signal ends the run); "-", a device or a pipe written directly.
class OutputFile {
public:
    OutputFile(std::filesystem::path destination, bool force);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The temporary file, open for writing; or its name, for writers that open files
    // themselves (the HDF5 and plot plugins).
    FILE* stream() { return stream_; }
    const std::filesystem::path& temporaryPath() const { return temporary_; }
    const std::filesystem::path& destination() const { return destination_; }

    // Closes the temporary file (a failed write is an I/O error) and renames it to the
    // destination; without --force a destination that appeared meanwhile is kept.
    void commit();

private:
    std::filesystem::path destination_;
    std::filesystem::path temporary_;
    std::unique_ptr<dvqv::files::ReplacingFile> replacing_;
    FILE* stream_ = nullptr;
    bool force_;
    bool committed_ = false;
    bool direct_ = false;  // "-", a device or a pipe: no temporary file
};

// Moves a complete file into place under the same policy.
void moveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to, bool force);

// A fresh directory beside `near` (made with mkdtemp), removed with what the tool put in
// it when it goes; for driver calls that write files under a name of their own.
class WorkDirectory {
public:
    explicit WorkDirectory(const std::filesystem::path& near);
    ~WorkDirectory();
    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// For a driver call that writes a PC file under a name of its own: runs `write` with the
// path `name` in a fresh directory beside `destination`, then moves what it wrote into
// place under the policy above.
template <typename Write>
void writeBeside(const std::filesystem::path& destination, const std::string& name, bool force,
                 Write write) {
    WorkDirectory work(destination);
    const std::filesystem::path written = work.path() / name;
    write(written.string());
    withoutCleanup([&] { moveIntoPlace(written, destination, force); });
}

}  // namespace qv4200

#endif
