// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording_input.h"

#include "analysis.h"
#include "available_memory.h"
#include "format_table.h"
#include "messages.h"
#include "signal_file.h"
#include "signal_reader.h"
#include "signal_text_format.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "12000 samples", with the duration when the rate is known: "12000 samples, 12 s".
std::string lengthText(uint64_t samples, double rate) {
    std::string text = std::to_string(samples) + (samples == 1 ? " sample" : " samples");
    if (rate > 0)
        text += ", " + formatSample(static_cast<double>(samples) / rate) + " s";
    return text;
}

// The sample number `place` names in this recording; a message in `failure` (unless it holds one)
// when it cannot.
uint64_t placeOf(const std::string& word, const TimeValue& place, double rate,
                 const SettingWords& words, std::string& failure) {
    try {
        return timeValueSamples(place, rate, words);
    } catch (const TimeValueError& e) {
        if (failure.empty()) // the first problem is the one to mend first
            failure = word + ": " + e.message;
        return 0;
    }
}

// Whether the user left every choice of format and channel to the file.
bool nothingChosen(const RecordingChoice& c) {
    return c.format.empty() && c.channel.empty() && c.timeColumn.empty() && c.variable.empty() &&
           !c.decimalComma && c.skipRows == 0 &&
           c.orientation == RecordingChoice::Orientation::Detect;
}

// The window's message for a file taken for delimited text that starts as its signal text (a number
// first, no comma or semicolon on the first line) but holds a token that is not a number on that
// first line ("1 2 three", "7 x"), which the formats library takes for a line of column names:
// such a file was meant as numbers separated by white space, and the place of the bad token helps
// more than "3 columns; choose one". Empty for any other file.
std::string signalTextFailure(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string firstLine;
    std::getline(in, firstLine);
    const size_t start = firstLine.find_first_not_of(" \t\r\v\f");
    if (start == std::string::npos || firstLine.find_first_of(",;") != std::string::npos)
        return {};
    const char c = firstLine[start];
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
        return {};
    const ParseResult parsed = readSignalFile(path);
    if (parsed.status != ParseStatus::InvalidToken)
        return {};
    return placeMessage(path, parsed.errorLine, parsed.errorColumn,
                        "'" + parsed.errorWord + "' is not a number");
}

bool isDelimitedText(const std::string& path) {
    try {
        return detectRecordingFormat(path, RecordingChoice{}) == "csv";
    } catch (const RecordingError&) {
        return false;
    }
}

InputRecording failed(std::string message) {
    InputRecording in;
    in.failure = std::move(message);
    return in;
}

} // namespace

std::string recordingFailure(const std::string& path, const RecordingError& e,
                             const RecordingRequest& request) {
    std::string message = e.message;
    switch (e.missing) {
    case RecordingMissing::Nothing:
        break;
    case RecordingMissing::Rate:
        // A time column chosen by hand is read whatever --rate says: it has to go.
        message += request.choice.timeColumn.empty()
                       ? "; give the rate with " + request.words.rate
                       : "; leave out " + request.words.choice.timeColumn +
                             " and give the rate with " + request.words.rate;
        break;
    case RecordingMissing::Orientation:
        message += " with " + request.words.orientation + "=columns or " +
                   request.words.orientation + "=rows";
        break;
    case RecordingMissing::Range:
        message += "; write the text output instead (" + request.words.textOutput + ")";
        break;
    case RecordingMissing::Variable:
        message += "; choose one with " + request.words.variable;
        break;
    case RecordingMissing::Channel:
        if (e.channel)
            message = channelRefusalText(*e.channel, request.words.choice);
        break;
    }
    if (e.line > 0)
        return placeMessage(path, e.line, e.column, message);
    return fileMessage(request.words, path, message);
}

void checkRecordingRequest(const RecordingRequest& request) {
    const RecordingRequest& q = request;
    if (q.rate != 0)
        checkRate(q.rate, q.words);
    if (q.from && q.to && q.from->isTime() == q.to->isTime()) {
        // Both in samples, or both times: comparable without the rate.
        if (secondsOrSamples(*q.from) >= secondsOrSamples(*q.to))
            throw SettingError{q.words.from + "=" + q.from->text + " must come before " +
                               q.words.to + "=" + q.to->text};
    }
}

bool everyChannelChosen(const RecordingRequest& request) {
    return request.choice.channel == "all";
}

std::string openFailure(const std::string& path, const SettingWords& words) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        std::string text = kOpenFailureText;
        // A name without extension may be meant as a WFDB record: say both files looked for.
        if (error == ENOENT && lowerExtension(path).empty())
            text += "\nThere is no file " + path + ", nor a WFDB record header " + path + ".hea.";
        return fileMessage(words, path, text);
    }
    // A pipe is opened once, by the reader: an open and close here would meet a writer already
    // waiting and take its data away.
    if (S_ISFIFO(st.st_mode))
        return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fileMessage(words, path, kOpenFailureText);
    ::close(fd);
    return {};
}

