// SPDX-License-Identifier: GPL-3.0-or-later
#include "input.h"

#include "analysis.h"
#include "available_memory.h"
#include "messages.h"
#include "signal_reader.h"
#include "signal_text_format.h"

#include <algorithm>
#include <limits>

std::string inputName(const std::string& path) {
    return path == "-" ? "<stdin>" : path;
}

std::string fileMessage(const std::string& path, std::string text) {
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return "tarvex-batch: " + inputName(path) + ": " + text;
}

InputSignal readInput(const std::string& path, int stdinFd, const MemoryPlan& plan) {
    // Reading stops once the input holds more samples than fit, not at the end of an endless one.
    const uint64_t longest = readingLimit(plan, availableMemoryBytes());
    SignalReadOptions options;
    options.maxSamples =
        static_cast<size_t>(std::min<uint64_t>(longest, std::numeric_limits<size_t>::max()));
    // Standard input skips a byte-order mark as the recording readers do; the window refuses it.
    ParseResult parsed =
        path == "-" ? readSignalTextFrom(stdinFd, {}, options) : readSignalFile(path, options);
    switch (parsed.status) {
    case ParseStatus::Ok:
        break;
    case ParseStatus::CannotRead:
        return {{}, fileMessage(path, kOpenFailureText)};
    case ParseStatus::ReadFailed:
        return {{}, fileMessage(path, readFailedText(parsed.failureReason))};
    case ParseStatus::TooLong:
        return {{}, fileMessage(path, readingStoppedText(plan, longest))};
    case ParseStatus::Cancelled: // no progress callback is given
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
    return {std::move(parsed.samples), {}};
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    return std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec) &&
           std::filesystem::equivalent(a, b, ec);
}
