// SPDX-License-Identifier: GPL-3.0-or-later
#include "image_choice.h"

#include <cctype>
#include <filesystem>

std::optional<int> colorMapNamed(const std::string& name) {
    if (name == "alpha")
        return 0;
    if (name == "hue")
        return 1;
    if (name == "rgb")
        return 2;
    // The index jumps from 2 to 4; 3 has no name here. defaultColorMap returns this same 4, so the
    // two must change together.
    if (name == "heat")
        return 4;
    return std::nullopt;
}

int defaultColorMap(double rate) {
    return rate > 0 ? 4 : 0;
}

bool isImageFormat(const std::string& format) {
    return format == "png" || format == "svg" || format == "pdf";
}

std::string imageFormatOfName(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    // The cast to unsigned char matters: std::tolower is undefined for negative values other than
    // EOF, which non-ASCII bytes can be.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext.size() > 1 && isImageFormat(ext.substr(1)) ? ext.substr(1) : std::string();
}
