// Files replaced in one step. A file is written under a temporary name of its own beside
// its target, flushed to the disk, then renamed onto the target: a full disk, a
// file-size limit or a crash half-way leaves the old file as it was. The rename replaces
// the name itself (a symbolic link planted at the target is replaced, never written
// through); with Existing::Keep a file that appeared at the target meanwhile is kept.
// Temporaries are named ".<target>.<tag>-<pid>-<n>-<t>.tmp"; one that a process left
// when it was killed is removed by the next write of the same tag to that directory.
// Used by the driver's run-time, the tool and the simulator alike.
#ifndef DVQV_COMMON_REPLACE_FILE_H
#define DVQV_COMMON_REPLACE_FILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace dvqv::files {

enum class Existing { Replace, Keep };
// Failed leaves the cause in errno.
enum class Placed { Done, Exists, Failed };

// Moves the complete file `from` (relative to the directory `fromDirectory`, or to the
// working directory for AT_FDCWD) onto `to` in one step under the policy, then makes the
// rename reach the disk with its directory. Where the file system lacks the no-replace
// rename, a second name that cannot replace anything is made and the first removed.
Placed place(int fromDirectory, const std::string& from, int toDirectory, const std::string& to,
             Existing existing);

// The process whose temporary of `tag` the directory entry `name` is; 0 for a name that
// is no temporary of that tag.
pid_t temporaryOwner(std::string_view name, std::string_view tag);

// Removes the temporaries of `tag` whose process no longer runs.
void removeLeftTemporaries(int directory, std::string_view tag);

// A new file under a temporary name beside `target` (in `directory`, or relative to the
// working directory for AT_FDCWD), created exclusively so that it never is anybody
// else's file; removed again unless committed.
class ReplacingFile {
public:
    ReplacingFile(int directory, std::string target, std::string_view tag);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Removes the tag's leftover temporaries in the directory, then creates the
    // temporary with `mode` (less the process's umask). False with errno on failure.
    bool open(mode_t mode = 0666);
    int fd() const { return fd_; }
    // The temporary's name as open() made it: relative to the directory given.
    const std::string& temporaryName() const { return temporary_; }

    // A regular file that is replaced keeps its permissions and, where the process may
    // give it, its owner.
    void keepAttributesOf(const struct stat& old) const;

    // The descriptor now belongs to a stream (fdopen) that the caller flushes, syncs and
    // closes itself before commit().
    void releaseDescriptor() { fd_ = -1; }

    // Flushes the bytes to the disk and closes the descriptor (a delayed write error
    // shows there), unless released, then places the file at the target.
    Placed commit(Existing existing);

private:
    int directory_;
    std::string target_;
    std::string tag_;
    std::string temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace dvqv::files

#endif  // DVQV_COMMON_REPLACE_FILE_H
