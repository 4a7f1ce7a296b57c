// SPDX-License-Identifier: GPL-3.0-or-later
#include "signal_text_format.h"

#include "delimited_text.h"
#include "format_common.h"
#include "messages.h"
#include "signal_file.h"
#include "signal_reader.h"
#include "text_source.h"

namespace {

// The window's reading turned into a Recording or a RecordingError; `start` (the text or its
// first bytes) gives the hint about tables.
Recording fromSignalText(ParseResult parsed, std::string_view start,
                         const RecordingChoice& choice) {
    // Every status but Ok ends in a refusal; only InvalidToken carries a line and column, which
    // the caller can print after the file name.
    switch (parsed.status) {
    case ParseStatus::Ok:
        break;
    case ParseStatus::InvalidToken:
        throw RecordingError("'" + parsed.errorWord + "' is not a number", parsed.errorLine,
                             parsed.errorColumn);
    case ParseStatus::NoNumbers:
        throw RecordingError("the file holds no number");
    case ParseStatus::OutOfMemory:
        throw RecordingError("does not fit in memory");
    case ParseStatus::CannotRead:
        throw RecordingError("cannot be opened");
    case ParseStatus::ReadFailed:
        throw RecordingError(readFailedText(parsed.failureReason));
    case ParseStatus::TooLong:
        // The length is passed as 0 because reading stopped at the limit, so the full count is
        // unknown.
        refuseTooLong(0, choice);
    case ParseStatus::Cancelled:
        throw RecordingError("cannot be read");
    }
    // Text parsed from memory was given no limit, so it is checked here: a limit of 1000 takes
    // 1000 samples and refuses 1001.
    if (choice.maxSamples > 0 && parsed.samples.size() > choice.maxSamples)
        refuseTooLong(0, choice);
    Recording r;
    r.samples = std::move(parsed.samples);
    r.format = "text";
    // Only whole lines of the start count.
    const size_t lastFeed = start.rfind('\n');
    // A start cut at a fixed size may end inside a line, whose lower count would hide a table: of
    // "1 2\n3 4\n5" only "1 2\n3 4" is examined. Without any line feed the whole start is used.
    if (const size_t words = wordsPerLineOfTable(
            start.substr(0, lastFeed == std::string_view::npos ? start.size() : lastFeed)))
        r.warnings.push_back("every line holds " + std::to_string(words) +
                             " numbers, read line by line as one signal; to read one column, "
                             "choose it with --column");
    return r;
}

// The text without a byte-order mark. Line and column numbers then count from after it, as an
// editor that hides the mark shows them.
std::string_view withoutMark(std::string_view text) {
    // The mark is 3 bytes long. The result is a view into the caller's bytes, which must outlive
    // it.
    return hasByteOrderMark(text) ? text.substr(3) : text;
}

} // namespace

Recording readSignalTextFile(const std::string& path, const RecordingChoice& choice) {
    // These first 64 KiB serve both the test for the mark and the hint about tables.
    const std::string start = head(path, 65536);
    if (hasByteOrderMark(start)) { // the window's reader refuses the mark: read past it here
        const FileBytes bytes = readWholeFile(path);
        const std::string_view text = withoutMark(bytes);
        return fromSignalText(parseSignalText(text), text, choice);
    }
    SignalReadOptions options;
    if (choice.maxSamples > 0)
        options.maxSamples = choice.maxSamples;
    return fromSignalText(readSignalFile(path, options), start, choice);
}

Recording parseSignalTextBytes(std::string bytes, const RecordingChoice& choice) {
    const std::string_view text = withoutMark(bytes);
    return fromSignalText(parseSignalText(text), text, choice);
}

ParseResult readSignalTextFrom(int fd, std::string start, SignalReadOptions options) {
    // A pipe may hand over fewer bytes than the mark has, so the start is topped up to 3 before it
    // is tested.
    if (start.size() < 3) { // enough to tell the mark
        const size_t old = start.size();
        start.resize(3);
        try {
            // The string is cut back to what arrived: with 1 byte held, 2 are asked for, and if
            // only 1 comes the size ends at 2, leaving no padding zeros in the text.
            start.resize(old + readUpTo(fd, start.data() + old, 3 - old));
        } catch (const RecordingError& e) {
            // The failure is returned as a status, keeping the promise not to throw;
            // fromSignalText turns it into a RecordingError for stream readers.
            ParseResult failed;
            failed.status = ParseStatus::ReadFailed;
            failed.failureReason = e.message;
            return failed;
        }
    }
    options.start = withoutMark(start);
    return readSignal(fd, options);
}

Recording readSignalTextStream(int fd, std::string start, const RecordingChoice& choice) {
    SignalReadOptions options;
    if (choice.maxSamples > 0)
        options.maxSamples = choice.maxSamples;
    // This has to be a copy, as `start` is moved away in the same call that uses the hint.
    const std::string hint = start; // its whole lines tell a table
    return fromSignalText(readSignalTextFrom(fd, std::move(start), options), withoutMark(hint),
                          choice);
}

std::string rewriteSignalText(const std::string& path, const RecordingChoice& choice,
                              const std::vector<ChannelValues>& channels) {
    // An empty list is refused too, which makes channels[0] below valid.
    if (channels.size() != 1)
        throw RecordingError("the window's text format holds one signal, not " +
                             std::to_string(channels.size()));
    const std::vector<double>& values = channels[0].values;
    RecordingChoice whole = choice;
    // The limit is lifted so that the input is counted to its end, whatever the caller's
    // maxSamples.
    whole.maxSamples = 0;
    const Recording input = readSignalTextFile(path, whole);
    if (values.size() != input.samples.size())
        throw RecordingError("the signal has " + plural(input.samples.size(), "samples") + " but " +
                             std::to_string(values.size()) + " were given to write");
    // The input served only for its sample count and its refusals; the output is made from the new
    // values alone, so the old spacing and line breaks are not kept.
    return formatSignalText(values.data(), values.size());
}
