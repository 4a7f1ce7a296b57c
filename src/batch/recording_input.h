// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The recording behind one input of tarvex-batch, in any format the formats library reads, cut
// to the piece the user asked for: the options every command shares (--format, --column,
// --time-column, --decimal-comma, --skip-rows, --channel, --variable, --orientation, --rate,
// --from, --to), and the reading.

#include "memory_budget.h"
#include "recording.h"
#include "time_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ArgumentReader;

// The recording options of one command line.
struct RecordingRequest {
    RecordingChoice choice;
    double rate = 0; // --rate in Hz; 0: the file's own
    std::optional<TimeValue> from, to;
    // The options given, in order, for the message refusing those standard input cannot take.
    std::vector<std::string> fileOnlyOptions;
    // How a refusal of the channel names the choices: these options by default; the Python
    // module gives its keyword arguments.
    ChoiceWords words{"--channel", "--column", "--time-column", "--decimal-comma"};
};

// When the current option of `r` is a recording option, reads its value into `request` and
// returns true; otherwise returns false and leaves both alone. Throws UsageError for a value
// that can never be right (an unknown format, a rate that is not a positive number, a time that
// is not one). A later option replaces an earlier one.
bool readRecordingOption(ArgumentReader& r, RecordingRequest& request);

// Checks the options together once the command line is read: --from before --to where both are
// known without the file; no option that only a file can answer (--format other than text,
// --column, --channel, ...) when an input is "-", which is always plain text. Throws UsageError.
void checkRecordingRequest(const RecordingRequest& request, const std::vector<std::string>& files);

// Whether --channel=all, every channel of the file, was chosen.
bool everyChannelChosen(const RecordingRequest& request);

// Throws UsageError when --channel=all was chosen for `command` ("extract", "scalogram"), which
// reads one channel: every channel goes with denoise only.
void refuseEveryChannel(const RecordingRequest& request, const std::string& command);

// The whole message for a failure of the formats library, FILE:LINE:COLUMN in front for a place
// in a text, with the option that gives what the file lacks (a rate, an orientation) phrased for
// the options of `request`, and a channel to choose in `request`'s words.
std::string recordingFailure(const std::string& path, const RecordingError& e,
                             const RecordingRequest& request);

// The window's open failure for `path` as a whole message when the file cannot be opened for
// reading, else an empty string.
std::string openFailure(const std::string& path);

struct InputRecording {
    std::vector<double> samples; // the piece asked for, or the whole channel
    double rate = 0;             // samples per second (--rate, else the file's); 0: unknown
    std::string format;          // as the formats library names it; "text" for standard input
    uint64_t first = 0;          // where the piece starts in the channel, in samples
    uint64_t channelLength = 0;  // samples in the whole channel
    // Empty on success; otherwise the whole message for the user, as InputSignal's.
    std::string failure;
    // What the user should know although the reading succeeded, one whole line each
    // ("tarvex-batch: NAME: warning: ...").
    std::vector<std::string> warnings;
};

// Reads the chosen channel of `path` ("-": plain text from the descriptor `stdinFd`) and cuts it
// to [--from, --to). Fails, with a message naming what was found, when the file cannot be read,
// a time needs a rate the recording lacks, the piece lies outside the channel or is empty, or a
// sample is not a finite number. Signal text (from a file, a pipe or standard input, a leading
// byte-order mark skipped) stops being read once it holds more samples than the run of `plan`
// could take (memory_budget.h, readingLimit), and a NumPy array or a WFDB signal longer than that
// is refused before its samples are read; whether the piece read fits is the command's to ask
// (memoryRefusal), once its grid is known. Never throws.
InputRecording readRecordingInput(const std::string& path, int stdinFd,
                                  const RecordingRequest& request, const MemoryPlan& plan);
