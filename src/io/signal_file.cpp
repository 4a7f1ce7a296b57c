// SPDX-License-Identifier: GPL-3.0-or-later
#include "signal_file.h"

#include <charconv>
#include <cmath>
#include <new>

namespace {

// Converts signal text to doubles and back. parseSignalText walks the text once: it skips
// separators, lets scanNumber find where a number ends, and passes just that span to from_chars.
// The first token that fails goes to invalidAt, which drops the samples already read and records
// the place. The writers go the other way through to_chars and share refuseValueAt for values that
// are not finite.
bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Scans one number at `p` by the format's grammar. Returns the end of the number, or `p` itself
// when no number starts there. `order` receives a coarse decimal order of magnitude of the value
// (exponent plus position of the first non-zero digit), used only to tell overflow from
// underflow; it saturates instead of overflowing.
const char* scanNumber(const char* p, const char* end, long& order) {
    // q is the end accepted so far, while r looks ahead. A fraction or exponent moves q only once
    // it proves complete, so "2e" ends after the 2 and the "e" becomes the next token.
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-'))
        ++q;
    long intDigits = 0, leadingFractionZeros = 0;
    bool seenNonZero = false;
    const char* digitsStart = q;
    while (q < end && isDigit(*q)) {
        // Leading zeros carry no magnitude: "007" counts one digit.
        if (*q != '0' || seenNonZero) {
            seenNonZero = true;
            if (intDigits < 1000000000L)
                ++intDigits;
        }
        ++q;
    }
    const bool haveIntDigits = q > digitsStart;
    bool haveFracDigits = false;
    if (q < end && *q == '.') {
        const char* fracStart = q + 1;
        const char* r = fracStart;
        while (r < end && isDigit(*r)) {
            if (!seenNonZero) {
                if (*r == '0') {
                    if (leadingFractionZeros < 1000000000L)
                        ++leadingFractionZeros;
                } else {
                    seenNonZero = true;
                }
            }
            ++r;
        }
        haveFracDigits = r > fracStart;
        // A point needs a digit on one side: "5." and ".5" are taken whole, a lone "." is not a
        // number.
        if (haveIntDigits || haveFracDigits)
            q = r;
    }
    if (!haveIntDigits && !haveFracDigits)
        return p;

    long exponent = 0;
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char* r = q + 1;
        bool negative = false;
        if (r < end && (*r == '+' || *r == '-')) {
            negative = *r == '-';
            ++r;
        }
        if (r < end && isDigit(*r)) {
            // Digits are consumed even after the exponent stops growing, so that q still lands
            // behind the whole number.
            while (r < end && isDigit(*r)) {
                if (exponent < 1000000000L)
                    exponent = exponent * 10 + (*r - '0');
                ++r;
            }
            if (negative)
                exponent = -exponent;
            q = r;
        }
    }
    // The value is 0.ddd times ten to this order: "123" gives 3, "0.001e5" gives 5 - 2 = 3,
    // "1e-400" gives -399.
    order = exponent + (intDigits > 0 ? intDigits : -leadingFractionZeros);
    return q;
}

// Marks `result` invalid at `offset` of `text`, with the place and the word for the user.
void invalidAt(ParseResult& result, std::string_view text, size_t offset) {
    result.status = ParseStatus::InvalidToken;
    result.errorOffset = offset;
    result.samples.clear();
    // The token can start inside a word. In "1,5" the offset is 1, at the comma, but the reported
    // word and column start at the 1.
    size_t start = offset;
    while (start > 0 && !isSeparator(text[start - 1]))
        --start;
    size_t end = offset;
    while (end < text.size() && !isSeparator(text[end]))
        ++end;
    result.errorLine = 1;
    size_t lineStart = 0;
    // Only '\n' starts a new line, so CR LF counts once.
    for (size_t i = 0; i < start; ++i)
        if (text[i] == '\n') {
            ++result.errorLine;
            lineStart = i + 1;
        }
    result.errorColumn = start - lineStart + 1;
    constexpr size_t kShown = 40;
    for (size_t i = start; i < end && i < start + kShown; ++i) {
        // Unsigned, because a negative char would index outside the digits table when shifted.
        // Byte 0xC3 becomes \xC3.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f) {
            result.errorWord.push_back(static_cast<char>(c));
        } else {
            static const char digits[] = "0123456789ABCDEF";
            result.errorWord += {'\\', 'x', digits[c >> 4], digits[c & 15]};
        }
    }
    if (end - start > kShown)
        result.errorWord += "...";
}

} // namespace

