// The instrument's mass memory: named files of bytes, in memory or kept in a directory
// on the host so that they survive a restart. Names compare without regard to letter
// case, as the instrument's file system does.
#ifndef QVSIM_MASS_MEMORY_H
#define QVSIM_MASS_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvsim {

class MassMemory {
public:
    static constexpr std::size_t capacity = 4 * 1024 * 1024;  // bytes, all files together
    static constexpr std::size_t maxFiles = 64;
    static constexpr std::size_t maxNameLength = 32;

    enum class Result { Ok, BadName, NotFound, Full, TooManyFiles, HostError };

    // With a directory, loads the regular files already there (those with acceptable
    // names) and writes every change through to it. Symbolic links in the directory are
    // never followed: one is not loaded, and storing a file of its name replaces the
    // link with the file, so nothing outside the directory is read or written; a file
    // with more than one (hard) link is treated the same way. Temporaries that a killed
    // simulator left in the directory are removed.
    explicit MassMemory(std::optional<std::filesystem::path> directory = std::nullopt);
    ~MassMemory();
    MassMemory(const MassMemory&) = delete;
    MassMemory& operator=(const MassMemory&) = delete;

    // A name the file system takes: 1 to 32 printable characters, no path separator, no
    // drive colon, not starting with a dot (so it cannot leave the directory).
    static bool acceptableName(std::string_view name);

    Result store(std::string_view name, std::span<const std::uint8_t> content);
    Result remove(std::string_view name);
    const std::vector<std::uint8_t>* find(std::string_view name) const;

    // The catalog as "MMEM:CAT?" answers it: bytes used, bytes free, then one quoted
    // entry "<name>,<type>,<size>" per file, in name order, all on one line.
    std::string catalog() const;
    std::size_t used() const;

private:
    struct File {
        std::string name;  // as it was stored
        std::vector<std::uint8_t> content;
    };
    static std::string key(std::string_view name);

    std::optional<std::filesystem::path> directory_;
    int directoryFd_ = -1;               // the directory, opened once: names resolve inside it
    std::map<std::string, File> files_;  // by upper-case name
};

}  // namespace qvsim

#endif  // QVSIM_MASS_MEMORY_H
