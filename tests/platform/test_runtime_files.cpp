// File services: raw bytes round trip, files replaced and truncated, and every failure
// reported rather than taken as success.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "file_size_limit.h"
#include "runtime.h"

namespace {

namespace fs = std::filesystem;

class RuntimeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "dvqv_runtime_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static std::vector<std::uint8_t> contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void put(const std::string& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }

    fs::path dir_;
};

// Every byte value, zeros and carriage returns included, comes back unchanged.
TEST_F(RuntimeFiles, BytesRoundTripUnchanged) {
    std::vector<std::uint8_t> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    const std::string file = path("TRACE.TRC");
    ASSERT_EQ(rt::ArrayToFile(file.c_str(), data), 0);
    EXPECT_EQ(contents(file), data);

    long size = -1;
    EXPECT_EQ(rt::GetFileInfo(file.c_str(), &size), 1);
    EXPECT_EQ(size, 1000);

    struct Case {
        std::size_t arraySize;
        long read;
    };
    // A larger array reads the whole file (a shorter file is no failure); a smaller one
    // reads its own size.
    for (const Case c : {Case{1000, 1000}, Case{10300, 1000}, Case{20, 20}, Case{0, 0}}) {
        SCOPED_TRACE(c.arraySize);
        std::vector<std::uint8_t> back(c.arraySize + 4, 0xEE);
        EXPECT_EQ(rt::FileToArray(file.c_str(), std::span(back).first(c.arraySize)), c.read);
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + c.read, data.begin()));
        for (std::size_t i = static_cast<std::size_t>(c.read); i < back.size(); ++i) {
            ASSERT_EQ(back[i], 0xEE) << i;  // nothing written past what was read
        }
    }
}

TEST_F(RuntimeFiles, ArrayToFileReplacesAndTruncates) {
    const std::string file = path("SETUP.CFG");
    put(file, std::string(500, 'x'));
    const std::array<std::uint8_t, 3> data = {'#', 0, '\r'};
    ASSERT_EQ(rt::ArrayToFile(file.c_str(), data), 0);
    EXPECT_EQ(contents(file), std::vector<std::uint8_t>(data.begin(), data.end()));

    ASSERT_EQ(rt::ArrayToFile(file.c_str(), std::span<const std::uint8_t>()), 0);
    long size = -1;
    EXPECT_EQ(rt::GetFileInfo(file.c_str(), &size), 1);
    EXPECT_EQ(size, 0);
}

TEST_F(RuntimeFiles, FailuresAreReported) {
    std::array<std::uint8_t, 16> buffer{};
    const std::array<std::uint8_t, 4> data = {1, 2, 3, 4};
    const std::string missing = path("MISSING.TRC");
    const std::string noDir = path("nodir/A.TRC");
    fs::create_directory(path("sub"));

    EXPECT_LT(rt::FileToArray(missing.c_str(), buffer), 0);
    EXPECT_LT(rt::FileToArray(missing.c_str(), std::span<std::uint8_t>()), 0);
    EXPECT_LT(rt::FileToArray(path("sub").c_str(), buffer), 0);  // a directory
    EXPECT_LT(rt::FileToArray(nullptr, buffer), 0);

    EXPECT_LT(rt::ArrayToFile(noDir.c_str(), data), 0);
    EXPECT_LT(rt::ArrayToFile(path("sub").c_str(), data), 0);
    EXPECT_LT(rt::ArrayToFile(nullptr, data), 0);
}

