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
#include "replace_file.h"
#include "signals.h"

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

// Without --force a file that appeared at the destination meanwhile is kept.
void placed(dvqv::files::Placed result, const fs::path& to) {
    switch (result) {
    case dvqv::files::Placed::Done: return;
    case dvqv::files::Placed::Exists: throw alreadyExists(to);
    case dvqv::files::Placed::Failed: break;
    }
    throw cannotWrite(to);
}

// Temporaries beside a destination: ".<name>.qv4200-<pid>-<n>-<t>.tmp"; one that a killed
// run left goes with the next write to that directory.
constexpr std::string_view temporaryTag = "qv4200";

}  // namespace

bool isStream(const fs::path& path) {
    if (path == "-") return true;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && (fs::is_character_file(status) || fs::is_fifo(status) || fs::is_socket(status));
}

void refuseExisting(const fs::path& path, bool force) {
    std::error_code ec;
    if (!force && !isStream(path) && fs::exists(fs::symlink_status(path, ec))) {
        throw alreadyExists(path);
    }
}

OutputFile::OutputFile(fs::path destination, bool force)
    : destination_(std::move(destination)), force_(force) {
    refuseExisting(destination_, force_);
    if (destination_ == "-") {
        stream_ = stdout;
        direct_ = true;
        return;
    }
    if (isStream(destination_)) {
        // A device or a pipe (/dev/null, a FIFO) is written as it is: it is no file that
        // could be left half-written, and it cannot be renamed onto.
        stream_ = std::fopen(destination_.c_str(), "wb");
        if (stream_ == nullptr) throw cannotWrite(destination_);
        direct_ = true;
        return;
    }
    replacing_ = std::make_unique<dvqv::files::ReplacingFile>(AT_FDCWD, destination_.string(),
                                                              temporaryTag);
    if (!replacing_->open()) throw cannotWrite(destination_);
    temporary_ = replacing_->temporaryName();
    removeIfInterrupted(temporary_);
    // A regular file that is replaced keeps its permissions and, where the tool may give
    // it, its owner.
    struct stat old {};
    if (::lstat(destination_.c_str(), &old) == 0) replacing_->keepAttributesOf(old);
    stream_ = fdopen(replacing_->fd(), "wb");
    if (stream_ == nullptr) {
        const int cause = errno;
        replacing_.reset();  // closes and removes the temporary
        releaseRemoval(temporary_);
        errno = cause;
        throw cannotWrite(destination_);
    }
    replacing_->releaseDescriptor();
}

OutputFile::~OutputFile() {
    if (direct_) {
        // Nothing is lost on closing: the stream was only read, or the file is given up.
        if (stream_ != nullptr && stream_ != stdout) (void)std::fclose(stream_);
        return;
    }
    // Nothing is lost on closing: the stream was only read, or the file is given up.
    if (stream_ != nullptr) (void)std::fclose(stream_);
    if (!committed_) {
        replacing_.reset();  // removes the temporary
        releaseRemoval(temporary_);
    }
}

void OutputFile::commit() {
    // A write that failed earlier (a full disk, the file size limit) leaves the stream's
    // error flag set even when the flush that follows has nothing left to write.
    errno = 0;
    const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
    const int flushErrno = errno;
    if (direct_) {
        const bool closed = stream_ == stdout || std::fclose(stream_) == 0;
        if (stream_ != stdout) stream_ = nullptr;
        committed_ = true;
        if (!flushed || !closed) {
            errno = flushed ? errno : flushErrno;
            throw cannotWrite(destination_);
        }
        return;
    }
    const bool written = flushed && fsync(fileno(stream_)) == 0;
    const int savedErrno = flushed ? errno : flushErrno;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!written || !closed) {
        errno = written ? errno : savedErrno;
        throw cannotWrite(destination_);
    }
    withoutCleanup([&] {
        placed(replacing_->commit(force_ ? dvqv::files::Existing::Replace : dvqv::files::Existing::Keep),
               destination_);
        committed_ = true;
        releaseRemoval(temporary_);
    });
}

void moveIntoPlace(const fs::path& from, const fs::path& to, bool force) {
    if (isStream(to)) {
        // Copied into the device or pipe; the finished file goes.
        std::error_code ec;
        FILE* in = std::fopen(from.c_str(), "rb");
        FILE* out = in == nullptr ? nullptr : std::fopen(to.c_str(), "wb");
        bool ok = out != nullptr;
        char buffer[65536];
        while (ok) {
            const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
            if (n == 0) break;
            ok = std::fwrite(buffer, 1, n, out) == n;
        }
        ok = ok && !std::ferror(in);
        const int cause = errno;
        if (out != nullptr && std::fclose(out) != 0) ok = false;
        // Nothing is lost on closing: the stream was only read, or the file is given up.
        if (in != nullptr) (void)std::fclose(in);
        fs::remove(from, ec);
        errno = cause;
        if (!ok) throw cannotWrite(to);
        return;
    }
    placed(dvqv::files::place(AT_FDCWD, from.string(), AT_FDCWD, to.string(),
                              force ? dvqv::files::Existing::Replace : dvqv::files::Existing::Keep),
           to);
}

WorkDirectory::WorkDirectory(const fs::path& near) {
    std::vector<char> name = templateName(directoryOf(near) / ".qv4200-XXXXXX");
    if (mkdtemp(name.data()) == nullptr) {
        throw ToolError(exitInstrument, "cannot make a directory beside " + near.string() + ": " +
                                            std::strerror(errno));
    }
    path_ = name.data();
    removeIfInterrupted(path_);
}

WorkDirectory::~WorkDirectory() {
    // Only what is inside the directory the tool made itself.
    std::error_code ec;
    fs::remove_all(path_, ec);
    releaseRemoval(path_);
}

}  // namespace qv4200
