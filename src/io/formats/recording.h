// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Recordings as users have them: one channel of a file in any of the formats below, read as
// physical values with the file's sampling rate, and a file of the input's own format written
// back with that channel replaced. No Qt dependency; nothing here writes to the file system.
//
// Format names (RecordingChoice::format, Recording::format), one entry each in format_table.h:
//   "text"   the window's signal text: numbers separated by white space, no header (read by
//            readSignalFile itself)
//   "csv"    delimited text: comma, semicolon, tab or blanks between columns, an optional header
//            line naming the columns, an optional time column
//   "sound"  anything libsndfile opens: WAV, FLAC, Ogg, AIFF, ...
//   "edf"    EDF, EDF+, BDF, BDF+ (through EDFlib)
//   "mat"    MATLAB MAT v4, v5 and v7.3 (through matio), and plain numeric HDF5 datasets
//   "wfdb"   a WFDB record: NAME.hea and the signal files it names
//   "npy"    a NumPy .npy array
//
// Detection when no format is forced: content first (magic bytes, header), the extension
// second. A text file whose first line (that is not blank) holds only what the window's text
// format may hold (digits, signs, point, e, E, white space) is "text" and read byte for byte as
// the window reads it, with the window's errors ("'3,5' is not a number" at its line and
// column); unless a column, a time column or the decimal comma is chosen, which makes it "csv".
// Any other text file (a header line, commas, semicolons, comments) is "csv".

#include "recording_types.h"

#include <cstdint>
#include <string>
#include <vector>

// Reads one channel of the file `path` (a path as the system takes it; for WFDB the .hea file,
// the record name without extension, or its .dat file). Never treats "-" as standard input: the
// caller reads standard input as the "text" format itself. Text, delimited text and WFDB files
// are read whole into memory once (a WFDB signal file no further than the header and
// choice.maxSamples need), NumPy files a piece at a time; sound, EDF and MAT files through their
// libraries (EDFlib and HDF5 keep state shared by the process, so EDF and MAT reads from several
// threads take turns). A path that is not a regular file (a pipe such as /dev/fd/63, a device) is
// read once and detected from its content: text, delimited text, NumPy and sound only; reading one
// that starts as signal text stops at the first chunk holding a byte such text cannot hold or
// once it holds more than choice.maxSamples samples, and one whose start shows no format after
// its first chunk, so an endless device is never read to its end. Throws RecordingError (also
// for a file that cannot be opened or read, that changes while it is read, that gives a rate that
// is not finite, and when memory runs out), RecordingTooLong for a channel longer than
// choice.maxSamples allows.
Recording readRecording(const std::string& path, const RecordingChoice& choice);

// The bytes of a file of the input's format holding the input's other channels, labels, units
// and rate unchanged and the chosen channel replaced by `values` (which must have as many
// samples as readRecording gives for that channel, else RecordingError):
//   text   the window's text format (formatSignalText, 6 significant digits)
//   csv    every byte of the other columns, the header and the line ends as they were; the
//          chosen column's fields written in the shortest form that reads back exactly, with
//          the file's decimal separator
//   sound  FLAC for FLAC, at the input's bit depth (a value outside [-1, 1) refused naming the
//          sample, never clipped); 32-bit float WAV for every other sound format (WAV, Ogg,
//          AIFF, ...), without a PEAK chunk, values outside [-1, 1] kept as they are (float WAV
//          holds them); with the input's rate and channels (the other channels as the library
//          reads them); non-finite values are refused
//   edf    EDF/BDF with the input's header (labels, units, physical and digital ranges, rates,
//          annotations); a value outside the channel's physical range, or not finite, is refused
//          naming the sample (1-based), never clipped; values are rounded to the nearest digital
//          step
//   npy    float64 .npy of the input's shape and order, the other columns converted exactly
//   mat, wfdb: refused ("there is no writer for MAT files; write the window's text format")
// Re-reads the input (it is not kept from readRecording); an input that is not a regular file
// cannot be read again and is refused. Throws RecordingError.
std::string writeLikeRecording(const std::string& inputPath, const RecordingChoice& choice,
                               const std::vector<double>& values);

// As writeLikeRecording, with every channel of `channels` replaced (`choice` gives the rest:
// format, variable, time column); at least one. The window's text holds one channel only.
std::string writeLikeRecording(const std::string& inputPath, const RecordingChoice& choice,
                               const std::vector<ChannelValues>& channels);

// What "every channel" of the file means: the numbers from 1 ("1", "2", ...) of its channels
// under `choice` (its format, variable, time column), without the time column of delimited
// text. Reads the file once. Throws RecordingError as readRecording does.
std::vector<std::string> recordingChannels(const std::string& path, const RecordingChoice& choice);

// The extension, with its point, for the file that writeLikeRecording writes for this input:
// ".txt" (text), the input's own for delimited text (".csv", ".tsv", ".txt", ...; ".csv" when it
// has none), ".flac" for FLAC and ".wav" for every other sound format, ".edf" or ".bdf", ".npy".
// Throws RecordingError for formats without a writer, inputs that cannot be detected, and inputs
// that are not regular files.
std::string recordingExtension(const std::string& inputPath, const RecordingChoice& choice);

// The format readRecording would use for `path` under `choice` (its name as above), from the
// first 64 KiB of the file. Throws RecordingError when the file cannot be opened or matches no
// format, and for a path that is not a regular file (reading it would use it up).
std::string detectRecordingFormat(const std::string& path, const RecordingChoice& choice);

// A piece of one channel read without the rest of the file, for readers that take a recording
// block by block (tarvex.dask.read): samples [first, first + count) of the chosen channel, cut at
// its end, in `recording.samples` (the other fields as readRecording gives them, warnings only
// the piece's own), and the whole channel's length. NumPy arrays are mapped and only the piece's
// bytes read; sound and EDF/BDF files are reached by their library's seek (EDF reads take turns
// with every other EDFlib call of the process); a WFDB record's signal file, confined as
// readRecording confines it, is read only where the piece's frames lie. Samples equal those of
// readRecording bit for bit. count = 0 reads only the length. Every other format (text,
// delimited text, MAT), and a path that is not a regular file, is refused with the reason and
// what to do instead. Throws RecordingError.
struct RecordingPiece {
    Recording recording;
    uint64_t channelLength = 0;
};
RecordingPiece readRecordingPiece(const std::string& path, const RecordingChoice& choice,
                                  uint64_t first, uint64_t count);
