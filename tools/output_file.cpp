/*
 * Writes through a temporary file in the destination's own directory and renames it into place
 * once its data is on disk. The OutputFile constructor refuses an existing destination and opens
 * the temporary file; the caller fills it, and commit() flushes, syncs, closes, sets the mode and
 * renames, in that order. Without a successful commit the destructor deletes the temporary file.
 * WorkDirectory does the same job for whole directories, and moveIntoPlace is the last step for
 * both.
 */
#include "output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "errors.h"

namespace qv4200 {

namespace fs = std::filesystem;

namespace {

fs::path directoryOf(const fs::path& path) {
    // Made absolute first, so that a bare name such as "a.csv" gives the current directory and not
    // an empty parent. Staying in the same directory keeps both names on one file system, which
    // rename needs.
    const fs::path parent = fs::absolute(path).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// The failure to write `path`, with the operating system's cause (errno).
ToolError cannotWrite(const fs::path& path) {
    return ToolError(exitInstrument, "cannot write " + path.string() + ": " + std::strerror(errno));
}

ToolError alreadyExists(const fs::path& path) {
    return ToolError(exitUsage, path.string() + " exists; give --force to replace it");
}

// A name made from `pattern` (ending in XXXXXX) by mkstemp or mkdtemp, which fill it in.
std::vector<char> templateName(const fs::path& pattern) {
    const std::string text = pattern.string();
    std::vector<char> name(text.begin(), text.end());
    name.push_back('\0');
    return name;
}

}  // namespace

void refuseExisting(const fs::path& path, bool force) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a symbolic link whose target is gone still
    // counts as existing.
    if (!force && fs::exists(fs::symlink_status(path, ec))) {
        throw alreadyExists(path);
    }
}

OutputFile::OutputFile(fs::path destination, bool force)
    : destination_(std::move(destination)), force_(force) {
    refuseExisting(destination_, force_);
    std::vector<char> name = templateName(directoryOf(destination_) /
                                          ("." + destination_.filename().string() + ".XXXXXX"));
    const int fd = mkstemp(name.data());
    if (fd < 0) throw cannotWrite(destination_);
    temporary_ = name.data();
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        ::close(fd);
        ::unlink(temporary_.c_str());
        throw cannotWrite(destination_);
    }
}

OutputFile::~OutputFile() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (!committed_) ::unlink(temporary_.c_str());
}

void OutputFile::commit() {
    // fflush must come first: fsync only covers what has already left the stdio buffer.
    const bool written = std::fflush(stream_) == 0 && fsync(fileno(stream_)) == 0;
    const int savedErrno = errno;
    const bool closed = std::fclose(stream_) == 0;
    // Cleared before any throw, so that the destructor does not close the stream a second time.
    stream_ = nullptr;
    if (!written || !closed) {
        // fclose may have changed errno, so the cause of a failed flush or sync is put back; if
        // only the close failed, its own errno stands.
        errno = written ? errno : savedErrno;
        throw cannotWrite(destination_);
    }
    ::chmod(
        temporary_.c_str(), 0666 & ~[] {
            // mkstemp creates the file with mode 0600; this gives it the mode of an ordinary new
            // file, 0644 under a umask of 022. The umask can only be read by setting it, hence the
            // second call to restore it.
            const mode_t mask = umask(0);
            umask(mask);
            return mask;
        }());
    moveIntoPlace(temporary_, destination_, force_);
    // Set only after the rename: when moveIntoPlace throws, the destructor still removes the
    // temporary file.
    committed_ = true;
}

void moveIntoPlace(const fs::path& from, const fs::path& to, bool force) {
    if (force) {
        if (std::rename(from.c_str(), to.c_str()) != 0) throw cannotWrite(to);
        return;
    }
    // Without --force a file that appeared at the destination meanwhile is kept.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) throw alreadyExists(to);
        throw cannotWrite(to);
    }
}

WorkDirectory::WorkDirectory(const fs::path& near) {
    std::vector<char> name = templateName(directoryOf(near) / ".qv4200-XXXXXX");
    if (mkdtemp(name.data()) == nullptr) {
        throw ToolError(exitInstrument, "cannot make a directory beside " + near.string() + ": " +
                                            std::strerror(errno));
    }
    path_ = name.data();
}

WorkDirectory::~WorkDirectory() {
    // Only what is inside the directory the tool made itself.
    std::error_code ec;
    // The error_code form reports failure without throwing, as a destructor must not throw.
    fs::remove_all(path_, ec);
}

}  // namespace qv4200
