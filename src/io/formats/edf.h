// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// EDF, EDF+, BDF and BDF+ recordings through EDFlib.

#include "recording_types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads the chosen signal (by label or number from 1; annotation signals are not counted) of
// the file `path` in physical values (format "edf"), with the signal's own rate (its samples per
// data record over the record's duration; 0 when the duration is 0). Throws RecordingError for
// what EDFlib refuses (a truncated file or a header that lies about the length among them), a
// discontinuous EDF+D or BDF+D file, and a signal that does not exist. EDFlib keeps state shared
// by the whole process; calls from several threads are serialised.
Recording readEdf(const std::string& path, const RecordingChoice& choice);

// As readEdf, samples [first, first + count) of the chosen signal only (cut at its end; first
// past the end: none), reached by EDFlib's seek; the signal's length in `length`. Serialised with
// every other EDFlib call of the process, as readEdf is.
Recording readEdfSamples(const std::string& path, const RecordingChoice& choice, uint64_t first,
                         uint64_t count, uint64_t& length);

// The bytes of `path` with the digital samples of each signal of `channels` replaced by its values
// converted
// with the signal's own physical and digital ranges (rounded to the nearest digital step); every
// other byte (header, other signals, annotations) stays as it was. Throws RecordingError as
// readEdf does, for a count mismatch, and for a value outside the signal's physical range or
// not finite (naming the sample, from 1): nothing is clipped.
std::string rewriteEdf(const std::string& path, const RecordingChoice& choice,
                       const std::vector<ChannelValues>& channels);

// Whether the first bytes of a file are an EDF or BDF header: the version field ("0" and seven
// blanks, or 0xFF "BIOSEMI") and a header size that agrees with the number of signals (256 bytes
// and 256 per signal), so that text that happens to start with "0" and blanks is not taken for
// one.
bool looksLikeEdfHeader(std::string_view start);

// Whether `path` is a BDF or BDF+ file (24-bit samples) rather than EDF or EDF+.
bool isBdf(const std::string& path);
