#include "mass_memory.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

namespace qvsim {

namespace {

std::string_view extensionOf(std::string_view name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

}  // namespace

MassMemory::MassMemory(std::optional<std::filesystem::path> directory)
    : directory_(std::move(directory)) {
    if (!directory_) return;
    std::error_code ec;
    std::filesystem::create_directories(*directory_, ec);
    for (const auto& entry : std::filesystem::directory_iterator(*directory_, ec)) {
        std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || !acceptableName(name)) continue;
        if (files_.size() >= maxFiles) break;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> content{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
        if (used() + content.size() > capacity) continue;
        files_[key(name)] = File{name, std::move(content)};
    }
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
    if (directory_) {
        std::ofstream out(*directory_ / stored, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
        if (!out) return Result::HostError;
    }
    files_[key(name)] = File{stored, {content.begin(), content.end()}};
    return Result::Ok;
}

MassMemory::Result MassMemory::remove(std::string_view name) {
    if (!acceptableName(name)) return Result::NotFound;
    auto it = files_.find(key(name));
    if (it == files_.end()) return Result::NotFound;
    if (directory_) {
        std::error_code ec;
        std::filesystem::remove(*directory_ / it->second.name, ec);
    }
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
