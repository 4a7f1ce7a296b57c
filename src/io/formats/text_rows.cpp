// SPDX-License-Identifier: GPL-3.0-or-later
#include "text_rows.h"

namespace {

// Cuts delimited text into lines and fields without copying it: results are byte offsets, so the
// caller passes the same text along with them at each step. LineWalker::next finds a line that
// holds something, splitFields turns its range into Field ranges, and fieldText or shown makes a
// string of one where it is needed. Doubled quotes stay in a Field's range until fieldText merges
// them.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

bool LineWalker::next(Line& line) {
    while (pos_ < text_.size()) {
        const size_t nl = text_.find('\n', pos_);
        const size_t stop = nl == std::string_view::npos ? text_.size() : nl;
        line.begin = pos_;
        line.end = stop > pos_ && text_[stop - 1] == '\r' ? stop - 1 : stop;
        // Counted before the skip below, so that numbers match the lines of the text after blank
        // and comment lines too.
        line.number = ++number_;
        pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
        size_t first = line.begin;
        while (first < line.end && isBlank(text_[first]))
            ++first;
        if (first == line.end || text_[first] == '#')
            continue;
        return true;
    }
    return false;
}

void splitFields(std::string_view text, const Line& line, char delimiter,
                 std::vector<Field>& fields, size_t maxFields) {
    fields.clear();
    size_t p = line.begin;
    const size_t e = line.end;
    if (delimiter == kBlanks) {
        while (true) {
            while (p < e && isBlank(text[p]))
                ++p;
            if (p == e)
                return;
            Field f;
            f.start = f.begin = p;
            while (p < e && !isBlank(text[p]))
                ++p;
            f.end = p;
            // A field ends at the first blank in this mode, so quotes are dropped only around one
            // unbroken run. The length check keeps a lone quote from serving as both ends, which
            // would put begin past end.
            if (f.end - f.begin >= 2 && text[f.begin] == '"' && text[f.end - 1] == '"') {
                ++f.begin;
                --f.end;
            }
            fields.push_back(f);
            if (fields.size() >= maxFields)
                return;
        }
    }
    while (true) {
        Field f;
        f.start = p;
        // A tab can be the delimiter itself; skipped as a blank, it would swallow empty fields.
        while (p < e && isBlank(text[p]) && text[p] != delimiter)
            ++p;
        if (p < e && text[p] == '"') {
            f.begin = ++p;
            while (p < e) {
                if (text[p] == '"') {
                    if (p + 1 < e && text[p + 1] == '"') {
                        p += 2;
                        continue;
                    }
                    break;
                }
                ++p;
            }
            f.end = p;
            if (p < e)
                ++p; // the closing quote
            while (p < e && text[p] != delimiter)
                ++p; // anything between the closing quote and the delimiter is dropped
        } else {
            f.begin = p;
            while (p < e && text[p] != delimiter)
                ++p;
            f.end = p;
            while (f.end > f.begin && isBlank(text[f.end - 1]) && text[f.end - 1] != delimiter)
                --f.end;
        }
        fields.push_back(f);
        // A delimiter at the end of the line still opens a field: "a,b," gives three, the last one
        // empty, because p stands on that comma here and reaches e only in the next round.
        if (p == e || fields.size() >= maxFields)
            return;
        ++p; // the delimiter
    }
}

std::string fieldText(std::string_view text, const Field& f) {
    std::string out;
    for (size_t i = f.begin; i < f.end; ++i) {
        out += text[i];
        // Skips the second quote of a pair: a""b becomes a"b.
        if (text[i] == '"' && i + 1 < f.end && text[i + 1] == '"')
            ++i;
    }
    return out;
}

std::string shown(std::string_view text, const Field& f) {
    std::string out;
    for (size_t i = f.begin; i < f.end && i < f.begin + 40; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (f.end - f.begin > 40)
        out += "...";
    return out;
}
