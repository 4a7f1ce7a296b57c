// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Recordings as users have them: one channel of a file in any of the formats below, read as
// physical values with the file's sampling rate, and a file of the input's own format written
// back with that channel replaced. No Qt dependency; nothing here writes to the file system.
//
// Format names (RecordingChoice::format, Recording::format):
//   "text"   the window's signal text: numbers separated by white space, no header (read by
//            readSignalFile itself)
//   "csv"    delimited text: comma, semicolon, tab or blanks between columns, an optional header
//            line naming the columns, an optional time column
//   "sound"  anything libsndfile opens: WAV, FLAC, Ogg, AIFF, ...
//   "edf"    EDF, EDF+, BDF, BDF+ (through EDFlib)
//   "mat"    MATLAB MAT v5 and v7.3 (through matio)
//   "wfdb"   a WFDB record: NAME.hea and the signal files it names
//   "npy"    a NumPy .npy array
//
// Detection when no format is forced: content first (magic bytes, header), the extension
// second. A text file whose first line (that is not blank) holds only what the window's text
// format may hold (digits, signs, point, e, E, white space) is "text" and read byte for byte as
// the window reads it, with the window's errors ("'3,5' is not a number" at its line and
// column); unless a column, a time column or the decimal comma is chosen, which makes it "csv".
// Any other text file (a header line, commas, semicolons, comments) is "csv".

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// What the user chose for one input. Every field may be empty.
struct RecordingChoice {
    // "" = detect; otherwise one of the format names above (anything else is refused).
    std::string format;
    // The channel (a column of delimited text, a signal of EDF or WFDB, a column of a matrix): a
    // name as the file gives it, or a number from 1. "" = the only one; a file with several is
    // refused with a message listing them. A string of digits is always taken as a number.
    std::string channel;
    // Delimited text only: the column (name or number from 1) holding times in seconds; its
    // spacing gives the rate and must be uniform (within 1e-6 of the mean step, relative).
    // "" = none; a header column named "time", "t", "time (s)", "time_s" or "seconds" (any case)
    // is then taken as the time column when another column is chosen or is the only other.
    std::string timeColumn;
    // MAT only: the variable. "" = the only numeric variable of the file (refused, listing them,
    // when there are several).
    std::string variable;
    // Delimited text only: ',' is the decimal separator (implied when the columns are separated by
    // semicolons, tabs or blanks and the numbers hold commas).
    bool decimalComma = false;
    // The window's signal text only: reading stops once the file holds more samples than this,
    // and the file is refused as too long (0: no limit), so that a huge or endless file is not read
    // to its end only to be refused.
    size_t maxSamples = 0;
};

struct Recording {
    // The chosen channel, in physical values: sound as the library scales integer PCM to [-1, 1),
    // EDF and WFDB in the channel's physical unit, the others as the file holds them.
    std::vector<double> samples;
    // Samples per second of the chosen channel; 0 when the file gives none (text, mat, npy,
    // delimited text without a time column).
    double rate = 0;
    // The detected or forced format's name, as listed above.
    std::string format;
    // The channel's label where the file names one ("Fp1", "MLII", a column header), else "".
    std::string channelName;
    // The channel's physical unit where the file gives one ("uV", "mV"), else "".
    std::string unit;
    // 0-based index of the chosen channel among channelCount.
    int channel = 0;
    int channelCount = 1;
    // Things the user should know that do not stop the reading, one sentence each, without the
    // file name (e.g. a WFDB checksum that does not match, a signal file shorter than its header
    // says). The caller prints them.
    std::vector<std::string> warnings;
};

// Thrown for every refusal. `message` is plain words naming what was found, without the file
// name ("this is an EDF file with 12 signals; choose one with --channel: Fp1, Fp2, ..."); the
// caller prefixes "FILE: " or, when line > 0, "FILE:LINE:COLUMN: ". line and column are 1-based
// (columns in bytes) and set for the text formats only.
struct RecordingError : std::runtime_error {
    explicit RecordingError(const std::string& message, size_t line = 0, size_t column = 0)
        : std::runtime_error(message), message(message), line(line), column(column) {}
    std::string message;
    size_t line = 0, column = 0;
};

// Reads one channel of the file `path` (a path as the system takes it; for WFDB the .hea file,
// the record name without extension, or its .dat file). Never treats "-" as standard input: the
// caller reads standard input as the "text" format itself. Text, delimited text, NumPy and WFDB
// files are read whole into memory once; sound, EDF and MAT files through their libraries
// (EDFlib and HDF5 keep state shared by the process, so EDF and MAT reads from several threads
// take turns). A path that is not a regular file (a pipe such as /dev/fd/63, a device) is read
// once and detected from its content: text, delimited text, NumPy and sound only; reading one
// that starts as signal text stops at the first chunk holding a byte such text cannot hold, and
// one whose start shows no format after its first chunk, so an endless device is never read to
// its end. Throws RecordingError (also for a file that cannot be opened or read, and when memory
// runs out).
Recording readRecording(const std::string& path, const RecordingChoice& choice);

// The bytes of a file of the input's format holding the input's other channels, labels, units
// and rate unchanged and the chosen channel replaced by `values` (which must have as many
// samples as readRecording gives for that channel, else RecordingError):
//   text   the window's text format (formatSignalText, 6 significant digits)
//   csv    every byte of the other columns, the header and the line ends as they were; the
//          chosen column's fields written in the shortest form that reads back exactly, with
//          the file's decimal separator
//   sound  32-bit float WAV with the input's rate and channels (the other channels as the
//          library reads them); values outside [-1, 1] are kept as they are (float WAV holds
//          them), non-finite values are refused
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

// The extension, with its point, for the file that writeLikeRecording writes for this input:
// ".txt" (text), the input's own for delimited text (".csv", ".tsv", ".txt", ...; ".csv" when it
// has none), ".wav" (every sound format), ".edf" or ".bdf", ".npy". Throws RecordingError for
// formats without a writer, inputs that cannot be detected, and inputs that are not regular
// files.
std::string recordingExtension(const std::string& inputPath, const RecordingChoice& choice);

// The format readRecording would use for `path` under `choice` (its name as above), from the
// first 64 KiB of the file. Throws RecordingError when the file cannot be opened or matches no
// format, and for a path that is not a regular file (reading it would use it up).
std::string detectRecordingFormat(const std::string& path, const RecordingChoice& choice);

// A piece of one channel read without the rest of the file, for readers that take a recording
// block by block (tarvex.dask.read): samples [first, first + count) of the chosen channel, cut at
// its end, in `recording.samples` (the other fields as readRecording gives them), and the whole
// channel's length. NumPy arrays are mapped and only the piece's bytes read; sound files are
// reached by the library's seek. count = 0 reads only the length. Every other format, and a path
// that is not a regular file, is refused with the reason and what to do instead. Throws
// RecordingError.
struct RecordingPiece {
    Recording recording;
    uint64_t channelLength = 0;
};
RecordingPiece readRecordingPiece(const std::string& path, const RecordingChoice& choice,
                                  uint64_t first, uint64_t count);
