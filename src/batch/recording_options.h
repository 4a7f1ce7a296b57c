// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The recording options every command shares (--format, --column, --time-column,
// --decimal-comma, --skip-rows, --channel, --variable, --orientation, --rate, --from, --to), read
// into the settings library's RecordingRequest, which names them in its messages.

#include "recording_input.h"

#include <string>
#include <vector>

class ArgumentReader;

// A request whose messages name tarvex-batch's options.
RecordingRequest optionRequest();

// When the current option of `r` is a recording option, reads its value into `request` and
// returns true; otherwise returns false and leaves both alone. An option that only a file can
// answer (--format other than text, --column, --channel, ...) is added to `fileOnly`. Throws
// UsageError for a value that can never be right (an unknown format, a rate that is not a
// positive number, a time that is not one). A later option replaces an earlier one.
bool readRecordingOption(ArgumentReader& r, RecordingRequest& request,
                         std::vector<std::string>& fileOnly);

// Checks the options together once the command line is read: checkRecordingRequest, and none of
// `fileOnly` when an input is "-", which is always plain text. Throws UsageError.
void checkRecordingOptions(const RecordingRequest& request,
                           const std::vector<std::string>& fileOnly,
                           const std::vector<std::string>& files);

// Throws UsageError when --channel=all was chosen for `command` ("extract", "scalogram"), which
// reads one channel: every channel goes with denoise only.
void refuseEveryChannel(const RecordingRequest& request, const std::string& command);
