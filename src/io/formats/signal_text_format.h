// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window's signal text ("text"): numbers separated by white space, read by the window's own
// reader and written in its own format, for tarvex-batch. A UTF-8 byte-order mark at the start,
// which the window refuses, is skipped here.

#include "recording_types.h"
#include "signal_reader.h"

#include <string>
#include <vector>

// Reads the regular file `path` with the window's reader (which refuses a file that changes while
// it is read), stopping once it holds more than choice.maxSamples samples (0: no limit). Throws
// RecordingError with the window's messages ("'3,5' is not a number" at its line and column).
// Warns when every line holds the same count of numbers (a table read as one signal).
Recording readSignalTextFile(const std::string& path, const RecordingChoice& choice);

// As readSignalTextFile, from the bytes of a pipe read once.
Recording parseSignalTextBytes(std::string bytes, const RecordingChoice& choice);

// The window's reading of the descriptor `fd` (readSignal with `options`; it stays open) after
// `start`, the bytes the caller has already taken from it, with a byte-order mark at the start
// skipped: for a pipe or a terminal, which can be read only once. Never throws.
ParseResult readSignalTextFrom(int fd, std::string start, SignalReadOptions options);

// As readSignalTextFile, from the descriptor `fd` of a pipe or a device (readSignalTextFrom),
// stopping once it holds more than choice.maxSamples samples or at the first chunk holding a
// byte that such text cannot hold.
Recording readSignalTextStream(int fd, std::string start, const RecordingChoice& choice);

// The window's text format (6 significant digits) of the values of the one channel given, which
// must be as many as the file `path` holds. Throws RecordingError for a count mismatch, for more
// than one channel and what reading refuses.
std::string rewriteSignalText(const std::string& path, const RecordingChoice& choice,
                              const std::vector<ChannelValues>& channels);
