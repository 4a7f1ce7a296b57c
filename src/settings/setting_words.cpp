// SPDX-License-Identifier: GPL-3.0-or-later
#include "setting_words.h"

#include "messages.h"

#include <charconv>
#include <cmath>

// Builds the pieces of user messages and checks the rate: both message builders pass the path
// through inputName, so standard input appears as <stdin> in either, while fileMessage alone puts
// the program's name in front.
std::string inputName(const std::string& path) {
    return path == "-" ? "<stdin>" : path;
}

std::string fileMessage(const SettingWords& words, const std::string& path, std::string text) {
    text = withoutWindowAdvice(std::move(text));
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return (words.program.empty() ? "" : words.program + ": ") + inputName(path) + ": " + text;
}

std::string placeMessage(const std::string& path, uint64_t line, uint64_t column,
                         const std::string& text) {
    return inputName(path) + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
           text;
}

std::string shortestNumber(double v) {
    char text[32];
    // to_chars writes no terminating null, so r.ptr marks the end; the longest shortest form of a
    // double, 24 characters, fits.
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

void checkRate(double rate, const SettingWords& words) {
    // Zero is refused too, so a caller using 0 for "not given" must skip this call.
    if (!(std::isfinite(rate) && rate > 0))
        throw SettingError{words.rate + " takes " + kRateExpected};
}
