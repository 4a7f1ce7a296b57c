// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Lines and fields of delimited text: the lines that hold something (blank lines and lines
// starting with '#' skipped), and their fields between delimiters, quotes removed.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The delimiter value standing for runs of blanks (spaces and tabs).
constexpr char kBlanks = ' ';

struct Field {
    size_t start = 0;          // first byte of the raw field (for column numbers)
    size_t begin = 0, end = 0; // its content: inside quotes, without surrounding blanks
};

struct Line {
    size_t begin = 0, end = 0; // without the line end
    size_t number = 0;         // from 1
};

// Walks the lines of a text, skipping blank and comment lines; numbers lines on from
// `linesBefore` (the lines of the pieces of text before this one).
class LineWalker {
public:
    explicit LineWalker(std::string_view text, size_t linesBefore = 0)
        : text_(text), number_(linesBefore) {}
    size_t lineCount() const { return number_; }
    bool next(Line& line);

private:
    std::string_view text_;
    size_t pos_ = 0, number_;
};

// The fields of `line` in `text` between `delimiter`s (kBlanks: runs of blanks). A field may be
// quoted with double quotes ("" inside for one); blanks around a field are not part of it. Stops
// after `maxFields` fields (their count then tells the line holds more), so that a line of
// millions of fields costs no more memory than its bytes.
void splitFields(std::string_view text, const Line& line, char delimiter,
                 std::vector<Field>& fields, size_t maxFields = size_t(-1));

// A field's content with "" read as one quote.
std::string fieldText(std::string_view text, const Field& f);

// A field as shown in messages: cut to 40 bytes, bytes outside printable ASCII as \xNN.
std::string shown(std::string_view text, const Field& f);
