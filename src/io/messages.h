// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The texts of the failures of opening, analysing and saving a signal file, shared by the window
// (message boxes titled "Tarvex") and the batch program (standard error). Lines are separated by
// '\n'.

#include <cstdint>
#include <string>

// The window's advice after a file it could not use, on a line of its own. The other front ends,
// whose users name their files on a command line or in code, leave that line out.
inline const char* const kTryAnotherFileLine = "\nPlease try another data file.";

// `text` without the window's advice line (kTryAnotherFileLine), wherever it stands.
inline std::string withoutWindowAdvice(std::string text) {
    const std::string line = kTryAnotherFileLine;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at))
        text.erase(at, line.size());
    return text;
}

inline const char* const kOpenFailureText =
    "File not found or can't be opened.\nPlease try another data file.";
inline const char* const kInvalidFormatText =
    "File couldn't be interpreted.\nInvalid data format.\nPlease try another data file.";

// `advice`, when not empty, is a line of its own before the last: what would make it fit.
inline std::string signalTooLongText(uint64_t samples, uint64_t longest,
                                     const std::string& advice = {}) {
    return "File couldn't be analysed.\nThe signal has " + std::to_string(samples) +
           " samples, but the longest signal this machine has memory to analyse has " +
           std::to_string(longest) + " samples.\n" + (advice.empty() ? advice : advice + "\n") +
           "Please try another data file.";
}

// For an input whose reading stopped once it held more than `longest` samples.
inline std::string signalTooLongText(uint64_t longest) {
    return "File couldn't be analysed.\nThe signal has more than " + std::to_string(longest) +
           " samples, the longest signal this machine has memory to analyse.\nPlease try another "
           "data file.";
}

// A file that was opened but could not be read whole, or changed while it was read.
inline std::string readFailedText(const std::string& reason) {
    return "File couldn't be read.\n" + reason + "\nPlease try another data file.";
}

inline std::string analysisFailedText(const std::string& reason) {
    return "File couldn't be analysed.\n" + reason + "\nPlease try another data file.";
}

inline std::string reconstructionFailedText(const std::string& reason) {
    return "The signal couldn't be reconstructed.\n" + reason;
}

inline std::string saveFailedText(const std::string& reason) {
    return "File couldn't be saved.\n" + reason + "\nPlease try another file name.";
}
