/*
 * Finds the tool's directory for a user and reads two optional settings from a TOML file in it.
 * loadConfig gets the path from userDirectory, then walks the top-level keys and stops with a
 * usage error at the first it cannot accept. Both settings leave here as text, with no check of
 * their content.
 */
#include "config.h"

#include <cstdlib>
#include <filesystem>

#include <toml++/toml.h>

#include "errors.h"

namespace qv4200 {

std::string userDirectory(const char* variable, const char* fallback) {
    // Only an absolute path counts: /tmp/x gives /tmp/x/qv4200, while an empty or relative value
    // falls through to $HOME.
    if (const char* dir = std::getenv(variable); dir && *dir == '/') {
        return std::string(dir) + "/qv4200";
    }
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/" + fallback + "/qv4200";
}

Config loadConfig() {
    Config config;
    config.path = userDirectory("XDG_CONFIG_HOME", ".config") + "/config.toml";
    std::error_code ec;
    // With an error code the test does not throw; a path that cannot be examined counts as absent.
    if (!std::filesystem::exists(config.path, ec)) return config;
    toml::table table;
    try {
        table = toml::parse_file(config.path);
    } catch (const toml::parse_error& e) {
        throw ToolError(exitUsage, config.path + ":" + std::to_string(e.source().begin.line) +
                                       ": " + std::string(e.description()));
    }
    for (const auto& [key, node] : table) {
        if (key == "resource" && node.is_string()) {
            config.resource = node.as_string()->get();
        } else if (key == "timeout" && node.is_string()) {
            config.timeout = node.as_string()->get();
        } else if (key == "timeout" && (node.is_integer() || node.is_floating_point())) {
            // A bare number is taken as seconds and turned into text like the string form: 10
            // becomes "10.000000 s".
            config.timeout = std::to_string(node.value<double>().value_or(0.0)) + " s";
        } else {
            throw ToolError(exitUsage, config.path + ":" +
                                           std::to_string(node.source().begin.line) + ": " +
                                           std::string(key.str()) +
                                           (key == "resource" || key == "timeout"
                                                ? ": give a text"
                                                : ": unknown key (known: resource, timeout)"));
        }
    }
    return config;
}

}  // namespace qv4200
