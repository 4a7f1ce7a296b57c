// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Delimited text ("csv"): rows of fields separated by commas, semicolons, tabs or runs of blanks,
// an optional header line naming the columns, lines starting with '#' and blank lines skipped.
// Fields may be quoted with double quotes ("" inside stands for one). The delimiter is the first
// of tab, semicolon, comma found in the first line that is neither blank nor a comment, else
// blanks; with RecordingChoice::decimalComma a comma is never the delimiter. When the delimiter
// is not a comma, a comma in a number is its decimal separator.
// A UTF-8 byte-order mark at the start is skipped (and written back). RecordingChoice::skipRows
// lines at the start are skipped. The first line is a header when one of its fields that is not
// empty is not a number: a line of numbers never is. A line right under the header whose fields
// hold no number is its units row (brackets dropped: "(V)" is "V", the chosen column's unit). A
// line of more than 100000 fields is refused before they are all counted. Every row must have as
// many fields as the first; only the chosen column and the time column need to hold numbers. A
// time column whose steps are too small for a finite rate is refused (RecordingMissing::Rate), as
// is one chosen with --time-column that is not evenly spaced.

#include "recording_types.h"

#include <string>
#include <string_view>
#include <vector>

// Reads the chosen column of `text` (format "csv"). Throws RecordingError with line and column
// (1-based, columns in bytes) for a field that is not a number, a row of another width or a time
// column that is not evenly spaced; without them when no column is chosen among several (the
// message lists the columns) or the text holds no rows.
Recording parseDelimitedText(std::string_view text, const RecordingChoice& choice);

// As parseDelimitedText, for the regular file `path`, read through a buffer of a few megabytes
// (the file is read a second time to place an uneven time in it). Also throws RecordingError when
// the file cannot be opened or read.
Recording readDelimitedTextFile(const std::string& path, const RecordingChoice& choice);

// `text` with the chosen column's fields replaced by `values` (as many as parseDelimitedText
// reads), each in the shortest form that reads back exactly, with a decimal comma when the
// column used one. Every other byte stays as it was. Throws RecordingError for what
// parseDelimitedText refuses, a count mismatch and non-finite values.
std::string rewriteDelimitedText(std::string_view text, const RecordingChoice& choice,
                                 const std::vector<double>& values);

// Whether `text` holds only what the window's text format may hold (digits, signs, point, e, E
// and white space): such a file is read as that format unless a column is chosen.
bool looksLikeSignalText(std::string_view text);

// When every non-blank line of `text` holds the same number k > 1 of blank-separated words and
// there are at least two such lines, k; else 0. A hint that a signal text file is a table.
size_t wordsPerLineOfTable(std::string_view text);
