// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The signal text file: decimal numbers separated by white space, one sample per number, no
// header. The reader and the writer are independent of the process locale.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum class ParseStatus {
    Ok,
    InvalidToken, // something that is not a number, or a number beyond the double range
    NoNumbers,    // empty, or white space only
    OutOfMemory,  // the samples did not fit in memory
    CannotRead,   // the file could not be opened (readSignalFile only)
    // The rest come from readSignal and readSignalFile only.
    ReadFailed, // a read failed, or the file changed while it was read (see failureReason)
    TooLong,    // more numbers than the caller takes (see samplesCounted)
    Cancelled,  // the caller's progress callback asked to stop
};

struct ParseResult {
    ParseStatus status = ParseStatus::Ok;
    std::vector<double> samples; // every number in file order; empty unless status is Ok
    // For InvalidToken: where reading stopped. errorOffset is the byte offset of the token that
    // is not a number; errorLine and errorColumn (from 1, columns in bytes) place the start of
    // the white-space-delimited word that holds it, and errorWord is that word ("1,5" for the
    // comma in "1,5"), cut to 40 bytes with "..." and with bytes other than printable ASCII
    // written as \xNN.
    size_t errorOffset = 0;
    size_t errorLine = 0, errorColumn = 0;
    std::string errorWord;
    // For CannotRead and ReadFailed: why, in the system's words ("Input/output error") or in plain
    // words ("The file changed while it was read.").
    std::string failureReason;
    // For TooLong: the numbers counted when reading stopped, more than the caller takes (the
    // input may hold more still).
    size_t samplesCounted = 0;
};

// Reads every number of `text`. Separators are space, tab, LF, CR, VT and FF, in any number,
// also before the first and after the last number. A number is an optional sign, digits with an
// optional point (at least one digit on either side), and an optional exponent (e or E, an
// optional sign, digits); it ends where this notation cannot go on, and the next token starts
// right there ("2-3" is two numbers, "2.5abc" is invalid). Values that round to zero are read as
// zero; values beyond the largest finite double, "inf", "nan", hexadecimal notation, a byte-order
// mark or a comma decimal make the whole text invalid. Never throws.
ParseResult parseSignalText(std::string_view text);

// Thrown by the writers below for a value that is infinite or not a number: the reader refuses
// such text, and nothing is written that cannot be read back. what() is a sentence for the user
// naming the line the value was meant for ("Line 12 would not hold a finite number.").
class UnwritableValue : public std::domain_error {
public:
    using std::domain_error::domain_error;
};

// One sample in C's general notation with 6 significant digits ("%.6g" in the C locale):
// 0.5 -> "0.5", -2 -> "-2", 1e-4 -> "0.0001", 1e-5 -> "1e-05", 2.5e6 -> "2.5e+06".
// Throws UnwritableValue for a value that is not finite; every finite value gives a number the
// reader takes (6 digits round the largest double down, not past it).
std::string formatSample(double value);

// The file content for `count` samples: one formatSample per line, each line ended by '\n'.
// Throws UnwritableValue, naming the first such line, when a value is not finite; std::bad_alloc
// when the text does not fit in memory.
std::string formatSignalText(const double* values, size_t count);

// The same with 17 significant digits per sample (general notation, as formatSample), which
// parseSignalText reads back to the very same doubles: for values that must survive the text.
// Throws UnwritableValue as formatSignalText does.
std::string formatExactSignalText(const double* values, size_t count);
