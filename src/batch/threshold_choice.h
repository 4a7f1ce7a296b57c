// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How denoise finds each file's threshold: a percentage of the file's own largest coefficient
// magnitude (the window's rule, --threshold), of a reference piece's on the same grid
// (--reference, so that settings chosen in the window on the piece carry over to the whole
// recording), or an absolute value (--threshold-value); and what --verbose says about it.

#include "stream_grid.h"

#include <optional>
#include <string>
#include <vector>

class ArgumentReader;

struct ThresholdChoice {
    int percent = 0; // --threshold
    bool percentGiven = false;
    std::optional<double> value;          // --threshold-value
    std::optional<std::string> reference; // --reference: the piece's path
    std::vector<double> piece;            // its samples, once read (readReference)
};

// When the current option of `r` is --threshold, --threshold-value or --reference, reads its
// value into `t` and returns true; otherwise returns false and leaves both alone. Throws
// UsageError for a value that can never be right.
bool readThresholdOption(ArgumentReader& r, ThresholdChoice& t);

// Checks the options together: not both --threshold and --threshold-value; --reference neither
// from standard input nor with --grid-length (`gridLength`: that option was given). Throws
// UsageError.
void checkThresholdChoice(const ThresholdChoice& t, bool gridLength);

// Reads the piece of --reference into t.piece, as the window reads a signal file (`stdinFd` is
// never read: "-" is refused before). Returns the whole message for the user when it cannot be
// read, else an empty string.
std::string readReference(ThresholdChoice& t, int stdinFd);

// The threshold fixed before a file is read: --threshold-value, or --threshold percent of the
// piece's largest coefficient magnitude over `grid`; none when the file's own largest coefficient
// decides. Throws ValuesTooLarge when the piece's coefficients overflow.
std::optional<double> fixedThreshold(const ThresholdChoice& t, const StreamGrid& grid);

// The --verbose lines for `file`, each ended by a line break and printable: the grid it was
// analysed on (at `rate`, 0: unknown) and the absolute threshold it was denoised with, written
// with the digits that read back as the same value.
std::string verboseLines(const std::string& file, const StreamGrid& grid, double rate,
                         const ThresholdChoice& t, double threshold);