ParseResult parseSignalText(std::string_view text) {
    ParseResult result;
    const char* p = text.data();
    const char* const end = p + text.size();
    try {
        while (true) {
            while (p < end && isSeparator(*p))
                ++p;
            if (p == end)
                break;
            long order = 0;
            // The scan comes first because from_chars by itself would also accept "inf" and "nan".
            const char* numberEnd = scanNumber(p, end, order);
            // The next token starts right where a number ends: "2-3" is 2 and -3, "2.5abc" is 2.5
            // followed by a token that is not a number.
            if (numberEnd == p) {
                invalidAt(result, text, static_cast<size_t>(p - text.data()));
                return result;
            }
            // from_chars takes no leading '+'.
            const char* first = (*p == '+') ? p + 1 : p;
            double value = 0.0;
            const std::from_chars_result r = std::from_chars(first, numberEnd, value);
            if (r.ec == std::errc::result_out_of_range) {
                // An out-of-range result does not say which end was passed. The order does: 1e400
                // has 401 and is refused, 1e-400 has -399.
                if (order > 0) { // beyond the largest finite double
                    invalidAt(result, text, static_cast<size_t>(p - text.data()));
                    return result;
                }
                // from_chars leaves value alone on this error, so the zero is set here, keeping
                // the sign.
                value = (*p == '-') ? -0.0 : 0.0; // too small: rounds to zero
            } else if (r.ec != std::errc() || r.ptr != numberEnd) {
                invalidAt(result, text, static_cast<size_t>(p - text.data()));
                return result;
            }
            result.samples.push_back(value);
            // numberEnd lies beyond p here, so each round makes progress.
            p = numberEnd;
        }
    } catch (const std::bad_alloc&) {
        result.status = ParseStatus::OutOfMemory;
        // Swapping with an empty vector releases the memory, which clear() would keep.
        std::vector<double>().swap(result.samples);
        return result;
    }
    if (result.samples.empty())
        result.status = ParseStatus::NoNumbers;
    return result;
}

namespace {

[[noreturn]] void refuseValueAt(size_t line) {
    throw UnwritableValue("Line " + std::to_string(line) + " would not hold a finite number.");
}

} // namespace

std::string formatSample(double value) {
    if (!std::isfinite(value))
        refuseValueAt(1);
    // The longest text at 6 digits is 13 characters, as in "-1.23457e-308", so the conversion
    // cannot run out of room and r.ec needs no check.
    char buffer[32];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, r.ptr);
}

std::string formatSignalText(const double* values, size_t count) {
    std::string text;
    // An estimate to limit reallocation, not a limit: the string still grows if lines turn out
    // longer.
    text.reserve(count * 13);
    char buffer[32];
    for (size_t i = 0; i < count; ++i) {
        // The exception abandons the text built so far, so the caller gets no partial content.
        if (!std::isfinite(values[i]))
            refuseValueAt(i + 1);
        const std::to_chars_result r =
            std::to_chars(buffer, buffer + sizeof buffer, values[i], std::chars_format::general, 6);
        text.append(buffer, r.ptr);
        text.push_back('\n');
    }
    return text;
}

std::string formatExactSignalText(const double* values, size_t count) {
    std::string text;
    text.reserve(count * 24);
    char buffer[32];
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i]))
            refuseValueAt(i + 1);
        // 17 digits tell any two doubles apart: 0.1 becomes "0.10000000000000001". The longest
        // result, 24 characters, still fits the buffer.
        const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, values[i],
                                                     std::chars_format::general, 17);
        text.append(buffer, r.ptr);
        text.push_back('\n');
    }
    return text;
}
