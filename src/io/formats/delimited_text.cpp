// SPDX-License-Identifier: GPL-3.0-or-later
#include "delimited_text.h"

#include "channel_choice.h"
#include "format_common.h"
#include "text_rows.h"
#include "text_source.h"
#include "time_column.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Reads one column of a delimited text table as a signal, takes the sampling rate from a time
// column when there is one, and can write the text back with that column's values replaced. The
// work takes two passes over a restartable source: the first looks at the opening lines to settle
// the delimiter, header, units and columns, the second walks every data row with those settings.
// Memory text and files share this path through TextSource. Two separate helpers judge from the
// text alone whether it looks like plain numbers or a blank-separated table.
bool isTimeName(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // The whole name must match after lowering ASCII letters: "Time (S)" counts, "time2" does not.
    for (const char* known : {"time", "t", "time (s)", "time(s)", "time [s]", "time[s]", "time_s",
                              "time/s", "seconds", "sec", "time_sec", "timestamp (s)"})
        if (name == known)
            return true;
    return false;
}

// More columns than any instrument writes: a line of more fields is refused before they are
// counted, so that one long line costs memory of its own size only.
constexpr size_t kMostColumns = 100000;

// A units row's field without the brackets instruments put around it: "(V)", "[mV]" -> "V", "mV".
std::string unitOf(std::string unit) {
    // Only one matching pair is removed: "(V]" stays as it is, and "()" becomes empty.
    if (unit.size() >= 2 && ((unit.front() == '(' && unit.back() == ')') ||
                             (unit.front() == '[' && unit.back() == ']')))
        unit = unit.substr(1, unit.size() - 2);
    return unit;
}

// Everything the two passes need to know about a text.
struct Table {
    // Stands when the first line holds no tab, no semicolon and no comma that counts as a
    // delimiter.
    char delimiter = kBlanks;
    // Whether a comma inside a field may be read as a decimal point; it does not say that one was
    // seen.
    bool decimalComma = false;
    bool hasHeader = false;
    // Fields in the first line past the skipped ones; every data row must have as many.
    size_t width = 0;
    // A line number in the whole text, counted as Line::number is, so skipped lines, header and
    // units row lie before it.
    size_t firstDataLine = 0;
    size_t firstRowBytes = 0; // of the first line, with its line end
    // One entry per column, empty strings when there is no header, so it can be indexed by column
    // in either case.
    std::vector<std::string> names;
    std::vector<std::string> units; // from a units row under the header; empty when none
    size_t column = 0;
    bool haveTime = false;
    bool timeColumnFound = false; // before the chosen column may have taken its place
    // The user named the time column; its problems are then errors, where a guessed column is
    // dropped or only warned about.
    bool timeExplicit = false;
    size_t timeColumn = 0;
};

RecordingError errorAt(const Line& line, size_t offset, const std::string& message) {
    // Turns an offset in the piece into a column from 1: a line beginning at 10 with its fault at
    // 14 reports column 5.
    return RecordingError(message, line.number, offset - line.begin + 1);
}

