// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the signal file reader. For every input the reader must either refuse it
// or return exactly the numbers that an independent reading finds, and writing those samples and
// reading them back must give the same count with each value rounded to 6 significant digits.
//
// The independent reading applies the format's rules token by token with the C library's strtod
// under the C locale:
// - separators are the C locale's white space: space, \t, \n, \v, \f, \r;
// - a number starts with a sign, a digit or a point, and after an optional sign with a digit or a
//   point (strtod would also take "inf", "nan" and hexadecimal, which the format refuses);
// - strtod's longest decimal prefix is the number, and the next token starts right after it;
// - hexadecimal ("0x1", which strtod reads whole) is refused, as is a value beyond the largest
//   finite double (strtod's overflow); a value too small for a double reads as strtod rounds it;
// - anything else, a NUL byte or any byte outside these rules included, refuses the whole input.

#include "signal_file.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Returns false when the text is refused.
bool independentRead(const std::string& text, std::vector<double>& out) {
    const char* const begin = text.c_str(); // NUL-terminated copy; embedded NULs stop strtod
    const char* const end = begin + text.size();
    const char* p = begin;
    while (true) {
        while (p < end && isSpace(*p))
            ++p;
        if (p == end)
            return true;
        const char* q = p;
        if (*q == '+' || *q == '-')
            ++q;
        if (q == end || !(isDigit(*q) || *q == '.'))
            return false;
        errno = 0;
        char* numberEnd = nullptr;
        const double v = std::strtod(p, &numberEnd);
        if (numberEnd == p)
            return false; // "." or "+." alone
        for (const char* r = p; r < numberEnd; ++r)
            if (*r == 'x' || *r == 'X' || *r == 'p' || *r == 'P')
                return false; // hexadecimal notation
        if (errno == ERANGE && std::isinf(v))
            return false;
        out.push_back(v);
        p = numberEnd;
    }
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "disagreement: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ParseResult parsed = parseSignalText(text);
    std::vector<double> expected;
    const bool accepted = independentRead(text, expected) && !expected.empty();

    if (parsed.status == ParseStatus::Ok) {
        if (!accepted)
            fail("the reader accepted a text the format refuses");
        if (parsed.samples.size() != expected.size())
            fail("sample counts differ");
        for (size_t i = 0; i < expected.size(); ++i)
            if (std::memcmp(&parsed.samples[i], &expected[i], sizeof(double)) != 0)
                fail("a sample differs");
    } else if (accepted) {
        fail("the reader refused a valid text");
    } else if (parsed.status == ParseStatus::NoNumbers) {
        for (const char c : text)
            if (!isSpace(c))
                fail("a text with something besides white space was called empty");
    }
    if (parsed.status != ParseStatus::Ok)
        return 0;

    const std::string written = formatSignalText(parsed.samples.data(), parsed.samples.size());
    const ParseResult back = parseSignalText(written);
    if (back.status != ParseStatus::Ok || back.samples.size() != parsed.samples.size())
        fail("a written file does not read back");
    for (size_t i = 0; i < parsed.samples.size(); ++i) {
        char rounded[64];
        std::snprintf(rounded, sizeof rounded, "%.6g", parsed.samples[i]);
        const double expect = std::strtod(rounded, nullptr);
        if (std::memcmp(&back.samples[i], &expect, sizeof(double)) != 0)
            fail("a written value does not read back rounded to 6 digits");
    }
    return 0;
}
