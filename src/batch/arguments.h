// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The command line of tarvex-batch, read the GNU way: "--opt=value" or "--opt value", "-o value",
// "-" for standard input or output, "--" ending the options.

#include <string>
#include <vector>

// A command line that cannot be run: exit status 2, with this message.
struct UsageError {
    std::string message;
};

// Walks a command's arguments: options, their values, and the plain arguments in between.
class ArgumentReader {
public:
    explicit ArgumentReader(const std::vector<std::string>& args) : args(args) {}
    // Moves to the next argument; false after the last.
    bool next();
    // The current argument's option name ("--threshold" for "--threshold=20"), or the whole
    // argument when it is not an option.
    const std::string& current() const { return name; }
    // Whether the current argument is an option ("-" alone, and everything after "--", are not).
    bool isOption() const { return option; }
    // The value of the current option: the part after '=', or else the next argument. Throws
    // UsageError when there is none.
    std::string value();
    // Throws UsageError when the current option was given a value with '='.
    void expectNoValue() const;

private:
    const std::vector<std::string>& args;
    size_t index = static_cast<size_t>(-1);
    std::string name;
    bool option = false, hasInlineValue = false, optionsEnded = false;
    std::string inlineValue;
};

// A whole number of percent from 0 to 100; throws UsageError naming `option` otherwise.
int parsePercent(const std::string& option, const std::string& value);

// A percent from 0 to 100, fractions too ("2.5"), for --threshold (whose other value, auto, the
// caller reads); throws UsageError naming `option` otherwise.
double parseThresholdPercent(const std::string& option, const std::string& value);

// A whole number from `lo` to `hi`; throws UsageError naming `option` otherwise.
int parseWholeNumber(const std::string& option, const std::string& value, int lo, int hi);

// A positive finite decimal number ("250", "0.5", "1e-3"), or also 0 when `zeroAllowed`, read the
// same in every locale; throws UsageError "OPTION takes EXPECTED, not 'VALUE'" otherwise.
double parsePositiveNumber(const std::string& option, const std::string& value,
                           const std::string& expected, bool zeroAllowed = false);
