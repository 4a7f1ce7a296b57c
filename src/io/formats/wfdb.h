// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// WFDB records: a text header NAME.hea naming the signals, their storage formats, gains and the
// sampling frequency, and binary signal files in which the signals of one file are interleaved
// frame by frame. Read: single-segment records, signal formats 16, 61, 80 and 212, several
// samples per frame, byte offsets and skew. Physical value = (sample - baseline) / gain.

#include "recording.h"

#include <functional>
#include <string>
#include <string_view>

// The bytes of the signal file `name` (as the header writes it, relative to the header's
// folder). Throws RecordingError when it cannot be read.
using WfdbSignalFiles = std::function<std::string(const std::string& name)>;

// Reads the chosen signal (by its description or number from 1) of the record whose header text
// is `header`, asking `files` for its signal file only. The rate is the sampling frequency times
// the signal's samples per frame. Throws RecordingError for a malformed header, a multi-segment
// record, a storage format that is not read (named by number), a signal file given as "-", and a
// signal file without a single sample. Reported in Recording::warnings, not refused: a signal
// file shorter than the header gives, a checksum that does not match, an uncalibrated signal,
// and samples marked invalid (each read as the last valid value before it, 0 at the start).
Recording parseWfdb(std::string_view header, const WfdbSignalFiles& files,
                    const RecordingChoice& choice);
