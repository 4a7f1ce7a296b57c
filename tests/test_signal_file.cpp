// SPDX-License-Identifier: GPL-3.0-or-later
// The signal text file: what the reader accepts and refuses, and what the writer emits.

#include "signal_file.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace {

// Checks number parsing and formatting against fixed expectations and the C library. One table of
// inputs goes through a shared checker twice, the second time in a locale whose decimal point is a
// comma. The formatting tests compare output with fixed strings and with snprintf, and feed
// written text back to the parser. The locale is process-wide, so the test that changes it ends by
// setting "C", which the later snprintf and strtod comparisons rely on.
struct ReadCase {
    const char* name;
    // A std::string and not a char pointer, so that a case can hold a NUL byte inside its text.
    std::string text;
    ParseStatus status;
    std::vector<double> samples; // for Ok
};

// Range is judged on the value, not on the exponent as written: 0.0000001e310 is 1e303 and passes.
// The two ends differ: 1e400 is refused, while -1e-400 reads as a zero that keeps its sign. Two
// literals are split because the escape would otherwise take in the digit after it: \xBF before 1,
// and \0 before 2.
std::vector<ReadCase> readCases() {
    return {
        {"no final line break", "1 2 3", ParseStatus::Ok, {1, 2, 3}},
        {"three lines", "1\n2\n3\n", ParseStatus::Ok, {1, 2, 3}},
        {"CR LF line ends", "1\r\n2\r\n3\r\n", ParseStatus::Ok, {1, 2, 3}},
        {"tabs", "1\t2\t\t3", ParseStatus::Ok, {1, 2, 3}},
        {"white space around", "  \n\t 1 2 3 \n\n  ", ParseStatus::Ok, {1, 2, 3}},
        {"two columns in reading order",
         "1 10\n2 20\n3 30\n",
         ParseStatus::Ok,
         {1, 10, 2, 20, 3, 30}},
        {"signs and exponents",
         "-2.5E-3 +7 .5 5. 1e3 -0 +.25e+1",
         ParseStatus::Ok,
         {-2.5e-3, 7, 0.5, 5, 1000, -0.0, 2.5}},
        {"a number ends where its notation cannot go on",
         "2-3 1.5.5",
         ParseStatus::Ok,
         {2, -3, 1.5, 0.5}},
        {"largest finite double",
         "1.7976931348623157e308",
         ParseStatus::Ok,
         {std::numeric_limits<double>::max()}},
        {"underflow reads as zero", "1e-400 -1e-400", ParseStatus::Ok, {0.0, -0.0}},
        {"subnormal",
         "4.9406564584124654e-324",
         ParseStatus::Ok,
         {std::numeric_limits<double>::denorm_min()}},
        {"many leading zeros", "0000000000000000000000000000001.5", ParseStatus::Ok, {1.5}},
        {"small mantissa large exponent in range", "0.0000001e310", ParseStatus::Ok, {1e303}},
        {"header word", "signal\n1\n2\n", ParseStatus::InvalidToken, {}},
        {"comma decimal", "1,5\n2,5\n", ParseStatus::InvalidToken, {}},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "1\n2\n",
         ParseStatus::InvalidToken,
         {}},
        {"trailing letters", "2.5abc", ParseStatus::InvalidToken, {}},
        {"nan", "1 nan 2", ParseStatus::InvalidToken, {}},
        {"inf", "inf", ParseStatus::InvalidToken, {}},
        {"infinity with sign", "-Infinity", ParseStatus::InvalidToken, {}},
        {"hexadecimal", "0x10", ParseStatus::InvalidToken, {}},
        {"beyond the double range", "1 1e400", ParseStatus::InvalidToken, {}},
        {"beyond the double range, negative", "-1e309", ParseStatus::InvalidToken, {}},
        {"huge exponent", "1e99999999999999999999999", ParseStatus::InvalidToken, {}},
        {"tiny huge exponent", "1e-99999999999999999999999", ParseStatus::Ok, {0.0}},
        {"exponent without digits", "1e", ParseStatus::InvalidToken, {}},
        {"exponent sign without digits", "1e+ 2", ParseStatus::InvalidToken, {}},
        {"lone point", ".", ParseStatus::InvalidToken, {}},
        {"lone sign", "- 1", ParseStatus::InvalidToken, {}},
        {"double sign", "--1", ParseStatus::InvalidToken, {}},
        {"digit group separator", "1'000", ParseStatus::InvalidToken, {}},
        {"NUL byte",
         std::string("1\0"
                     "2",
                     3),
         ParseStatus::InvalidToken,
         {}},
        {"empty", "", ParseStatus::NoNumbers, {}},
        {"white space only", " \n\t\r\n ", ParseStatus::NoNumbers, {}},
    };
}

void expectCase(const ReadCase& c) {
    SCOPED_TRACE(c.name);
    const ParseResult r = parseSignalText(c.text);
    EXPECT_EQ(r.status, c.status);
    if (c.status != ParseStatus::Ok) {
        // Refused text must leave no samples behind, even when numbers came before the bad token:
        // "1 nan 2" must not return the 1.
        EXPECT_TRUE(r.samples.empty());
        return;
    }
    // The loop below indexes both vectors, so a size mismatch has to stop here. ASSERT leaves only
    // this function; the callers go on with the next case.
    ASSERT_EQ(r.samples.size(), c.samples.size());
    for (size_t i = 0; i < c.samples.size(); ++i) {
        EXPECT_EQ(r.samples[i], c.samples[i]) << "sample " << i;
        // -0.0 == 0.0 is true, so the comparison above cannot tell them apart; the sign bit does,
        // for inputs such as -0 and -1e-400.
        EXPECT_EQ(std::signbit(r.samples[i]), std::signbit(c.samples[i])) << "sample " << i;
    }
}

