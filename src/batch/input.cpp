// SPDX-License-Identifier: GPL-3.0-or-later
#include "input.h"

#include "analysis.h"
#include "messages.h"
#include "signal_reader.h"
#include "streamed.h"

std::string inputName(const std::string& path) {
    return path == "-" ? "<stdin>" : path;
}

std::string fileMessage(const std::string& path, std::string text) {
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return "tarvex-batch: " + inputName(path) + ": " + text;
}

InputSignal readInput(const std::string& path, int stdinFd, const StreamedNeed& need) {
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
    std::string refusal = memoryRefusal(path, parsed.samples.size(), need.gridLength,
                                        need.withResult, availableMemoryBytes());
    if (!refusal.empty())
        return {{}, std::move(refusal)};
    return {std::move(parsed.samples), {}};
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    return std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec) &&
           std::filesystem::equivalent(a, b, ec);
}
