#include "replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

namespace dvqv::files {
namespace {

constexpr std::string_view temporaryEnd = ".tmp";

bool decimal(std::string_view digits) {
    return !digits.empty() &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool hexadecimal(std::string_view digits) {
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// The directory part of a path, for files beside it ("." for a bare name).
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A rename reaches the disk with its directory.
void syncDirectory(int directory, const std::string& path) {
    if (directory != AT_FDCWD) {
        (void)::fsync(directory);  // the rename is made; a directory that cannot sync changes nothing
        return;
    }
    const int fd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);  // as above
    (void)::close(fd);  // only read
}

std::string uniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    char text[64];
    // The buffer holds the longest text this format makes.
    (void)std::snprintf(text, sizeof text, "%ld-%x-%llx", static_cast<long>(::getpid()),
                        counter.fetch_add(1), static_cast<unsigned long long>(now));
    return text;
}

}  // namespace

pid_t temporaryOwner(std::string_view name, std::string_view tag) {
    if (name.size() < 2 || name[0] != '.' || !name.ends_with(temporaryEnd)) return 0;
    const std::string mark = "." + std::string(tag) + "-";
    const std::size_t at = name.rfind(mark);
    if (at == std::string_view::npos || at == 0) return 0;
    std::string_view rest = name.substr(at + mark.size());
    rest.remove_suffix(temporaryEnd.size());
    // <pid>-<n>-<t>: decimal, then two hexadecimal numbers.
    const std::size_t first = rest.find('-');
    if (first > 9) return 0;  // also npos: no dash at all
    const std::size_t second = rest.find('-', first + 1);
    if (second == std::string_view::npos) return 0;
    if (!decimal(rest.substr(0, first)) || !hexadecimal(rest.substr(first + 1, second - first - 1)) ||
        !hexadecimal(rest.substr(second + 1)))
        return 0;
    pid_t pid = 0;
    for (const char c : rest.substr(0, first)) pid = pid * 10 + (c - '0');
    return pid;
}

// Temporaries of a process that still runs are its own business (it may be writing now).
void removeLeftTemporaries(int directory, std::string_view tag) {
    const int listed = directory == AT_FDCWD
                           ? ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                           : ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* listing = ::fdopendir(listed);
    if (listing == nullptr) {
        (void)::close(listed);  // only read
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const pid_t owner = temporaryOwner(entry->d_name, tag);
        if (owner <= 0 || owner == ::getpid()) continue;
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        // Gone already or not ours to remove: either way nothing more to do.
        (void)::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    (void)::closedir(listing);  // only read
}

Placed place(int fromDirectory, const std::string& from, int toDirectory, const std::string& to,
             Existing existing) {
    if (existing == Existing::Replace) {
        if (::renameat(fromDirectory, from.c_str(), toDirectory, to.c_str()) != 0)
            return Placed::Failed;
    } else if (::renameat2(fromDirectory, from.c_str(), toDirectory, to.c_str(), RENAME_NOREPLACE) !=
               0) {
        if (errno == EEXIST) return Placed::Exists;
        if (errno != EINVAL && errno != ENOSYS) return Placed::Failed;
        // A file system without the flag: a second name that cannot replace anything,
        // then the first name goes.
        if (::linkat(fromDirectory, from.c_str(), toDirectory, to.c_str(), 0) != 0)
            return errno == EEXIST ? Placed::Exists : Placed::Failed;
        // The file is in place under its new name; a first name that stays is a leftover
        // temporary, removed by the next write.
        (void)::unlinkat(fromDirectory, from.c_str(), 0);
    }
    syncDirectory(toDirectory, to);
    return Placed::Done;
}

ReplacingFile::ReplacingFile(int directory, std::string target, std::string_view tag)
    : directory_(directory), target_(std::move(target)), tag_(tag) {}

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0) (void)::close(fd_);  // the file is given up
    // Removed already, or nothing to remove.
    if (!committed_ && !temporary_.empty()) (void)::unlinkat(directory_, temporary_.c_str(), 0);
}

bool ReplacingFile::open(mode_t mode) {
    const std::string directoryPart = directory_ == AT_FDCWD ? directoryOf(target_) : std::string();
    if (directory_ == AT_FDCWD) {
        const int fd = ::open(directoryPart.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            removeLeftTemporaries(fd, tag_);
            (void)::close(fd);  // only read
        }
    } else {
        removeLeftTemporaries(directory_, tag_);
    }
    // The target's own name, shortened, keeps the temporary recognisable.
    const std::string name = baseNameOf(target_).substr(0, 64);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = directory_ == AT_FDCWD ? directoryPart + "/" : std::string();
        candidate += '.';
        candidate += name;
        candidate += '.';
        candidate += tag_;
        candidate += '-';
        candidate += uniqueSuffix();
        candidate += temporaryEnd;
        const int fd = ::openat(directory_, candidate.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = std::move(candidate);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

void ReplacingFile::keepAttributesOf(const struct stat& old) const {
    if (fd_ < 0 || !S_ISREG(old.st_mode)) return;
    // Permissions and owner are kept where the process may give them; otherwise the
    // new file is the writer's, with the writer's defaults.
    (void)::fchmod(fd_, old.st_mode & 07777);
    (void)::fchown(fd_, old.st_uid, old.st_gid);
}

Placed ReplacingFile::commit(Existing existing) {
    if (fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        const bool synced = ::fsync(fd) == 0;
        const int cause = errno;
        const bool closed = ::close(fd) == 0;
        if (!synced || !closed) {
            if (!synced) errno = cause;
            return Placed::Failed;
        }
    }
    const Placed placed = place(directory_, temporary_, directory_, target_, existing);
    if (placed == Placed::Done) committed_ = true;
    return placed;
}

}  // namespace dvqv::files
