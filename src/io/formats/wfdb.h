// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// WFDB records: a text header NAME.hea naming the signals, their storage formats, gains and the
// sampling frequency, and binary signal files in which the signals of one file are interleaved
// frame by frame. Read: single-segment records, signal formats 16, 61, 80 and 212, several
// samples per frame, byte offsets and skew. Physical value = (sample - baseline) / gain.

#include "recording_types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The bytes of the signal file `name` (as the header writes it, relative to the header's
// folder), at most `maxBytes` from its start (what the header says the record needs; all of it
// when the header gives no length). Throws RecordingError when it cannot be read.
using WfdbSignalFiles = std::function<std::string(const std::string& name, size_t maxBytes)>;

// Reads the chosen signal (by its description or number from 1) of the record whose header text
// is `header`, asking `files` for its signal file only. The rate is the sampling frequency times
// the signal's samples per frame. Throws RecordingError for a malformed header, a multi-segment
// record, a storage format that is not read (named by number), a signal file given as "-", and a
// signal file without a single sample; RecordingTooLong for a signal longer than
// choice.maxSamples allows, its file asked for no more bytes than hold one sample more than that
// (the length is then given when the header's whole record was read). Reported in
// Recording::warnings, not refused: a signal
// file shorter than the header gives, a checksum that does not match, an uncalibrated signal,
// and samples marked invalid (each read as the last valid value before it, 0 at the start).
Recording parseWfdb(std::string_view header, const WfdbSignalFiles& files,
                    const RecordingChoice& choice);

// The bytes [offset, offset + maxBytes) of the signal file `name` (fewer where it ends), and its
// size in `fileSize`. Throws RecordingError when it cannot be read.
using WfdbSignalRange = std::function<std::string(const std::string& name, uint64_t offset,
                                                  size_t maxBytes, uint64_t& fileSize)>;

// As parseWfdb, samples [first, first + count) of the chosen signal only (cut at its end; first
// past the end: none), with the signal's length in `length` (the header's, cut where the signal
// file ends): only the bytes of the piece's frames are asked for (format 212 from the pair of
// samples holding the first), decoded as parseWfdb decodes them, so each sample equals the whole
// read's bit for bit; an invalid sample at the piece's start is the last valid one before it,
// looked for further back in the file. Warnings: the uncalibrated signal only (the checksum,
// the invalid samples and a short file are the whole read's). Throws RecordingError as parseWfdb
// does, and when the file holds fewer bytes than its size said.
Recording parseWfdbPiece(std::string_view header, const WfdbSignalRange& files,
                         const RecordingChoice& choice, uint64_t first, uint64_t count,
                         uint64_t& length);

// Reads the chosen signal of the record whose header is the file `headerPath`, its signal files
// taken from the header's own folder only: a name holding '/' (an absolute path, a way up), a
// link leading out of the folder, and anything but a regular file (a device, a named pipe) are
// refused naming what was found, before any byte is read from them; a signal file is read no
// further than the header says the record needs. Throws RecordingError, also as parseWfdb does
// and when a file changes while it is read.
Recording readWfdbRecord(const std::string& headerPath, const RecordingChoice& choice);

// parseWfdbPiece of the record whose header is the file `headerPath`, its signal file confined
// as readWfdbRecord confines it.
Recording readWfdbPiece(const std::string& headerPath, const RecordingChoice& choice,
                        uint64_t first, uint64_t count, uint64_t& length);