// Settles the table's layout from its first line and perhaps the second, then picks the time
// column before the signal column, because the signal's default depends on it. Later rows are not
// looked at here; forEachRow checks them.
Table examine(TextSource& source, const RecordingChoice& choice) {
    Table t;
    source.restart();
    std::string_view text;
    Line first;
    size_t linesBefore = 0;
    // The first line past the rows to skip, and the walker standing after it.
    LineWalker walker(text);
    while (true) {
        // `text` is empty before the first piece, so the walker is not asked for lines until a
        // piece has been loaded. When a piece runs out, its line count is carried into the next
        // walker to keep line numbers running through the whole source.
        if (text.empty() || !walker.next(first)) {
            if (!text.empty())
                linesBefore = walker.lineCount();
            if (!source.next(text))
                throw RecordingError(choice.skipRows > 0
                                         ? "the file holds no numbers after the " +
                                               plural(choice.skipRows, "lines") + " skipped"
                                         : "the file holds no numbers");
            walker = LineWalker(text, linesBefore);
            continue;
        }
        if (first.number > choice.skipRows)
            break;
    }
    const std::string_view firstText = text.substr(first.begin, first.end - first.begin);
    // The order matters: "1,5;2,5" holds both marks and must split at the semicolon. With a
    // decimal comma asked for, "1,5 2,5" splits at blanks instead of commas.
    if (firstText.find('\t') != std::string_view::npos)
        t.delimiter = '\t';
    else if (firstText.find(';') != std::string_view::npos)
        t.delimiter = ';';
    else if (!choice.decimalComma && firstText.find(',') != std::string_view::npos)
        t.delimiter = ',';
    // Unless commas separate the fields, a comma in a number can only be a decimal one, so it is
    // accepted without being asked for.
    t.decimalComma = t.delimiter != ',';

    std::vector<Field> fields;
    // One field beyond the limit is enough to tell a table that is too wide from one of exactly
    // kMostColumns.
    splitFields(text, first, t.delimiter, fields, kMostColumns + 1);
    if (fields.size() > kMostColumns)
        throw errorAt(first, first.begin,
                      "this line holds more than " + std::to_string(kMostColumns) +
                          " fields; a table of so many columns is not read");
    t.width = fields.size();
    // A header holds a word that is not a number; a line of numbers (some fields empty) is data.
    const auto numbers = [&](const std::vector<Field>& row, bool& words) {
        // Counts the fields that are numbers; `words` reports a field that is neither a number nor
        // empty. "1,,x" gives 1 and sets `words`.
        size_t count = 0;
        words = false;
        for (const Field& f : row) {
            double v = 0;
            if (parseDecimal(text.substr(f.begin, f.end - f.begin), t.decimalComma, v))
                ++count;
            else if (f.begin != f.end)
                words = true;
        }
        return count;
    };
    // Only `words` matters here: one word makes the line a header even among numbers, while "1,,3"
    // is data.
    numbers(fields, t.hasHeader);
    t.firstDataLine = t.hasHeader ? first.number + 1 : first.number;
    t.firstRowBytes = first.end - first.begin + 1;
    for (size_t i = 0; i < fields.size(); ++i)
        t.names.push_back(t.hasHeader ? fieldText(text, fields[i]) : std::string());
    // Instruments write the units in a row under the header ("(s),(V)"): a row without a number.
    Line second;
    if (t.hasHeader && walker.next(second)) {
        std::vector<Field> row;
        // Splitting one field past the width suffices to see that the row is too long to be a
        // units row.
        splitFields(text, second, t.delimiter, row, t.width + 1);
        bool words = false;
        // A row of empty fields has no words and is not taken for units; it stays a data row.
        if (row.size() == t.width && numbers(row, words) == 0 && words) {
            for (const Field& f : row)
                t.units.push_back(unitOf(fieldText(text, f)));
            t.firstDataLine = second.number + 1;
        }
    }

    std::string fileWords = "a text file";
    if (t.delimiter == ',')
        fileWords = "a comma-separated file";
    else if (t.delimiter == ';')
        fileWords = "a semicolon-separated file";
    else if (t.delimiter == '\t')
        fileWords = "a tab-separated file";
    ChannelList list{fileWords, "columns", ChannelChoice::Column, t.names};

    if (!choice.timeColumn.empty()) {
        ChannelList timeList = list;
        // The copy makes a refusal speak of the time column's option instead of the signal
        // column's.
        timeList.choice = ChannelChoice::TimeColumn;
        t.timeColumn = chooseChannel(choice.timeColumn, timeList);
        t.haveTime = t.timeExplicit = true;
    } else if (t.hasHeader) {
        // The first column with a known name wins; later ones remain ordinary columns.
        for (size_t i = 0; i < t.names.size() && !t.haveTime; ++i)
            if (isTimeName(t.names[i])) {
                t.timeColumn = i;
                t.haveTime = true;
            }
    }
    // Kept apart from haveTime, which may be cleared below when the same column is chosen as the
    // signal.
    t.timeColumnFound = t.haveTime;
    if (!choice.channel.empty()) {
        t.column = chooseChannel(choice.channel, list);
        // A time column that was only guessed yields to the user's choice, and the signal is then
        // read without a rate. One the user named cannot be both, so that is refused.
        if (t.haveTime && t.column == t.timeColumn) {
            if (t.timeExplicit)
                refuseChannel(ChannelRefusal::Reason::IsTimeColumn, choice.channel, list);
            t.haveTime = false;
        }
    } else if (t.haveTime && t.width == 2) {
        // The other of the two columns: time in 0 gives 1, time in 1 gives 0.
        t.column = 1 - t.timeColumn;
    } else if (t.width == 1) {
        t.column = 0;
        if (t.haveTime && !t.timeExplicit)
            t.haveTime = false; // a single column named "time" is still the signal
    } else {
        // Without a header, a line such as "1,5" may be one number with a decimal comma and not
        // two columns, so the refusal mentions that.
        refuseChannel(ChannelRefusal::Reason::NotChosen, "", list,
                      t.delimiter == ',' && !t.hasHeader);
    }
    // Reached only when the user named the sole column as the time and chose no signal column; a
    // guess was dropped above.
    if (t.haveTime && t.width == 1)
        throw RecordingError("the file has one column only, so it cannot be both the time and "
                             "the signal");
    return t;
}

