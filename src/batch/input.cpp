// SPDX-License-Identifier: GPL-3.0-or-later
#include "input.h"

#include "analysis.h"
#include "messages.h"
#include "signal_reader.h"

std::string inputName(const std::string& path) {
    return path == "-" ? "<stdin>" : path;
}

std::string fileMessage(const std::string& path, std::string text) {
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return "tarvex-batch: " + inputName(path) + ": " + text;
}

InputSignal readInput(const std::string& path, int stdinFd) {
    ParseResult parsed = path == "-" ? readSignal(stdinFd) : readSignalFile(path);
    switch (parsed.status) {
    case ParseStatus::Ok:
        break;
    case ParseStatus::CannotRead:
        return {{}, fileMessage(path, kOpenFailureText)};
    case ParseStatus::InvalidToken:
        return {{},
                inputName(path) + ":" + std::to_string(parsed.errorLine) + ":" +
                    std::to_string(parsed.errorColumn) + ": '" + parsed.errorWord +
                    "' is not a number"};
    case ParseStatus::NoNumbers:
        return {{}, fileMessage(path, "the file holds no number")};
    case ParseStatus::OutOfMemory:
        return {{}, fileMessage(path, kNoMemoryReason)};
    }
    const uint64_t longest = longestAnalysableSignal(availableMemoryBytes());
    if (parsed.samples.size() > longest)
        return {{}, fileMessage(path, signalTooLongText(parsed.samples.size(), longest))};
    std::string warning;
    if (parsed.numbersPerLine > 0) {
        const std::string k = std::to_string(parsed.numbersPerLine);
        warning = fileMessage(path, "warning: every line holds " + k +
                                        " numbers; they are read as one signal, line after line, "
                                        "not as " +
                                        k + " columns.");
    }
    return {std::move(parsed.samples), {}, std::move(warning)};
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    return std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec) &&
           std::filesystem::equivalent(a, b, ec);
}
