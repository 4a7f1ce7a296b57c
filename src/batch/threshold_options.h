// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The threshold's options of denoise: --threshold (a percentage of the file's own largest
// coefficient magnitude, the window's rule, or "auto": set from the noise), --reference (of a
// piece's, on the same grid; or the piece's noise), --threshold-value (an absolute value) and
// --noise (the noise's standard deviation for --threshold=auto), read into the settings library's
// ThresholdChoice; and what --verbose says about them.

#include "frame.h"
#include "threshold_choice.h"

#include <string>

class ArgumentReader;

// When the current option of `r` is --threshold, --threshold-value, --reference or --noise, reads
// its value into `t` and returns true; otherwise returns false and leaves both alone. Throws
// UsageError for a value that can never be right.
bool readThresholdOption(ArgumentReader& r, ThresholdChoice& t);

// checkThresholdChoice over the options and the sliders `s`, and --reference not from standard
// input. Throws UsageError.
void checkThresholdOptions(const ThresholdChoice& t, bool gridLength, const SliderSettings& s);

// Reads the piece of --reference into t.piece, as the window reads a signal file (`stdinFd` is
// never read: "-" is refused before). Returns the whole message for the user when it cannot be
// read, else an empty string.
std::string readReference(ThresholdChoice& t, int stdinFd);

// The --verbose lines for `file`, each ended by a line break and printable: the grid it was
// analysed on (at `rate`, 0: unknown) and the absolute threshold it was denoised with, written
// with the digits that read back as the same value.
std::string verboseLines(const std::string& file, const StreamGrid& grid, double rate,
                         const ThresholdChoice& t, double threshold);

// The --verbose lines for `file` denoised with the threshold from the noise: the frame and the
// noise's sigma, with where it came from.
std::string verboseFrameLines(const std::string& file, const FrameGrid& frame, double rate,
                              const ThresholdChoice& t, double sigma);