// Walks the data rows, checking their width; calls visit(piece, line, fields, rowIndex), the
// line and the fields placed in the piece of text that holds them.
template <typename Visit> size_t forEachRow(TextSource& source, const Table& t, Visit visit) {
    // Starting over lets the walk follow examine, or an earlier walk, on the same source.
    source.restart();
    std::string_view text;
    std::vector<Field> fields;
    size_t row = 0, linesBefore = 0;
    while (source.next(text)) {
        LineWalker walker(text, linesBefore);
        Line line;
        while (walker.next(line)) {
            if (line.number < t.firstDataLine)
                continue;
            // The split is capped so that a huge line cannot fill memory, yet goes far enough past
            // the width to give a useful count in the message.
            splitFields(text, line, t.delimiter, fields, t.width + kMostColumns);
            if (fields.size() != t.width) {
                const std::string against = t.hasHeader ? "the header line" : "the first row";
                // A row that hits the cap has no known count: with a width of 3 the cap is 100003,
                // and the message says "more than 100002 fields".
                const bool counted = fields.size() < t.width + kMostColumns;
                const std::string message = std::string("this row has ") +
                                            (counted ? "" : "more than ") +
                                            plural(fields.size() - (counted ? 0 : 1), "fields") +
                                            " where " + against + " has " + std::to_string(t.width);
                // Points at the first field too many, or at the line's end when fields are
                // lacking.
                const size_t at = fields.size() > t.width ? fields[t.width].start : line.end;
                throw errorAt(line, at, message);
            }
            visit(text, line, fields, row);
            ++row;
        }
        // Carried into the next piece's walker, as firstDataLine and the error messages count
        // lines from the start of the source.
        linesBefore = walker.lineCount();
    }
    return row;
}

double numberAt(std::string_view text, const Line& line, const Field& f, bool decimalComma) {
    double v = 0;
    if (!parseDecimal(text.substr(f.begin, f.end - f.begin), decimalComma, v)) {
        // An empty field has no text to quote, so its place is given by `start`.
        if (f.begin == f.end)
            throw errorAt(line, f.start, "an empty field where a number was expected");
        throw errorAt(line, f.begin, "'" + shown(text, f) + "' is not a number");
    }
    return v;
}

