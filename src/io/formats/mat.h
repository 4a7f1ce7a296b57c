// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// MATLAB MAT files, versions 4, 5 and 7.3, through matio.

#include "recording_types.h"

#include <string>

// Reads a numeric variable of the file `path` (format "mat"): RecordingChoice::variable names it
// ("" = the only numeric one). A vector is the signal; of a matrix, the channels lie along the
// shorter dimension (columns of a tall matrix, rows of a wide one, columns of a square one) and
// RecordingChoice::channel chooses one by number from 1. No rate. Throws RecordingError when
// matio cannot open the file, for a variable that does not exist or is not a real numeric
// vector or matrix (the message lists the variables), and for a channel that does not exist.
Recording readMat(const std::string& path, const RecordingChoice& choice);
