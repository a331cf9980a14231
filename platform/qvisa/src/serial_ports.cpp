#include "serial_ports.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <utility>

namespace qvisa {

namespace {

constexpr std::array<std::string_view, 3> portFamilies = {"ttyS", "ttyUSB", "ttyACM"};

// Whether the sysfs entry is a port the system says is there.
bool isPort(const std::filesystem::path& entry) {
    std::error_code error;
    if (!std::filesystem::exists(entry / "device", error)) return false;
    // A serial-core port tells its UART type; 0 is "unknown": no UART answered.
    std::ifstream type(entry / "type");
    int value = -1;
    if (type >> value) return value != 0;
    return true;  // USB serial adapters have no type of their own
}

}  // namespace

std::vector<std::string> serialResources(const std::filesystem::path& sysClassTty,
                                         const std::filesystem::path& dev) {
    std::vector<std::pair<std::string, std::string>> ports;  // sort key, resource
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sysClassTty, error)) {
        const std::string name = entry.path().filename().string();
        for (const std::string_view family : portFamilies) {
            if (name.size() <= family.size() || !name.starts_with(family)) continue;
            const std::string_view digits = std::string_view(name).substr(family.size());
            if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(),
                                                  [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            std::error_code missing;
            if (!isPort(entry.path()) || !std::filesystem::exists(dev / name, missing)) continue;
            const unsigned long number = std::stoul(std::string(digits));
            char key[64];
            // The prefixes are short names of ours; the buffer holds the longest.
            (void)std::snprintf(key, sizeof key, "%s%08lu", std::string(family).c_str(), number);
            ports.emplace_back(key, family == "ttyS"
                                        ? "ASRL" + std::to_string(number + 1) + "::INSTR"
                                        : "ASRL/dev/" + name + "::INSTR");
        }
    }
    std::sort(ports.begin(), ports.end());
    std::vector<std::string> resources;
    resources.reserve(ports.size());
    for (auto& port : ports) resources.push_back(std::move(port.second));
    return resources;
}

}  // namespace qvisa