TEST(ParseSignalText, AcceptsExactlyTheFormat) {
    for (const ReadCase& c : readCases())
        expectCase(c);
}

// Qt applications set the user's locale at start; a comma-decimal one must not change reading.
TEST(ParseSignalText, IgnoresACommaDecimalLocale) {
    // The test build makes de_DE.UTF-8 under LOCPATH; the others are tried when it is missing.
    const char* const locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE"};
    const char* set = nullptr;
    // setlocale returns null for a locale that is not installed, and an accepted one may still use
    // a point, so both are tested before the search stops.
    for (const char* l : locales)
        if ((set = std::setlocale(LC_ALL, l)) && std::localeconv()->decimal_point[0] == ',')
            break;
    if (!set || std::localeconv()->decimal_point[0] != ',')
        FAIL() << "no comma-decimal locale: the test build makes one with localedef";
    // The expectations do not change with the locale: 1,5 is still refused, and -2.5E-3 is still
    // read past its point.
    for (const ReadCase& c : readCases())
        expectCase(c);
    EXPECT_EQ(formatSample(0.5), "0.5");
    std::setlocale(LC_ALL, "C");
}

TEST(FormatSample, UsesGeneralNotationWithSixDigits) {
    // General notation takes an exponent below 1e-4 and from 1e6 up: 1e-4 stays 0.0001 but 1e-5
    // becomes 1e-05, and 123456.7 rounds to 123457 while 1234567 becomes 1.23457e+06. Trailing
    // zeros are dropped, so -2.0 gives -2.
    const std::pair<double, const char*> cases[] = {{0.5, "0.5"},
                                                    {-2.0, "-2"},
                                                    {1e-4, "0.0001"},
                                                    {1e-5, "1e-05"},
                                                    {2.5e6, "2.5e+06"},
                                                    {123456.7, "123457"},
                                                    {1234567.0, "1.23457e+06"},
                                                    {0.0, "0"},
                                                    {-0.000123456789, "-0.000123457"},
                                                    {1e300, "1e+300"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(formatSample(value), text) << value;
    for (const auto& [value, text] : cases) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.6g", value); // C's own, under the C locale
        EXPECT_EQ(formatSample(value), buffer);
    }
}

TEST(FormatSignalText, RoundTripsToSixSignificantDigits) {
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-12, 12);
    std::vector<double> values(2000);
    for (double& v : values)
        v = mantissa(gen) * std::pow(10.0, exponent(gen));
    values[0] = 1.2345678; // seven significant digits come back as six
    const std::string text = formatSignalText(values.data(), values.size());
    // With the two checks below, this rules out a missing final line break and blank lines between
    // values.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2000);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find("\n\n"), std::string::npos);

    const ParseResult r = parseSignalText(text);
    ASSERT_EQ(r.status, ParseStatus::Ok);
    ASSERT_EQ(r.samples.size(), values.size());
    EXPECT_EQ(r.samples[0], 1.23457);
    for (size_t i = 0; i < values.size(); ++i) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.6g", values[i]);
        // The expected value is what strtod reads from the same six-digit text, not values[i], so
        // the lost digits are already accounted for and no tolerance is needed.
        EXPECT_EQ(r.samples[i], std::strtod(buffer, nullptr)) << i;
    }
}

// Nothing the writer emits is refused by the reader: a value that is not finite is refused by
// the writer instead, naming its line; the extremes of the finite range still read back.
TEST(FormatSignalText, RefusesValuesTheReaderWouldRefuse) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::vector<double> values;
        const char* says; // empty: written
    } cases[] = {
        {{1.0, nan, 2.0}, "Line 2 would not hold a finite number."},
        {{inf}, "Line 1 would not hold a finite number."},
        {{0.5, 0.25, -inf}, "Line 3 would not hold a finite number."},
        {{-nan, inf}, "Line 1 would not hold a finite number."},
        {{std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
          std::numeric_limits<double>::denorm_min(), -0.0},
         ""},
    };
    for (const auto& c : cases) {
        if (*c.says == '\0') {
            // Rounding to six digits must not push the largest double out of range:
            // 1.7976931348623157e308 is written as 1.79769e+308, slightly smaller and still
            // finite.
            const std::string text = formatSignalText(c.values.data(), c.values.size());
            const ParseResult r = parseSignalText(text);
            EXPECT_EQ(r.status, ParseStatus::Ok) << text;
            EXPECT_EQ(r.samples.size(), c.values.size());
            for (const double v : c.values)
                EXPECT_EQ(parseSignalText(formatSample(v)).status, ParseStatus::Ok) << v;
            continue;
        }
        // A plain try and not EXPECT_THROW, because the message is compared too; if nothing is
        // thrown, ADD_FAILURE shows the text that was written.
        try {
            const std::string text = formatSignalText(c.values.data(), c.values.size());
            ADD_FAILURE() << "written: " << text;
        } catch (const UnwritableValue& e) {
            EXPECT_STREQ(e.what(), c.says);
        }
    }
    EXPECT_THROW(formatSample(nan), UnwritableValue);
    EXPECT_THROW(formatSample(-inf), UnwritableValue);
}

} // namespace
