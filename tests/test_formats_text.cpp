// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings in other formats, part three: delimited text and the window's own text format, read
// as tables and as whole signals.

#include "delimited_text.h"
#include "format_common.h"
#include "recording.h"
#include "signal_reader.h"
#include "support/files.h"
#include "support/format_checks.h"
#include "text_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <edflib.h>
#include <fstream>
#include <matio.h>
#include <sndfile.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// --- delimited text and the window's text format ---------------------------------------------

struct TextCase {
    const char* text;
    RecordingChoice choice;
    std::vector<double> samples;
    double rate;
    const char* channelName;
};

RecordingChoice textChoice(const std::string& column, const std::string& time = "",
                           bool comma = false) {
    RecordingChoice c;
    c.channel = column;
    c.timeColumn = time;
    c.decimalComma = comma;
    return c;
}

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << "case of " << c.samples.size() << " samples";
}

class DelimitedText : public testing::TestWithParam<TextCase> {};

TEST_P(DelimitedText, ColumnAndRate) {
    const TextCase c = GetParam();
    TempFolder tmp;
    const std::string path = tmp.file("t.csv");
    writeBytes(path, c.text);
    const Recording r = readRecording(path, c.choice);
    EXPECT_EQ(r.format, "csv");
    EXPECT_EQ(r.samples, c.samples);
    EXPECT_DOUBLE_EQ(r.rate, c.rate);
    EXPECT_EQ(r.channelName, c.channelName);
}

