#include "mass_memory.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

namespace qvsim {

namespace {

std::string_view extensionOf(std::string_view name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

// The content of the regular file `name` in the directory, never through a symbolic
// link; nothing for anything else or a file larger than `limit`. A file with more than
// one link is refused like a symbolic link: its other name may lie outside the
// directory, and a file of someone else's made to look like one of ours must not be
// read.
std::optional<std::vector<std::uint8_t>> readRegularFile(int directory, const std::string& name,
                                                         std::size_t limit) {
    const int fd =
        ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::vector<std::uint8_t>> content;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
        static_cast<std::uint64_t>(info.st_size) <= limit) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        content = std::move(bytes);
    }
    ::close(fd);
    return content;
}

// Writes the file under a temporary name and renames it over `name`: the rename
// replaces whatever entry had the name (a symbolic link planted there included) and
// never writes through it, and a failed write leaves the old file as it was.
constexpr std::string_view kTemporaryPrefix = ".qvsim-";

bool writeFileAt(int directory, const std::string& name, std::span<const std::uint8_t> content) {
    const std::string temporary =
        std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" + name;
    const int fd = ::openat(directory, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    const bool written = done == content.size() && closed;
    if (!written || ::renameat(directory, temporary.c_str(), directory, name.c_str()) != 0) {
        ::unlinkat(directory, temporary.c_str(), 0);
        return false;
    }
    return true;
}

// A temporary that a simulator left when it was killed in the middle of a store:
// ".qvsim-<pid>-<name>" of a process that no longer runs (or of this one, which has
// stored nothing yet).
bool leftoverTemporary(const std::string& entry) {
    if (!entry.starts_with(kTemporaryPrefix)) return false;
    const std::size_t digits = kTemporaryPrefix.size();
    const std::size_t dash = entry.find('-', digits);
    if (dash == std::string::npos || dash == digits || dash - digits > 9) return false;
    pid_t pid = 0;
    for (std::size_t i = digits; i < dash; ++i) {
        if (entry[i] < '0' || entry[i] > '9') return false;
        pid = pid * 10 + (entry[i] - '0');
    }
    return pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH);
}

}  // namespace

MassMemory::MassMemory(std::optional<std::filesystem::path> directory)
    : directory_(std::move(directory)) {
    if (!directory_) return;
    std::error_code ec;
    std::filesystem::create_directories(*directory_, ec);
    directoryFd_ = ::open(directory_->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd_ < 0) return;
    for (const auto& entry : std::filesystem::directory_iterator(*directory_, ec)) {
        std::string name = entry.path().filename().string();
        if (leftoverTemporary(name)) {
            ::unlinkat(directoryFd_, name.c_str(), 0);
            continue;
        }
        if (!acceptableName(name)) continue;
        if (files_.size() >= maxFiles) break;
        std::optional<std::vector<std::uint8_t>> content =
            readRegularFile(directoryFd_, name, capacity - used());
        if (content) files_[key(name)] = File{name, std::move(*content)};
    }
}

MassMemory::~MassMemory() {
    if (directoryFd_ >= 0) ::close(directoryFd_);
}

bool MassMemory::acceptableName(std::string_view name) {
    if (name.empty() || name.size() > maxNameLength || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        auto b = std::uint8_t(c);
        return b > 0x20 && b < 0x7F && c != '/' && c != '\\' && c != ':' && c != '"' && c != '*' &&
               c != '?';
    });
}

std::string MassMemory::key(std::string_view name) {
    std::string k(name);
    for (char& c : k) c = char(std::toupper(std::uint8_t(c)));
    return k;
}

MassMemory::Result MassMemory::store(std::string_view name, std::span<const std::uint8_t> content) {
    if (!acceptableName(name)) return Result::BadName;
    auto it = files_.find(key(name));
    std::size_t replaced = it == files_.end() ? 0 : it->second.content.size();
    if (it == files_.end() && files_.size() >= maxFiles) return Result::TooManyFiles;
    if (used() - replaced + content.size() > capacity) return Result::Full;
    std::string stored = it == files_.end() ? std::string(name) : it->second.name;
    if (directory_ && (directoryFd_ < 0 || !writeFileAt(directoryFd_, stored, content)))
        return Result::HostError;
    files_[key(name)] = File{stored, {content.begin(), content.end()}};
    return Result::Ok;
}

MassMemory::Result MassMemory::remove(std::string_view name) {
    if (!acceptableName(name)) return Result::NotFound;
    auto it = files_.find(key(name));
    if (it == files_.end()) return Result::NotFound;
    // unlinkat removes a link itself, never what it points at.
    if (directoryFd_ >= 0) ::unlinkat(directoryFd_, it->second.name.c_str(), 0);
    files_.erase(it);
    return Result::Ok;
}

const std::vector<std::uint8_t>* MassMemory::find(std::string_view name) const {
    if (!acceptableName(name)) return nullptr;
    auto it = files_.find(key(name));
    return it == files_.end() ? nullptr : &it->second.content;
}

std::size_t MassMemory::used() const {
    std::size_t total = 0;
    for (const auto& [k, f] : files_) total += f.content.size();
    return total;
}

std::string MassMemory::catalog() const {
    std::size_t usedBytes = used();
    std::string text = std::to_string(usedBytes) + "," + std::to_string(capacity - usedBytes);
    for (const auto& [k, f] : files_) {
        text += ",\"";
        text += f.name;
        text += ',';
        text += key(extensionOf(f.name));
        text += ',';
        text += std::to_string(f.content.size());
        text += '"';
    }
    return text;
}

}  // namespace qvsim
