#pragma once
// Whether a tool the tests drive (Xvfb, xdotool, nft, ...) is installed.
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace poise::test {

inline bool OnPath(const std::string& tool) {
    // Windows separates the folders of PATH with ";", the others with ":".
    constexpr char kSeparator = std::filesystem::path::preferred_separator == '\\' ? ';' : ':';
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::error_code ec;
    for (std::string dir; std::getline(dirs, dir, kSeparator);) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / tool;
        if (std::filesystem::is_regular_file(candidate, ec) &&
            (std::filesystem::status(candidate, ec).permissions() &
             std::filesystem::perms::owner_exec) != std::filesystem::perms::none)
            return true;
    }
    return false;
}

} // namespace poise::test