INSTANTIATE_TEST_SUITE_P(
    Dialects, DelimitedText,
    testing::Values(
        // A time column named so gives the rate; the other column is the signal.
        TextCase{"time,value\n0,1.5\n0.5,2.5\n1.0,-3e-1\n", {}, {1.5, 2.5, -0.3}, 2, "value"},
        // Semicolons with decimal commas, CR LF line ends, the column by name.
        TextCase{"t;a;b\r\n0,000;1,5;7\r\n0,001;2,5;8\r\n", textChoice("b"), {7, 8}, 1000, "b"},
        // Tabs, quoted names, a comment and a blank line, the column by number.
        TextCase{"# exported\n\"x\"\t\"y\"\n1\t2\n\n3\t4\n", textChoice("1"), {1, 3}, 0, "x"},
        // Blanks with a header; the time column chosen by number.
        TextCase{"s  ch1  ch2\n0.00  1  -1\n0.25  2  -2\n0.50  3  -3\n",
                 textChoice("ch2", "1"),
                 {-1, -2, -3},
                 4,
                 "ch2"},
        // No header, blank-separated columns: a column chosen makes it a table.
        TextCase{"0 10\n1 20\n2 30\n", textChoice("2"), {10, 20, 30}, 0, ""},
        // Decimal commas between blanks, asked for.
        TextCase{"1,5\n-2,25\n", textChoice("", "", true), {1.5, -2.25}, 0, ""},
        // A pandas export: an unnamed index column; quoted fields; the value column by name.
        TextCase{",\"sig, raw\"\n0,\"1e3\"\n1,\"2E-3\"\n",
                 textChoice("sig, raw"),
                 {1000, 0.002},
                 0,
                 "sig, raw"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Times printed with six significant digits jitter by a tenth of a 1/1024 s step; the rate comes
// out all the same, and a row left out is still found.
TEST(DelimitedText, RateFromRoundedTimes) {
    TempFolder tmp;
    const std::string path = tmp.file("t.csv");
    std::string text = "time,v\n", complete;
    for (int i = 0; i < 3000; ++i) {
        if (i == 2500)
            complete = text;
        else {
            char row[64];
            std::snprintf(row, sizeof row, "%.6g,%d\n", 10 + i / 1024.0, i);
            text += row;
        }
    }
    writeBytes(path, complete);
    const Recording r = readRecording(path, {});
    ASSERT_EQ(r.samples.size(), 2500u);
    // The first and last times are each within half a unit of their last digit (5e-5 s).
    EXPECT_NEAR(r.rate, 1024, 1024 * 1e-4 / (2499 / 1024.0));
    EXPECT_TRUE(r.warnings.empty());
    writeBytes(path, text);
    const Recording gap = readRecording(path, {});
    EXPECT_EQ(gap.rate, 0);
    ASSERT_EQ(gap.warnings.size(), 1u);
    EXPECT_EQ(gap.warnings[0], "the time column 'time' is not evenly spaced: 12.4424 follows "
                               "12.4404, so it gives no rate");
}

TEST(DelimitedText, BadTablesAreRefusedWithTheirPlace) {
    TempFolder tmp;
    const std::string path = tmp.file("t.csv");
    const struct {
        const char* text;
        RecordingChoice choice;
        const char* message;
    } cases[] = {
        {"a,b,c\n1,2,3\n4,5\n", textChoice("b"),
         "3:4: this row has 2 fields where the header line has 3"},
        {"a,b\n1,2\n4,5,6\n", textChoice("b"),
         "3:5: this row has 3 fields where the header line has 2"},
        {"a;b\n1;2\n4;x5\n", textChoice("b"), "3:3: 'x5' is not a number"},
        {"a;b\n1;\n", textChoice("b"), "2:3: an empty field where a number was expected"},
        {"time,a,b\n0,1,2\n",
         {},
         "this is a comma-separated file with 3 columns; choose one: time, a, b"},
        {"1,5\n2,5\n",
         {},
         "this is a comma-separated file with 2 columns; choose one: 1, 2 (the commas may be "
         "decimal commas)"},
        {"a,b\n1,2\n", textChoice("c"),
         "there is no column named 'c': this is a comma-separated file with 2 columns: a, b"},
        {"a,b\n0,1\n1,2\n2,3\n4,4\n5,5\n", textChoice("b", "a"),
         "5:1: the time column 'a' is not evenly spaced: 4 follows 2"}, // tarvex-batch advises
        {"a,b\n", textChoice("b"), "the file holds a header line but no rows"},
    };
    for (const auto& c : cases) {
        writeBytes(path, c.text);
        EXPECT_EQ(readFailure(path, c.choice), c.message) << c.text;
    }
}

// A channel to choose is refused as data, phrased without any caller's option; the caller's
// words land where the user is told how to choose.
TEST(DelimitedText, ChannelRefusalsAreDataThatTheCallerPhrases) {
    TempFolder tmp;
    const std::string path = tmp.file("t.csv");
    using Reason = ChannelRefusal::Reason;
    const ChoiceWords words{"<channel>", "<column>", "<time>", "<comma>"};
    const struct {
        const char* text;
        RecordingChoice choice;
        Reason reason;
        ChannelChoice about;
        const char* own;    // the library's message
        const char* worded; // with `words`
    } cases[] = {
        {"1,5\n2,5\n",
         {},
         Reason::NotChosen,
         ChannelChoice::Column,
         "this is a comma-separated file with 2 columns; choose one: 1, 2 (the commas may be "
         "decimal commas)",
         "this is a comma-separated file with 2 columns; choose one with <column>: 1, 2 (if the "
         "commas are decimal commas, use <comma>)"},
        {"t;a\n0;1\n", textChoice("3"), Reason::NoNumber, ChannelChoice::Column,
         "there is no column 3: this is a semicolon-separated file with 2 columns (t, a); choose a "
         "name or a number from 1 to 2",
         "there is no column 3: this is a semicolon-separated file with 2 columns (t, a); <column> "
         "takes a name or a number from 1 to 2"},
        {"t,a\n0,1\n", textChoice("a", "0"), Reason::NoNumber, ChannelChoice::TimeColumn,
         "there is no column 0: this is a comma-separated file with 2 columns (t, a); choose a "
         "name or a number from 1 to 2",
         "there is no column 0: this is a comma-separated file with 2 columns (t, a); <time> takes "
         "a name or a number from 1 to 2"},
        {"Ecg,ECG,t\n1,2,3\n", textChoice("ecg"), Reason::NameTwice, ChannelChoice::Column,
         "two columns are named 'ecg'; choose one by number: Ecg, ECG, t",
         "two columns are named 'ecg'; choose one by number with <column>: Ecg, ECG, t"},
        {"t,a\n0,1\n", textChoice("s", "t"), Reason::NoName, ChannelChoice::Column,
         "there is no column named 's': this is a comma-separated file with 2 columns: t, a",
         "there is no column named 's': this is a comma-separated file with 2 columns: t, a"},
        {"t,a\n0,1\n", textChoice("1", "t"), Reason::IsTimeColumn, ChannelChoice::Column,
         "the column chosen is the time column",
         "the column chosen with <column> is the time column"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own);
        writeBytes(path, c.text);
        EXPECT_EQ(readFailure(path, c.choice), c.own);
        const std::optional<ChannelRefusal> r = channelRefusal(path, c.choice);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->reason, c.reason);
        EXPECT_EQ(r->choice, c.about);
        EXPECT_EQ(r->asked,
                  c.about == ChannelChoice::TimeColumn ? c.choice.timeColumn : c.choice.channel);
        EXPECT_EQ(channelRefusalText(*r, words), c.worded);
    }
}

TEST(DelimitedText, WrittenBackWithEveryOtherByteKept) {
    TempFolder tmp;
    const std::string path = tmp.file("t.csv");
    writeBytes(path, "# units: s, mV\ntime;\"ecg\";note\r\n0,0;1,5;a b\r\n0,5;\"2,5\";\r\n");
    RecordingChoice choice = textChoice("ecg");
    EXPECT_EQ(writeLikeRecording(path, choice, {0.1, -1e-20}),
              "# units: s, mV\ntime;\"ecg\";note\r\n0,0;0,1;a b\r\n0,5;\"-1e-20\";\r\n");
    EXPECT_EQ(recordingExtension(path, choice), ".csv");
    EXPECT_NE(writeFailure(path, choice, {1}).find("2 values but 1"), std::string::npos);
}

TEST(SignalText, ReadAsTheWindowReadsIt) {
    TempFolder tmp;
    const std::string path = tmp.file("s.txt");
    writeBytes(path, "1.5\n-2e3 +.5\r\n\t7.\n");
    const Recording r = readRecording(path, {});
    EXPECT_EQ(r.format, "text");
    EXPECT_EQ(r.samples, readSignalFile(path).samples);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(recordingExtension(path, {}), ".txt");
    EXPECT_EQ(writeLikeRecording(path, {}, {1, 2, 3.25, 1e-7}), "1\n2\n3.25\n1e-07\n");

    writeBytes(path, "0 1\n0.5 2\n");
    const Recording table = readRecording(path, {});
    EXPECT_EQ(table.samples, (std::vector<double>{0, 1, 0.5, 2}));
    ASSERT_EQ(table.warnings.size(), 1u);
    EXPECT_NE(table.warnings[0].find("every line holds 2 numbers"), std::string::npos);

    // A file that starts as signal text keeps the window's errors, also for commas further on.
    const struct {
        const char* text;
        const char* message;
    } bad[] = {{"1\n2\n3x\n", "3:1: '3x' is not a number"},
               {"1 2\n3 4,5\n", "2:3: '4,5' is not a number"},
               {"\n 1.5\n2;3\n", "3:1: '2;3' is not a number"}};
    for (const auto& b : bad) {
        writeBytes(path, b.text);
        EXPECT_EQ(readFailure(path), b.message);
    }
}

// A file read in pieces gives back its bytes, each piece ending at a line end, also with lines
// longer than a piece; and a large table reads from its file as from memory, errors placed alike.
TEST(DelimitedText, ReadInPiecesAsWhole) {
    TempFolder tmp;
    const std::string path = tmp.file("t.csv");
    const std::string text = "a,b\n1,2\n" + std::string(40, '3') + ",4\n\n5,6";
    writeBytes(path, text);
    for (const size_t pieceBytes : {1, 7, 16, 1000}) {
        TextFile file(path, pieceBytes);
        std::string joined;
        std::string_view piece;
        for (int pass = 0; pass < 2; ++pass) {
            joined.clear();
            while (file.next(piece)) {
                joined += piece;
                if (joined.size() < text.size()) {
                    ASSERT_EQ(piece.back(), '\n');
                }
            }
            EXPECT_EQ(joined, text) << pieceBytes;
            file.restart();
        }
    }

    std::string big = "time;value\n";
    for (int i = 0; big.size() < (size_t(9) << 20); ++i)
        big +=
            std::to_string(i) + ";" + std::to_string(i % 977) + "," + std::to_string(i % 13) + "\n";
    writeBytes(path, big);
    const Recording fromFile = readRecording(path, {});
    const Recording fromMemory = parseDelimitedText(big, {});
    EXPECT_EQ(fromFile.samples, fromMemory.samples);
    EXPECT_EQ(fromFile.rate, 1);
    big += "x;1\n";
    writeBytes(path, big);
    const size_t lines = size_t(std::count(big.begin(), big.end(), '\n'));
    EXPECT_EQ(readFailure(path), std::to_string(lines) + ":1: 'x' is not a number");
}

// Numbers of delimited text against the C library's strtod in the C locale: short and long
// mantissas, exponents near and beyond the double range, decimal commas.
TEST(DelimitedText, NumbersReadAsStrtodReadsThem) {
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    uint64_t state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    for (int k = 0; k < 20000; ++k) {
        std::string number = next() % 3 == 0 ? "-" : "";
        const int whole = int(next() % 12), decimals = int(next() % 22);
        for (int d = 0; d < whole; ++d)
            number += char('0' + next() % 10);
        if (decimals > 0 || whole == 0)
            number += '.';
        for (int d = 0; d < decimals || (whole == 0 && d == 0); ++d)
            number += char('0' + next() % 10);
        if (next() % 2)
            number += "e" + std::to_string(int(next() % 700) - 350);
        double got = 0;
        const double want = strtod_l(number.c_str(), nullptr, c);
        if (std::isinf(want)) { // beyond the double range: refused
            ASSERT_FALSE(parseDecimal(number, false, got)) << number;
            continue;
        }
        ASSERT_TRUE(parseDecimal(number, false, got)) << number;
        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << number;
        std::string comma = number;
        for (char& ch : comma)
            if (ch == '.')
                ch = ',';
        double gotComma = 0;
        ASSERT_TRUE(parseDecimal(comma, true, gotComma)) << comma;
        ASSERT_EQ(gotComma, want) << comma;
    }
    freelocale(c);
    double ignored = 0;
    for (const char* bad :
         {"", "-", ".", "1e", "1e+", "inf", "nan", "0x10", "1.2.3", "1,5", "--1", "1e400", " 1"})
        EXPECT_FALSE(parseDecimal(bad, false, ignored)) << bad;
}

} // namespace
