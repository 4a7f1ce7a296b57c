// SPDX-License-Identifier: GPL-3.0-or-later
#include "arguments.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

bool ArgumentReader::next() {
    // The index starts at the largest size_t, so the first increment wraps to 0 and lands on the
    // first argument.
    if (++index >= args.size())
        return false;
    const std::string& a = args[index];
    hasInlineValue = false;
    option = false;
    name = a;
    if (!optionsEnded && a == "--") {
        optionsEnded = true;
        // Steps past the "--" itself. The flag just set keeps a second "--" from matching, so it
        // comes back as a plain argument.
        return next();
    }
    if (optionsEnded || a.size() < 2 || a[0] != '-')
        return true;
    option = true;
    const size_t equals = a.find('=');
    // Only long options split, at the first '=': "--a=b=c" gives "--a" and "b=c", while "-o=x"
    // stays whole as the name.
    if (a.compare(0, 2, "--") == 0 && equals != std::string::npos) {
        name = a.substr(0, equals);
        inlineValue = a.substr(equals + 1);
        hasInlineValue = true;
    }
    return true;
}

std::string ArgumentReader::value() {
    if (hasInlineValue)
        return inlineValue;
    if (index + 1 >= args.size())
        throw UsageError{name + " needs a value"};
    // Moves the reader on, so call it once per option. The next argument is taken even when it
    // starts with '-', as in "-o -".
    return args[++index];
}

void ArgumentReader::expectNoValue() const {
    if (hasInlineValue)
        throw UsageError{name + " takes no value"};
}

int parseWholeNumber(const std::string& option, const std::string& value, int lo, int hi) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(value.c_str(), &end, 10);
    // strtol stops at once on an empty string, which would pass as 0 without the first test. The
    // range test also makes the narrowing to int lossless.
    if (value.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
        throw UsageError{option + " takes a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not '" + value + "'"};
    return static_cast<int>(v);
}

int parsePercent(const std::string& option, const std::string& value) {
    return parseWholeNumber(option, value, 0, 100);
}

double parseThresholdPercent(const std::string& option, const std::string& value) {
    const std::string expected = "a percent from 0 to 100 (such as 20 or 2.5) or auto";
    const double v = parsePositiveNumber(option, value, expected, true);
    if (v > 100)
        throw UsageError{option + " takes " + expected + ", not '" + value + "'"};
    return v;
}

double parsePositiveNumber(const std::string& option, const std::string& value,
                           const std::string& expected, bool zeroAllowed) {
    double v = 0;
    const std::from_chars_result r =
        std::from_chars(value.data(), value.data() + value.size(), v, std::chars_format::general);
    // A partly read "2.5x" fails on the end pointer, and "inf" or "nan" on isfinite.
    if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size() ||
        !std::isfinite(v) || v < 0 || (v == 0 && !zeroAllowed))
        throw UsageError{option + " takes " + expected + ", not '" + value + "'"};
    return v;
}
