// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The types every recording reader and writer shares: what the user chose, what was read, and the
// refusal. Apart from the dispatcher (recording.h), so that a reader includes these and nothing
// that includes it back.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What the user chose for one input. Every field may be empty.
struct RecordingChoice {
    // "" = detect; otherwise one of the format names of recording.h (anything else is refused).
    std::string format;
    // The channel (a column of delimited text, a signal of EDF or WFDB, a column of a matrix): a
    // name as the file gives it, or a number from 1. "" = the only one; a file with several is
    // refused with a message listing them. A string of digits is always taken as a number.
    std::string channel;
    // Delimited text only: the column (name or number from 1) holding times in seconds; its
    // spacing gives the rate and must be even: every step within half the median step (or twice
    // the times' printed resolution) of it, and every time within its printed rounding plus 1 % of
    // a step of the straight line through the first and the last (a clock may drift that much).
    // "" = none; a header column named "time", "t", "time (s)", "time_s" or "seconds" (any case)
    // is then taken as the time column when another column is chosen or is the only other.
    std::string timeColumn;
    // MAT only: the variable. "" = the only numeric variable of the file (refused, listing them,
    // when there are several).
    std::string variable;
    // Delimited text only: ',' is the decimal separator (implied when the columns are separated by
    // semicolons, tabs or blanks and the numbers hold commas).
    bool decimalComma = false;
    // The most samples of the channel the caller takes (0: no limit): a longer channel is refused
    // (RecordingTooLong) before it is held. Signal text, from a file or a pipe, stops being read
    // once it holds more, so that a huge or endless input is not read to its end only to be
    // refused; NumPy and WFDB compare the length their header gives (checked against the file)
    // before reading the samples.
    size_t maxSamples = 0;
    // Matrices (NumPy, MAT): where the channels lie. Detect: along the shorter dimension (the
    // columns of a tall matrix, the rows of a wide one); a square matrix is then refused, asking
    // for the orientation. A vector is one channel whatever this says.
    enum class Orientation { Detect, Columns, Rows } orientation = Orientation::Detect;
    // Delimited text only: lines at the start of the file skipped before the header or the first
    // row (a preamble an instrument writes).
    size_t skipRows = 0;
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
    // The channel's physical unit where the file gives one ("uV", "mV", a CSV units row's "V"),
    // else "".
    std::string unit;
    // 0-based index of the chosen channel among channelCount.
    int channel = 0;
    int channelCount = 1;
    // Delimited text: the 0-based column that holds the times (or would, were it not the chosen
    // channel), else -1. It is no channel of "every channel".
    int timeChannel = -1;
    // Things the user should know that do not stop the reading, one sentence each, without the
    // file name (e.g. a WFDB checksum that does not match, a signal file shorter than its header
    // says). The caller prints them.
    std::vector<std::string> warnings;
};

// One channel's new values, for a file written with several channels replaced.
struct ChannelValues {
    std::string channel; // as RecordingChoice::channel
    std::vector<double> values;
};

// What a refusal lacks that the user can give, for the caller to phrase in its own options.
enum class RecordingMissing {
    Nothing,
    Rate,        // the file gives no usable rate (a time column that is not evenly spaced)
    Orientation, // a square matrix: whether its channels are columns or rows
    Range,       // a value the file's format cannot hold, which a text output would
    Channel,     // a channel to choose, or another one: RecordingError::channel says which
    Variable,    // a MAT or HDF5 file with several numeric variables, none chosen
};

// Which of the user's choices a channel refusal is about; the caller names each in its own words
// (an option, a keyword argument).
enum class ChannelChoice {
    Channel,    // RecordingChoice::channel, where the file's channels are signals or channels
    Column,     // RecordingChoice::channel, where they are the columns of a table or an array
    TimeColumn, // RecordingChoice::timeColumn
};

// A channel the user has to choose, or chose and the file does not hold, as data.
struct ChannelRefusal {
    enum class Reason {
        NotChosen,    // several channels and no choice
        NoNumber,     // `asked` is a number outside 1..names.size()
        NoName,       // `asked` names none of them
        NameTwice,    // `asked` names two of them (ignoring case and surrounding blanks)
        IsTimeColumn, // `asked`, the channel, is also the time column chosen
    } reason = Reason::NotChosen;
    ChannelChoice choice = ChannelChoice::Channel;
    std::string fileWords;          // "an EDF file", "a comma-separated file"
    std::string kind;               // plural noun: "signals", "channels", "columns", "rows"
    std::vector<std::string> names; // one per channel, "" where the file names none
    std::string asked;              // the choice as the user gave it; "" when NotChosen
    // NotChosen, delimited text: a comma-separated file without a header, whose commas may be
    // decimal commas.
    bool commasMayBeDecimal = false;
};

// How a caller names the user's choices in its messages: its option or keyword argument for
// each ("--channel", "channel="). An empty word leaves the advice to use it out.
struct ChoiceWords {
    std::string channel, column, timeColumn, decimalComma;
};

// The refusal in plain words, naming the way to choose with `words` ("this is an EDF file with 4
// signals; choose one with --channel: Fp1, Fp2, C3, EKG"); with the empty words, the library's
// own message, which names no option ("...; choose one: Fp1, Fp2, C3, EKG"). Throws nothing but
// std::bad_alloc.
std::string channelRefusalText(const ChannelRefusal& refusal, const ChoiceWords& words = {});

// Thrown for every refusal. `message` is plain words naming what was found, without the file
// name and without the caller's options ("this is an EDF file with 12 signals; choose one: Fp1,
// Fp2, ..."); the caller prefixes "FILE: " or, when line > 0, "FILE:LINE:COLUMN: ". line and
// column are 1-based (columns in bytes) and set for the text formats only. `missing` says what
// the user can give to mend it; for RecordingMissing::Channel, `channel` holds the refusal as
// data, which channelRefusalText phrases in the caller's words.
struct RecordingError : std::runtime_error {
    explicit RecordingError(const std::string& message, size_t line = 0, size_t column = 0,
                            RecordingMissing missing = RecordingMissing::Nothing)
        : std::runtime_error(message), message(message), line(line), column(column),
          missing(missing) {}
    explicit RecordingError(const ChannelRefusal& refusal)
        : RecordingError(channelRefusalText(refusal), 0, 0, RecordingMissing::Channel) {
        channel = refusal;
    }
    std::string message;
    size_t line = 0, column = 0;
    RecordingMissing missing = RecordingMissing::Nothing;
    std::optional<ChannelRefusal> channel; // set when missing is RecordingMissing::Channel
};

// The refusal of a channel longer than RecordingChoice::maxSamples (`longest`), in the window's
// words. `samples` is the channel's length where the file states it (NumPy, WFDB read whole), 0
// where reading stopped before the end (text, a WFDB signal file read as far as the limit).
struct RecordingTooLong : RecordingError {
    RecordingTooLong(const std::string& message, size_t longest, size_t samples)
        : RecordingError(message), longest(longest), samples(samples) {}
    size_t longest = 0, samples = 0;
};