struct Read {
    Table table;
    Recording recording;
    // Set once a sample is written with a decimal comma, so that a rewrite can keep that style;
    // commas in other columns do not count.
    bool columnUsesComma = false;
};

Read readTable(TextSource& source, const RecordingChoice& choice) {
    Read r;
    Table& t = r.table = examine(source, choice);
    std::vector<double> times;
    PrintedDigits digits;
    std::vector<double>& samples = r.recording.samples;
    // One allocation each instead of the copies of growing, for rows as long as the first
    // (counting the line ends would cost a pass over the whole text).
    const size_t rows = source.sizeHint() / std::max<size_t>(t.firstRowBytes, 1) + 16;
    // A source of 1000 bytes whose first line takes 10 reserves 116 places; a poor estimate costs
    // memory or regrowth, not correctness.
    samples.reserve(rows);
    if (t.haveTime)
        times.reserve(rows);
    forEachRow(
        source, t,
        [&](std::string_view text, const Line& line, const std::vector<Field>& fields, size_t) {
            const Field& f = fields[t.column];
            samples.push_back(numberAt(text, line, f, t.decimalComma));
            if (t.decimalComma && !r.columnUsesComma &&
                text.substr(f.begin, f.end - f.begin).find(',') != std::string_view::npos)
                r.columnUsesComma = true;
            if (t.haveTime) {
                const Field& tf = fields[t.timeColumn];
                times.push_back(numberAt(text, line, tf, t.decimalComma));
                // The time is kept as printed too, since the spacing is judged with the digits the
                // file shows and not from the values alone.
                digits.add(text.substr(tf.begin, tf.end - tf.begin));
            }
        });
    if (samples.empty())
        throw RecordingError(t.hasHeader ? "the file holds a header line but no rows"
                                         : "the file holds no numbers");
    // One row gives no interval, so its rate is left unset.
    if (t.haveTime && times.size() >= 2) {
        const TimeSpacing spacing = timeSpacing(times, digits);
        r.recording.rate = spacing.rate;
        const std::string name = t.names[t.timeColumn].empty() ? std::to_string(t.timeColumn + 1)
                                                               : "'" + t.names[t.timeColumn] + "'";
        // A rate of 0 has two causes, told apart by `uneven`: 0 means the steps are too small,
        // otherwise it is the row that breaks the spacing.
        if (spacing.rate == 0 && spacing.uneven == 0)
            throw RecordingError("the time column " + name + " steps by " +
                                     formatShortest(times[1] - times[0], false) +
                                     " s, too little for a sampling rate a number can hold",
                                 0, 0, RecordingMissing::Rate);
        if (spacing.rate == 0) {
            const size_t bad = spacing.uneven;
            const std::string message = "the time column " + name + " is not evenly spaced: " +
                                        formatShortest(times[bad], false) + " follows " +
                                        formatShortest(times[bad - 1], false);
            // A guessed time column must not stop the signal from being read, so the user gets a
            // warning and no rate.
            if (!t.timeExplicit) {
                r.recording.warnings.push_back(message + ", so it gives no rate");
            } else {
                Line where;
                size_t whereOffset = 0;
                // Only the values of the times were kept, so the rows are walked again to find the
                // line and place of the bad one. This costs a second pass only on the way to an
                // error.
                forEachRow(source, t,
                           [&](std::string_view, const Line& line, const std::vector<Field>& fields,
                               size_t row) {
                               if (row == bad) {
                                   where = line;
                                   whereOffset = fields[t.timeColumn].begin;
                               }
                           });
                throw RecordingError(message, where.number, whereOffset - where.begin + 1,
                                     RecordingMissing::Rate);
            }
        }
    }
    r.recording.format = "csv";
    r.recording.channel = static_cast<int>(t.column);
    // Counts every column, the time column included, so that `channel` and `timeChannel` are
    // indexes below it.
    r.recording.channelCount = static_cast<int>(t.width);
    r.recording.channelName = t.names[t.column];
    if (!t.units.empty())
        r.recording.unit = t.units[t.column];
    // Reported even when that column became the signal itself and gave no rate.
    if (t.timeColumnFound)
        r.recording.timeChannel = static_cast<int>(t.timeColumn);
    return r;
}

} // namespace

