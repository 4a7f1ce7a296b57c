// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Sound files through libsndfile: WAV, FLAC, Ogg, AIFF and every other format the library opens.

#include "recording_types.h"

#include <string>
#include <vector>

// Reads the chosen channel (a number from 1) of the sound file `path` (format "sound"): integer
// PCM scaled by the library to [-1, 1), floats as stored; the rate is the file's. A WAV file
// whose data chunk is followed by bytes that are no chunk is read as far as the chunk says, with
// a warning. Throws
// RecordingError when the library cannot open the file, when it ends before the frames its
// header gives, and for a channel that does not exist.
Recording readSound(const std::string& path, const RecordingChoice& choice);

// As readSound, frames [first, first + count) only, cut at the end (first past the end: no
// sample), reached by the library's seek; the channel's length in `frames`. Throws RecordingError
// as readSound does, and when the file ends before the frames asked for that its header gives.
Recording readSoundFrames(const std::string& path, const RecordingChoice& choice, size_t first,
                          size_t count, size_t& frames);

// As readSound, from the bytes of a whole sound file (read from a pipe, for one).
Recording readSoundBytes(std::string bytes, const RecordingChoice& choice);

// A file with the input's rate and channels, the other channels as readSound reads them and each
// of `channels` replaced by its values: FLAC of the input's bit depth for a FLAC input (a value
// outside [-1, 1) at that depth refused naming it, never clipped), a 32-bit float WAV file
// (RF64 beyond 4 GiB) for every other sound format. No PEAK chunk (it holds the time of writing),
// so the same input gives the same bytes. Throws RecordingError as readSound does, for a count
// mismatch and for non-finite values.
std::string rewriteSound(const std::string& path, const RecordingChoice& choice,
                         const std::vector<ChannelValues>& channels);

// What rewriteSound writes for `path`: ".flac" for FLAC, ".wav" for every other sound format.
std::string soundExtension(const std::string& path);

// Whether libsndfile opens `path` as a sound file.
bool opensAsSound(const std::string& path);
