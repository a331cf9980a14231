// Aliases: names a user gives resources, in a file the user edits, one per line:
//     # comments and blank lines are skipped
//     scope = TCPIP0::192.0.2.7::inst0::INSTR
//     bench = ASRL/dev/ttyUSB0::INSTR
// The file is $QVISA_ALIASES when that is set, else $XDG_CONFIG_HOME/qvisa/aliases,
// else ~/.config/qvisa/aliases. viOpen and viParseRsrc take an alias for its resource
// (an alias is compared without regard to case), viParseRsrcEx gives a resource's alias
// (PyVISA's alias_if_exists), and viFindRsrc lists the resources the file names, as a
// vendor's VISA lists the resources configured on the machine.
#ifndef QVISA_ALIASES_H
#define QVISA_ALIASES_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvisa {

struct Alias {
    std::string alias;
    std::string resource;  // canonical (viParseRsrcEx's expanded name)
};

// The file's aliases, in its order; none when there is no file.
std::vector<Alias> readAliases();
// The resource of `alias`, when the file names one.
std::optional<std::string> resourceOfAlias(std::string_view alias);
// The alias of the canonical name `resource`, or "".
std::string aliasOf(std::string_view resource);

}  // namespace qvisa

#endif  // QVISA_ALIASES_H
