// File services: whole files read and written as raw bytes, their existence and size,
// rename and delete. POSIX calls, so that every failure (a full disk, a directory where
// a file was expected) reaches the caller as a negative result.
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replace_file.h"
#include "runtime.h"

namespace rt {
namespace {

constexpr int failed = -1;
constexpr int fileExists = ArrayToFileExists;

// Closes the descriptor when the call leaves, on every path.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, so that a delayed write error is seen.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// The temporary files of this library are named ".<target's name>.dvqv-<pid>-<n>-<t>.tmp"
// beside the target.
constexpr std::string_view temporaryTag = "dvqv";

// Every byte, or false (a full disk, a file-size limit).
bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t total = 0;
    while (total < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + total, bytes.size() - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        total += static_cast<std::size_t>(n);
    }
    return true;
}

// A target that is no regular file (a device, a pipe) is written as it is: it cannot be
// replaced, and what is written there is no file to keep.
int writeInPlace(const char* fileName, std::span<const std::uint8_t> array) {
    FileDescriptor file(::open(fileName, O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (file.get() < 0 || !writeAll(file.get(), array)) return failed;
    return file.close() ? 0 : failed;
}

}  // namespace

long FileToArray(const char* fileName, std::span<std::uint8_t> array) {
    if (fileName == nullptr) return failed;
    FileDescriptor file(::open(fileName, O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return failed;
    std::size_t total = 0;
    // One more read after a full array would only tell that the file is longer, which
    // is no failure; a read of zero bytes into an empty array still reports a directory.
    do {
        const ssize_t n = ::read(file.get(), array.data() + total, array.size() - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed;
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    } while (total < array.size());
    return static_cast<long>(total);
}

// The whole file goes to a temporary file of its own in the target's directory, which
// takes the target's name only once every byte is on the disk: a full disk, a file-size
// limit or a crash half-way leaves the old file as it was, and no temporary file behind
// (one a killed process left is removed by the next write there).
int ArrayToFile(const char* fileName, std::span<const std::uint8_t> array, Existing existing) {
    if (fileName == nullptr || *fileName == '\0') return failed;
    const std::string target = fileName;
    // The name itself: a symbolic link is replaced, never written through.
    struct stat old {};
    const bool exists = ::lstat(target.c_str(), &old) == 0;
    const bool keep = existing == Existing::Keep;
    if (exists && keep) return fileExists;
    if (exists && S_ISDIR(old.st_mode)) return failed;
    if (exists && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
        return writeInPlace(target.c_str(), array);
    }

    dvqv::files::ReplacingFile temporary(AT_FDCWD, target, temporaryTag);
    if (!temporary.open()) return failed;
    if (exists) temporary.keepAttributesOf(old);
    if (!writeAll(temporary.fd(), array)) return failed;
    switch (temporary.commit(keep ? dvqv::files::Existing::Keep : dvqv::files::Existing::Replace)) {
    case dvqv::files::Placed::Done: return 0;
    case dvqv::files::Placed::Exists: return fileExists;
    case dvqv::files::Placed::Failed: break;
    }
    return failed;
}

// A name that cannot be looked up for another reason than its absence (no permission
// on a directory of the path) gives -1: the caller cannot take it as absent and
// overwrite it, nor as present with a size.
int GetFileInfo(const char* fileName, long* size) {
    if (size != nullptr) *size = 0;
    if (fileName == nullptr) return failed;
    struct stat info {};
    if (::stat(fileName, &info) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : failed;
    if (size != nullptr) *size = static_cast<long>(info.st_size);
    return 1;
}

// rename(2) replaces an existing target in one step: no moment without either file.
int RenameFile(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return failed;
    return std::rename(from, to) == 0 ? 0 : failed;
}

int DeleteFile(const char* fileName) {
    if (fileName == nullptr) return failed;
    return ::unlink(fileName) == 0 ? 0 : failed;
}

}  // namespace rt
