#include "mass_memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "ascii.h"
#include "replace_file.h"

namespace qvsim {

namespace {

// The last dot decides: "a.b.txt" gives "txt", while a name without a dot, or ending in one, gives
// an empty view.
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
// never writes through it, and a failed write leaves the old file as it was. A
// temporary that a simulator killed in the middle of a store left behind goes with the
// next store or start.
constexpr std::string_view kTemporaryTag = "qvsim";

bool writeFileAt(int directory, const std::string& name, std::span<const std::uint8_t> content) {
    dvqv::files::ReplacingFile file(directory, name, kTemporaryTag);
    if (!file.open(0644)) return false;
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(file.fd(), content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return file.commit(dvqv::files::Existing::Replace) == dvqv::files::Placed::Done;
}

}  // namespace

MassMemory::MassMemory(std::optional<std::filesystem::path> directory)
    : directory_(std::move(directory)) {
    if (!directory_) return;
    std::error_code ec;
    std::filesystem::create_directories(*directory_, ec);
    directoryFd_ = ::open(directory_->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd_ < 0) return;
    dvqv::files::removeLeftTemporaries(directoryFd_, kTemporaryTag);
    for (const auto& entry : std::filesystem::directory_iterator(*directory_, ec)) {
        std::string name = entry.path().filename().string();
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
        // char may be signed; as an unsigned byte, 0x80 and above stay above 0x7F and are refused.
        // The space is refused too, and so is the double quote, which catalog puts around each
        // entry without escaping.
        auto b = std::uint8_t(c);
        return b > 0x20 && b < 0x7F && c != '/' && c != '\\' && c != ':' && c != '"' && c != '*' &&
               c != '?';
    });
}

std::string MassMemory::key(std::string_view name) {
    return dvqv::ascii::upperCopy(name);
}

MassMemory::Result MassMemory::store(std::string_view name, std::span<const std::uint8_t> content) {
    if (!acceptableName(name)) return Result::BadName;
    auto it = files_.find(key(name));
    std::size_t replaced = it == files_.end() ? 0 : it->second.content.size();
    if (it == files_.end() && files_.size() >= maxFiles) return Result::TooManyFiles;
    // The old content is given back before the new is counted. With 4000000 bytes used, replacing
    // 1000000 by 1100000 makes 4100000, which fits in 4194304. The replaced size is part of
    // used(), so the subtraction cannot wrap.
    if (used() - replaced + content.size() > capacity) return Result::Full;
    // An existing file keeps its first spelling: storing "wave.txt" over "WAVE.TXT" rewrites the
    // host file "WAVE.TXT" and does not create a second one beside it.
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

// The pointer leads into the map's own entry: it stays valid while other files come and go, shows
// the new content after a store to the same name, and dangles once the file is removed.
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

// One file "a.txt" of 10 bytes gives 10,4194294,"a.txt,TXT,10". The order is that of the
// upper-case keys, and key() serves here just to put the extension in capitals.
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
