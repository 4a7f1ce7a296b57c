// SPDX-License-Identifier: GPL-3.0-or-later
#include "threshold_choice.h"

#include "arguments.h"
#include "grid_options.h"
#include "input.h"
#include "memory_budget.h"
#include "names.h"

#include "streamed_denoise.h"

#include <charconv>

namespace {

// The shortest text that reads back as `v`.
std::string exactNumber(double v) {
    // The shortest form of a double has at most 24 characters, as in -2.2250738585072014e-308, so
    // 32 cannot run out. No terminator is written, hence the string is built up to the end
    // pointer.
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

} // namespace

bool readThresholdOption(ArgumentReader& r, ThresholdChoice& t) {
    const std::string& a = r.current();
    if (a == "--threshold") {
        t.percent = parsePercent(a, r.value());
        // The percentage alone cannot show that the option was given, since 0 is also its default;
        // checkThresholdChoice needs the difference.
        t.percentGiven = true;
    } else if (a == "--threshold-value") {
        t.value = parsePositiveNumber(a, r.value(), "a magnitude, a number of 0 or more", true);
    } else if (a == "--reference") {
        t.reference = r.value();
    } else {
        return false;
    }
    return true;
}

void checkThresholdChoice(const ThresholdChoice& t, bool gridLength) {
    if (t.value && t.percentGiven)
        throw UsageError{"--threshold and --threshold-value both set the threshold: give one"};
    if (t.reference && gridLength)
        throw UsageError{"--reference sets the grid to the piece's length; it cannot be combined "
                         "with --grid-length"};
    if (t.reference == "-")
        throw UsageError{"--reference takes a signal text file, not standard input"};
}

std::string readReference(ThresholdChoice& t, int stdinFd) {
    if (!t.reference)
        return {};
    InputSignal piece = readInput(*t.reference, stdinFd, MemoryPlan::denoise(0));
    // The samples are moved even when the reading failed, so the returned message must be checked
    // before t.piece is used.
    t.piece = std::move(piece.samples);
    return piece.failure;
}

std::optional<double> fixedThreshold(const ThresholdChoice& t, const StreamGrid& grid) {
    // An absolute value wins over a reference, as both may be given together; with neither, the
    // empty t.value is returned. Past this line, readReference must already have filled t.piece.
    if (t.value || !t.reference)
        return t.value;
    return referenceThreshold(t.piece, grid, t.percent);
}

std::string verboseLines(const std::string& file, const StreamGrid& grid, double rate,
                         const ThresholdChoice& t, double threshold) {
    // The cases are tested in fixedThreshold's order, so the source named here matches the rule
    // that set the threshold: value, then reference, then the file itself.
    std::string source;
    if (t.value)
        source = "--threshold-value";
    else if (t.reference)
        source = std::to_string(t.percent) + " % of the largest coefficient magnitude of " +
                 inputName(*t.reference);
    else
        source = std::to_string(t.percent) + " % of this file's largest coefficient magnitude";
    return printable(fileMessage(file, "grid: " + describeGrid(grid, rate))) + "\n" +
           printable(
               fileMessage(file, "threshold: " + exactNumber(threshold) + " (" + source + ")")) +
           "\n";
}
