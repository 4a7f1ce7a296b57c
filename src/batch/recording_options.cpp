// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording_options.h"

#include "arguments.h"
#include "grid_options.h"

#include "format_table.h"

#include <algorithm>
#include <charconv>

namespace {

// Turns command-line options into a RecordingRequest and refuses unusable values with UsageError.
// A command starts from optionRequest, offers its options to readRecordingOption one at a time,
// and calls checkRecordingOptions once the whole line is read, because the list of inputs is
// complete only then. What links those two calls, besides the request, is fileOnly, which collects
// the options that standard input cannot answer.
TimeValue parseTimeOption(const std::string& option, const std::string& value) {
    try {
        return parseTimeValue(value);
    } catch (const TimeValueError& e) {
        throw UsageError{option + ": " + e.message};
    }
}

std::string nonEmpty(const std::string& option, const std::string& value) {
    if (value.empty())
        throw UsageError{option + " needs a value"};
    return value;
}

size_t parseCount(const std::string& option, const std::string& value) {
    size_t n = 0;
    const std::from_chars_result r = std::from_chars(value.data(), value.data() + value.size(), n);
    // from_chars stops at the first character it cannot use, so the end pointer is compared too:
    // "12a" parses as 12 yet is refused. A minus sign is not accepted for an unsigned type, and a
    // number too large for size_t sets the error code.
    if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size())
        throw UsageError{option + " takes a number of lines, such as 3, not '" + value + "'"};
    return n;
}

} // namespace

RecordingRequest optionRequest() {
    RecordingRequest request;
    request.words = optionWords();
    return request;
}

bool readRecordingOption(ArgumentReader& r, RecordingRequest& request,
                         std::vector<std::string>& fileOnly) {
    const std::string& a = r.current();
    RecordingChoice& c = request.choice;
    if (a == "--format") {
        const std::string v = r.value();
        if (!findRecordingFormat(v))
            throw UsageError{"--format takes " + recordingFormatNames(" or ") + ", not '" + v +
                             "'"};
        c.format = v;
    } else if (a == "--orientation") {
        const std::string v = r.value();
        if (v != "columns" && v != "rows")
            throw UsageError{"--orientation takes columns or rows, not '" + v + "'"};
        c.orientation = v == "columns" ? RecordingChoice::Orientation::Columns
                                       : RecordingChoice::Orientation::Rows;
    } else if (a == "--skip-rows") {
        c.skipRows = parseCount(a, r.value());
    } else if (a == "--column" || a == "--channel") {
        // Both spellings fill one field, so the later one wins: --column=2 followed by --channel=3
        // leaves "3".
        c.channel = nonEmpty(a, r.value());
    } else if (a == "--time-column") {
        c.timeColumn = nonEmpty(a, r.value());
    } else if (a == "--variable") {
        c.variable = nonEmpty(a, r.value());
    } else if (a == "--decimal-comma") {
        r.expectNoValue();
        c.decimalComma = true;
    } else if (a == "--rate") {
        request.rate = parsePositiveNumber(a, r.value(), kRateExpected);
        return true; // standard input takes a rate
    } else if (a == "--from") {
        request.from = parseTimeOption(a, r.value());
        // Returning here skips the entry in fileOnly below, so a piece can be cut from standard
        // input as well.
        return true;
    } else if (a == "--to") {
        request.to = parseTimeOption(a, r.value());
        return true;
    } else {
        return false;
    }
    // --format=text agrees with standard input, which is plain text anyway; every other option
    // that gets this far needs a file.
    if (a != "--format" || c.format != "text")
        fileOnly.push_back(a);
    return true;
}

void checkRecordingOptions(const RecordingRequest& request,
                           const std::vector<std::string>& fileOnly,
                           const std::vector<std::string>& files) {
    asUsage([&] { checkRecordingRequest(request); });
    // Only the combination is refused, and the message names the first such option: --column=2
    // --skip-rows=1 with "-" reports --column.
    if (!fileOnly.empty() && std::find(files.begin(), files.end(), "-") != files.end())
        throw UsageError{"standard input is read as plain text, one number after another; " +
                         fileOnly.front() + " needs a file"};
}

void refuseEveryChannel(const RecordingRequest& request, const std::string& command) {
    if (everyChannelChosen(request))
        throw UsageError{"--channel=all goes with denoise only; " + command +
                         " reads one channel: choose it by its name or number"};
}
