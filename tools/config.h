// The user's configuration, $XDG_CONFIG_HOME/qv4200/config.toml (~/.config when unset):
//     resource = "ASRL/dev/ttyUSB0::INSTR"   # used when neither -r nor $QV4200_RESOURCE
//     timeout = "10 s"                       # as --timeout
#ifndef QV4200_TOOL_CONFIG_H
#define QV4200_TOOL_CONFIG_H

#include <optional>
#include <string>

namespace qv4200 {

struct Config {
    std::string path;  // where it was looked for
    std::optional<std::string> resource;
    std::optional<std::string> timeout;  // a quantity, read like --timeout
};

// An absent file is an empty configuration; one that is not valid TOML, or holds keys of
// the wrong type, is a usage error naming the file and the line.
Config loadConfig();

// $XDG_<kind>_HOME/qv4200, with the given fallback below $HOME.
std::string userDirectory(const char* variable, const char* fallback);

}  // namespace qv4200

#endif
