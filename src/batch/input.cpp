// SPDX-License-Identifier: GPL-3.0-or-later
#include "input.h"

#include "grid_options.h"

// Supplies this program's words to the library's message builder and compares paths by the file
// they reach.
std::string fileMessage(const std::string& path, std::string text) {
    return fileMessage(optionWords(), path, std::move(text));
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Errors are collected, not thrown; a path that is missing or cannot be examined gives false.
    std::error_code ec;
    return std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec) &&
           std::filesystem::equivalent(a, b, ec);
}