// Opening works but no byte can be written (a full disk): no success may be reported. A
// device is written in place, never replaced.
TEST_F(RuntimeFiles, ArrayToFileReportsAFullDisk) {
    if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::array<std::uint8_t, 4> data = {1, 2, 3, 4};
    EXPECT_LT(rt::ArrayToFile("/dev/full", data), 0);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// A write that cannot finish (here: a file-size limit half-way) leaves the old file
// whole and no temporary file in its directory.
TEST_F(RuntimeFiles, FailedWriteKeepsTheOldFile) {
    const std::string file = path("KEEP.BIN");
    const std::string old(9984, 'o');
    put(file, old);
    const std::vector<std::uint8_t> data(9984, 'n');
    {
        const qvtest::FileSizeLimit limit(8192);
        EXPECT_LT(rt::ArrayToFile(file.c_str(), data), 0);
    }
    const std::vector<std::uint8_t> kept(old.begin(), old.end());
    EXPECT_EQ(contents(file), kept);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

    // Without the limit the same write replaces it.
    ASSERT_EQ(rt::ArrayToFile(file.c_str(), data), 0);
    EXPECT_EQ(contents(file), data);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// A replaced file keeps its permissions. A symbolic link at the name is replaced by the
// new file itself: the file it pointed at (another user's, say) is not written through.
TEST_F(RuntimeFiles, ReplacedFileKeepsItsModeAndALinkIsReplacedItself) {
    const std::string file = path("MODE.CFG");
    put(file, "old");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::array<std::uint8_t, 3> data = {'n', 'e', 'w'};
    ASSERT_EQ(rt::ArrayToFile(file.c_str(), data), 0);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const std::string link = path("LINK.CFG");
    fs::create_symlink(file, link);
    const std::array<std::uint8_t, 2> linked = {'l', 'k'};
    ASSERT_EQ(rt::ArrayToFile(link.c_str(), linked), 0);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_regular_file(link));
    EXPECT_EQ(contents(link), std::vector<std::uint8_t>(linked.begin(), linked.end()));
    EXPECT_EQ(contents(file), std::vector<std::uint8_t>(data.begin(), data.end()));
}

// Keeping an existing file: the name taken gives ArrayToFileExists and the file stays as
// it was, a link too; a free name gets the file; nothing temporary is left either way.
TEST_F(RuntimeFiles, KeepingAnExistingFileNeverReplacesIt) {
    const std::string file = path("KEEP.TRC");
    put(file, "mine");
    const std::array<std::uint8_t, 3> data = {'n', 'e', 'w'};
    EXPECT_EQ(rt::ArrayToFile(file.c_str(), data, rt::Existing::Keep), rt::ArrayToFileExists);
    EXPECT_EQ(contents(file), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
    const std::string link = path("LINK.TRC");
    fs::create_symlink(path("NOWHERE"), link);
    EXPECT_EQ(rt::ArrayToFile(link.c_str(), data, rt::Existing::Keep), rt::ArrayToFileExists);
    EXPECT_TRUE(fs::is_symlink(link));
    const std::string fresh = path("FRESH.TRC");
    ASSERT_EQ(rt::ArrayToFile(fresh.c_str(), data, rt::Existing::Keep), 0);
    EXPECT_EQ(contents(fresh), std::vector<std::uint8_t>(data.begin(), data.end()));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

// A temporary file of ours that an ended process left (killed half-way) goes with the
// next write to its directory; one of a process that still runs, and files of other
// names, stay.
TEST_F(RuntimeFiles, TemporariesLeftByAnEndedProcessAreRemoved) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string left = path(".A.TRC.dvqv-" + std::to_string(child) + "-3-1a2b.tmp");
    const std::string running = path(".B.TRC.dvqv-" + std::to_string(::getppid()) + "-1-ff.tmp");
    const std::string users = path(".notes.1-2-3.tmp");
    for (const std::string& name : {left, running, users}) put(name, "x");
    const std::array<std::uint8_t, 1> data = {'d'};
    ASSERT_EQ(rt::ArrayToFile(path("C.TRC").c_str(), data), 0);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(users));
}

TEST_F(RuntimeFiles, GetFileInfoTellsAbsentFromUnknown) {
    put(path("A.TRC"), "12345");
    struct Case {
        std::string name;
        int result;
        long size;
    };
    const std::vector<Case> cases = {
        {path("A.TRC"), 1, 5},
        {path("B.TRC"), 0, 0},
        {path("A.TRC/x"), 0, 0},               // a file where a directory should be: absent
        {path(std::string(300, 'n')), -1, 0},  // a name too long to look up: unknown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long size = -7;
        EXPECT_EQ(rt::GetFileInfo(c.name.c_str(), &size), c.result);
        EXPECT_EQ(size, c.size);
    }
    EXPECT_EQ(rt::GetFileInfo(path("A.TRC").c_str(), nullptr), 1);
}

TEST_F(RuntimeFiles, RenameReplacesTheTarget) {
    const std::string from = path("___tmp__.TRC");
    const std::string to = path("CH1.TRC");
    put(from, std::string("#3004\0\1\2\3", 9));
    put(to, "old contents, longer than the new ones");
    ASSERT_EQ(rt::RenameFile(from.c_str(), to.c_str()), 0);
    EXPECT_FALSE(fs::exists(from));
    const std::vector<std::uint8_t> want = {'#', '3', '0', '0', '4', 0, 1, 2, 3};
    EXPECT_EQ(contents(to), want);

    EXPECT_LT(rt::RenameFile(from.c_str(), to.c_str()), 0);  // the source is gone
    EXPECT_EQ(contents(to), want);
    EXPECT_LT(rt::RenameFile(nullptr, to.c_str()), 0);
}

TEST_F(RuntimeFiles, DeleteRemovesOnlyWhatExists) {
    const std::string file = path("A.CFG");
    put(file, "x");
    EXPECT_EQ(rt::DeleteFile(file.c_str()), 0);
    EXPECT_EQ(rt::GetFileInfo(file.c_str(), nullptr), 0);
    EXPECT_LT(rt::DeleteFile(file.c_str()), 0);
    EXPECT_LT(rt::DeleteFile(nullptr), 0);
}

}  // namespace