InputRecording readRecordingInput(const std::string& path, int stdinFd,
                                  const RecordingRequest& request, const MemoryPlan& plan) {
    InputRecording in;
    if (path == "-") {
        SignalInput text = readSignalInput(path, stdinFd, plan, request.words);
        if (!text.failure.empty())
            return failed(text.failure);
        in.samples = std::move(text.samples);
        in.format = "text";
    } else {
        // The open failure in the window's words, whatever the library would say.
        if (std::string failure = openFailure(path, request.words); !failure.empty())
            return failed(std::move(failure));
        RecordingChoice choice = request.choice;
        // Reading stops, or is refused, once the channel is longer than could be used.
        choice.maxSamples = static_cast<size_t>(
            std::clamp<uint64_t>(readingLimit(plan, availableMemoryBytes(),
                                              request.from.has_value() || request.to.has_value()),
                                 1,
                                 std::numeric_limits<size_t>::max())); // 0 would be no limit
        try {
            Recording r = readRecording(path, choice);
            in.samples = std::move(r.samples);
            in.rate = r.rate;
            in.format = r.format;
            in.unit = r.unit;
            for (const std::string& w : r.warnings)
                in.warnings.push_back(fileMessage(request.words, path, "warning: " + w));
        } catch (const RecordingTooLong& e) { // in the command's words
            return failed(
                fileMessage(request.words, path,
                            readingStoppedText(plan, request.words, e.longest, e.samples)));
        } catch (const RecordingError& e) {
            if (nothingChosen(request.choice) && isDelimitedText(path))
                if (std::string failure = signalTextFailure(path); !failure.empty())
                    return failed(std::move(failure));
            return failed(recordingFailure(path, e, request));
        } catch (const std::bad_alloc&) {
            return failed(fileMessage(request.words, path, kNoMemoryReason));
        }
    }
    if (request.rate > 0)
        in.rate = request.rate;
    in.channelLength = in.samples.size();
    const auto fail = [&](const std::string& text) {
        in.samples = {};
        in.failure = fileMessage(request.words, path, text);
        return std::move(in);
    };
    if (in.samples.empty())
        return fail("the recording holds no sample");

    std::string failure;
    const SettingWords& w = request.words;
    const uint64_t first = request.from ? placeOf(w.from, *request.from, in.rate, w, failure) : 0;
    const uint64_t end =
        request.to ? placeOf(w.to, *request.to, in.rate, w, failure) : in.channelLength;
    if (!failure.empty())
        return fail(failure);
    const std::string length = lengthText(in.channelLength, in.rate);
    if (request.from && first >= in.channelLength)
        return fail(w.from + "=" + request.from->text + " is sample " + std::to_string(first) +
                    ", past the end of the recording (" + length + ")");
    if (request.to && end > in.channelLength)
        return fail(w.to + "=" + request.to->text + " is sample " + std::to_string(end) +
                    ", past the end of the recording (" + length + ")");
    if (first >= end)
        return fail("the piece from sample " + std::to_string(first) + " to sample " +
                    std::to_string(end) + " is empty: " + w.from + " must come before " + w.to);
    if (first > 0 || end < in.channelLength) {
        in.samples.erase(in.samples.begin() + static_cast<std::ptrdiff_t>(end), in.samples.end());
        in.samples.erase(in.samples.begin(),
                         in.samples.begin() + static_cast<std::ptrdiff_t>(first));
        in.samples.shrink_to_fit();
    }
    in.first = first;

    const auto bad = std::find_if(in.samples.begin(), in.samples.end(),
                                  [](double v) { return !std::isfinite(v); });
    if (bad != in.samples.end())
        return fail("sample " + std::to_string(first + (bad - in.samples.begin())) + " is " +
                    (std::isnan(*bad) ? "not a number (NaN)" : "infinite") +
                    "; only finite values can be analysed or written as text");
    return in;
}

SignalInput readSignalInput(const std::string& path, int stdinFd, const MemoryPlan& plan,
                            const SettingWords& words) {
    // Reading stops once the input holds more samples than fit, not at the end of an endless one.
    const uint64_t longest = readingLimit(plan, availableMemoryBytes());
    SignalReadOptions options;
    options.maxSamples =
        static_cast<size_t>(std::min<uint64_t>(longest, std::numeric_limits<size_t>::max()));
    // Standard input skips a byte-order mark as the recording readers do; the window refuses it.
    ParseResult parsed =
        path == "-" ? readSignalTextFrom(stdinFd, {}, options) : readSignalFile(path, options);
    const auto failure = [&](const std::string& text) {
        return SignalInput{{}, fileMessage(words, path, text)};
    };
    switch (parsed.status) {
    case ParseStatus::Ok:
        break;
    case ParseStatus::CannotRead:
    case ParseStatus::Cancelled: // no progress callback is given
        return failure(kOpenFailureText);
    case ParseStatus::ReadFailed:
        return failure(readFailedText(parsed.failureReason));
    case ParseStatus::TooLong:
        return failure(readingStoppedText(plan, words, longest));
    case ParseStatus::InvalidToken:
        return {{},
                placeMessage(path, parsed.errorLine, parsed.errorColumn,
                             "'" + parsed.errorWord + "' is not a number")};
    case ParseStatus::NoNumbers:
        return failure("the file holds no number");
    case ParseStatus::OutOfMemory:
        return failure(kNoMemoryReason);
    }
    return {std::move(parsed.samples), {}};
}
