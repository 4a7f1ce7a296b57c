// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The recording behind one input, in any format the formats library reads, cut to the piece the
// user asked for: the choices every command shares (format, channel or column, time column,
// decimal comma, rows to skip, variable, orientation, rate, start and end of the piece), and the
// reading. Messages name the choices in the caller's words and, where a program speaks, start
// with its name: they are whole, ready to print.

#include "memory_budget.h"
#include "recording.h"
#include "setting_words.h"
#include "time_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The recording choices of one command or call.
struct RecordingRequest {
    RecordingChoice choice;
    double rate = 0; // in Hz; 0: the file's own
    std::optional<TimeValue> from, to;
    // How messages name the choices: the caller's options or keyword arguments.
    SettingWords words;
};

// Throws SettingError when the rate is given but is not one, or the piece's start does not come
// before its end where both are known without the file (both in samples, or both times).
void checkRecordingRequest(const RecordingRequest& request);

// Whether every channel of the file ("all") was chosen.
bool everyChannelChosen(const RecordingRequest& request);

// The whole message for a failure of the formats library, FILE:LINE:COLUMN in front for a place
// in a text, with the setting that gives what the file lacks (a rate, an orientation) and a
// channel to choose in `request`'s words.
std::string recordingFailure(const std::string& path, const RecordingError& e,
                             const RecordingRequest& request);

// The window's open failure for `path` as a whole message in `words` when the file cannot be
// opened for reading, else an empty string.
std::string openFailure(const std::string& path, const SettingWords& words);

// The window's signal text of one input: a file, or "-" for a descriptor.
struct SignalInput {
    std::vector<double> samples;
    // Empty on success; otherwise the whole message: "run3.txt:12:5: '1,5' is not a number" for
    // a token that is not a number, else a fileMessage.
    std::string failure;
};

// Reads the window's signal text from `path` ("-": the descriptor `stdinFd`, a leading UTF-8
// byte-order mark skipped), stopping once it holds more samples than the run of `plan` fits in
// the memory left (memory_budget.h), so that an endless input is refused rather than read to its
// end. Never throws.
SignalInput readSignalInput(const std::string& path, int stdinFd, const MemoryPlan& plan,
                            const SettingWords& words);

struct InputRecording {
    std::vector<double> samples; // the piece asked for, or the whole channel
    double rate = 0;             // samples per second (--rate, else the file's); 0: unknown
    std::string format;          // as the formats library names it; "text" for standard input
    std::string unit;   // the channel's physical unit where the file gives one ("mV"), else ""
    uint64_t first = 0; // where the piece starts in the channel, in samples
    uint64_t channelLength = 0; // samples in the whole channel
    // Empty on success; otherwise the whole message for the user, as SignalInput's.
    std::string failure;
    // What the user should know although the reading succeeded, one whole line each
    // ("tarvex-batch: NAME: warning: ...", a fileMessage).
    std::vector<std::string> warnings;
};

// Reads the chosen channel of `path` ("-": plain text from the descriptor `stdinFd`) and cuts it
// to [from, to). Fails, with a message naming what was found, when the file cannot be read,
// a time needs a rate the recording lacks, the piece lies outside the channel or is empty, or a
// sample is not a finite number. Signal text (from a file, a pipe or standard input, a leading
// byte-order mark skipped) stops being read once it holds more samples than the run of `plan`
// could take (memory_budget.h, readingLimit), and a NumPy array or a WFDB signal longer than that
// is refused before its samples are read; whether the piece read fits is the command's to ask
// (memoryRefusal), once its grid is known. Never throws.
InputRecording readRecordingInput(const std::string& path, int stdinFd,
                                  const RecordingRequest& request, const MemoryPlan& plan);
