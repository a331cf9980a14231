// File services: whole files read and written as raw bytes, their existence and size,
// rename and delete. POSIX calls, so that every failure (a full disk, a directory where
// a file was expected) reaches the caller as a negative result.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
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
constexpr std::string_view temporaryMark = ".dvqv-";
constexpr std::string_view temporaryEnd = ".tmp";

// The process that made a temporary file of ours, from its name; 0 for a name that is
// not one of ours.
pid_t temporaryOwner(std::string_view name) {
    if (name.size() < 2 || name[0] != '.' || !name.ends_with(temporaryEnd)) return 0;
    const std::size_t mark = name.rfind(temporaryMark);
    if (mark == std::string_view::npos || mark == 0) return 0;
    std::string_view rest = name.substr(mark + temporaryMark.size());
    rest.remove_suffix(temporaryEnd.size());
    // <pid>-<n>-<t>: decimal, then two hexadecimal numbers.
    const std::size_t first = rest.find('-');
    const std::size_t second = first == std::string_view::npos ? first : rest.find('-', first + 1);
    if (first == 0 || second == std::string_view::npos || second == first + 1 ||
        second + 1 >= rest.size())
        return 0;
    const auto decimal = [](std::string_view digits) {
        return std::all_of(digits.begin(), digits.end(),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    const auto hexadecimal = [](std::string_view digits) {
        return std::all_of(digits.begin(), digits.end(),
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    };
    if (!decimal(rest.substr(0, first)) ||
        !hexadecimal(rest.substr(first + 1, second - first - 1)) ||
        !hexadecimal(rest.substr(second + 1)) || first > 9)
        return 0;
    return static_cast<pid_t>(std::stol(std::string(rest.substr(0, first))));
}

// Temporary files of ours that a process left behind when it ended half-way (killed,
// or by a file-size limit's signal) go on the next write to their directory. Those of
// a process that still runs are its own business.
void removeLeftTemporaries(const std::string& directory) {
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        const pid_t owner = temporaryOwner(entry->d_name);
        if (owner <= 0 || owner == ::getpid()) continue;
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

// The directory part of a path, for files beside it ("." for a bare name).
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A rename reaches the disk with its directory.
void syncDirectoryOf(const std::string& path) {
    const FileDescriptor directory(
        ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
}

// A new file with a name of its own in the directory of `target` (created exclusively,
// so that it never is anybody else's file), removed again unless committed, which moves
// it onto the target once its bytes are on the disk.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string target) : target_(std::move(target)) {}
    ~TemporaryFile() {
        if (!committed_ && !path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool open() {
        // The target's own name, shortened, keeps the temporary file recognisable.
        const std::size_t slash = target_.rfind('/');
        const std::string name =
            (slash == std::string::npos ? target_ : target_.substr(slash + 1)).substr(0, 64);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string candidate = directoryOf(target_) + "/." + name +
                                          std::string(temporaryMark) + uniqueSuffix() +
                                          std::string(temporaryEnd);
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                file_.reset(fd);
                path_ = candidate;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }
    int fd() const { return file_.get(); }

    // Flushes the bytes to the disk, closes (a delayed write error shows there) and
    // puts the file at the target's name in one step: replacing what is there, or with
    // `keep` only where nothing is (fileExists otherwise, also for a file that appeared
    // meanwhile).
    int commit(bool keep) {
        if (::fsync(file_.get()) != 0 || !file_.close()) return failed;
        if (!keep) {
            if (std::rename(path_.c_str(), target_.c_str()) != 0) return failed;
        } else if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(),
                               RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) return fileExists;
            if (errno != EINVAL && errno != ENOSYS) return failed;
            // A file system without the flag: a second name that cannot replace anything,
            // then the temporary name goes.
            if (::link(path_.c_str(), target_.c_str()) != 0) {
                return errno == EEXIST ? fileExists : failed;
            }
            ::unlink(path_.c_str());
        }
        committed_ = true;
        return 0;
    }

private:
    static std::string uniqueSuffix() {
        static std::atomic<unsigned> counter{0};
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        char text[64];
        // The buffer holds the longest text this format makes.
        (void)std::snprintf(text, sizeof text, "%ld-%x-%llx", static_cast<long>(::getpid()),
                            counter.fetch_add(1), static_cast<unsigned long long>(now));
        return text;
    }

    std::string target_;
    std::string path_;
    FileDescriptor file_{-1};
    bool committed_ = false;
};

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

    removeLeftTemporaries(directoryOf(target));
    TemporaryFile temporary(target);
    if (!temporary.open()) return failed;
    // A regular file that is replaced keeps its permissions and, where the process may
    // give it, its owner.
    if (exists && S_ISREG(old.st_mode)) {
        ::fchmod(temporary.fd(), old.st_mode & 07777);
        if (::fchown(temporary.fd(), old.st_uid, old.st_gid) != 0) {
            // Not ours to give: the new file is the writer's.
        }
    }
    if (!writeAll(temporary.fd(), array)) return failed;
    const int committed = temporary.commit(keep);
    if (committed != 0) return committed;
    syncDirectoryOf(target);
    return 0;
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
