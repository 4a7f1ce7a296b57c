// SPDX-License-Identifier: GPL-3.0-or-later
#include "threshold_options.h"

#include "arguments.h"
#include "grid_options.h"
#include "input.h"
#include "names.h"
#include "recording_input.h"

// Turns the threshold options of the command line into a ThresholdChoice, checks them together,
// loads the reference piece and words the --verbose lines. One ThresholdChoice passes through all
// the steps: the reader fills it one option at a time, so rules between options must wait for the
// check. The check has to come before the piece is read, because it is what refuses "-" as a
// reference. The verbose functions only read the result.
bool readThresholdOption(ArgumentReader& r, ThresholdChoice& t) {
    const std::string& a = r.current();
    if (a == "--threshold") {
        const std::string v = r.value();
        t.automatic = v == "auto";
        // "auto" gives automatic true, percent 0 and percentGiven false; any other word must parse
        // as a percentage. A later --threshold overwrites all three, so the last one holds.
        t.percent = t.automatic ? 0 : parseThresholdPercent(a, v);
        t.percentGiven = !t.automatic;
    } else if (a == "--noise") {
        t.noise = parsePositiveNumber(
            a, r.value(), "the noise's standard deviation, a number of 0 or more", true);
    } else if (a == "--threshold-value") {
        t.value = parsePositiveNumber(a, r.value(), "a magnitude, a number of 0 or more", true);
    } else if (a == "--reference") {
        t.reference = r.value();
    } else {
        return false;
    }
    return true;
}

void checkThresholdOptions(const ThresholdChoice& t, bool gridLength, const SliderSettings& s) {
    asUsage([&] { checkThresholdChoice(t, gridLength, optionWords(), s); });
    if (t.reference == "-")
        throw UsageError{"--reference takes a signal text file, not standard input"};
}

std::string readReference(ThresholdChoice& t, int stdinFd) {
    if (!t.reference)
        return {};
    SignalInput piece =
        readSignalInput(*t.reference, stdinFd, MemoryPlan::denoise(0), optionWords());
    // The samples are moved even when the read failed, so callers must look at the returned
    // message before using t.piece.
    t.piece = std::move(piece.samples);
    return piece.failure;
}

std::string verboseLines(const std::string& file, const StreamGrid& grid, double rate,
                         const ThresholdChoice& t, double threshold) {
    std::string source;
    // An absolute value is named first and hides a reference given beside it.
    if (t.value)
        source = "--threshold-value";
    else if (t.reference)
        source = shortestNumber(t.percent) + " % of the largest coefficient magnitude of " +
                 inputName(*t.reference);
    else
        source = shortestNumber(t.percent) + " % of this file's largest coefficient magnitude";
    return printable(fileMessage(file, "grid: " + describeGrid(grid, rate))) + "\n" +
           printable(
               fileMessage(file, "threshold: " + shortestNumber(threshold) + " (" + source + ")")) +
           "\n";
}

std::string verboseFrameLines(const std::string& file, const FrameGrid& frame, double rate,
                              const ThresholdChoice& t, double sigma) {
    const std::string source = t.noise       ? "--noise"
                               : t.reference ? "estimated on " + inputName(*t.reference)
                                             : "estimated on this file";
    return printable(fileMessage(file, "frame: " + describeFrame(frame, rate))) + "\n" +
           printable(fileMessage(file, "noise: " + shortestNumber(sigma) + " (" + source + ")")) +
           "\n";
}