Recording parseDelimitedText(std::string_view text, const RecordingChoice& choice) {
    TextView source(text);
    return readTable(source, choice).recording;
}

Recording readDelimitedTextFile(const std::string& path, const RecordingChoice& choice) {
    TextFile source(path);
    return readTable(source, choice).recording;
}

std::string rewriteDelimitedText(std::string_view text, const RecordingChoice& choice,
                                 const std::vector<double>& values) {
    TextView source(text);
    // Reads with the same choice as the original reading, so the same column is found and every
    // row is known to be well formed before anything is written.
    const Read r = readTable(source, choice);
    if (values.size() != r.recording.samples.size())
        throw RecordingError("the column has " + plural(r.recording.samples.size(), "values") +
                             " but " + std::to_string(values.size()) + " were given to write");
    // All values are checked before any output is built; infinities and NaN would not read back as
    // numbers of the table.
    for (size_t i = 0; i < values.size(); ++i)
        if (!std::isfinite(values[i]))
            throw RecordingError("value " + std::to_string(i + 1) +
                                 " is not a finite number and cannot be written");
    // A comma written between blanks could make the first line look comma-separated; only the
    // decimal comma asked for, or semicolons and tabs between the columns, keep it safe.
    const bool useComma = r.columnUsesComma && (r.table.delimiter == ';' ||
                                                r.table.delimiter == '\t' || choice.decimalComma);
    // Places in the rows count from the text after a byte-order mark, which is kept.
    std::string out(hasByteOrderMark(text) ? 3 : 0, '\0');
    std::copy(text.begin(), text.begin() + long(out.size()), out.begin());
    // From here `text` begins where the offsets of the fields do; without this each replacement
    // after a byte-order mark would land three bytes off.
    text.remove_prefix(out.size());
    out.reserve(text.size() + text.size() / 4);
    // End of the input already dealt with; it only grows, as rows come in order.
    size_t copied = 0;
    forEachRow(source, r.table,
               [&](std::string_view, const Line&, const std::vector<Field>& fields, size_t row) {
                   // One piece: places in it are places in the text.
                   const Field& f = fields[r.table.column];
                   // Copies what lies between the last replaced field and this one: header, other
                   // columns, delimiters and line ends stay byte for byte. With column 1 of "1;2"
                   // and "3;4" replaced by 7 and 8, the rows become "1;7" and "3;8".
                   out.append(text.substr(copied, f.begin - copied));
                   out += formatShortest(values[row], useComma);
                   copied = f.end;
               });
    // The rest after the last replaced field, including a final line end if there is one.
    out.append(text.substr(copied));
    return out;
}

// Looks at characters, not at numbers: "1e-3 2" passes and so does "+-e" or an empty text, while a
// comma, a semicolon or the word "nan" fails.
bool looksLikeSignalText(std::string_view text) {
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E' ||
              c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'))
            return false;
    }
    return true;
}

size_t wordsPerLineOfTable(std::string_view text) {
    LineWalker walker(text);
    Line line;
    std::vector<Field> fields;
    size_t words = 0, lines = 0;
    while (walker.next(line)) {
        // After the first line, one field more than expected is enough to prove a mismatch, so
        // long lines are not split to their end.
        splitFields(text, line, kBlanks, fields, lines == 0 ? kMostColumns : words + 1);
        if (lines++ == 0)
            words = fields.size();
        else if (fields.size() != words)
            return 0;
    }
    // Two lines of three words give 3. A single line, or one word on each line, gives 0, as such
    // text is as well a plain list of samples.
    return lines >= 2 && words > 1 ? words : 0;
}
