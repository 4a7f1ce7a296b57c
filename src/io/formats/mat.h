// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// MATLAB MAT files, versions 4, 5 and 7.3, through matio; HDF5 files without MATLAB's class
// attributes (version 7.3 as other tools write it) through HDF5 itself (hdf5_datasets.h).

#include "recording_types.h"

#include <string>

// Reads a numeric variable of the file `path` (format "mat"): RecordingChoice::variable names it
// ("" = the only numeric one). A vector is the signal; of a matrix, the channels lie where
// matrixLayout (matrix.h) puts them (a square one needs RecordingChoice::orientation) and
// RecordingChoice::channel chooses one by number from 1. No rate. Throws RecordingError when
// matio cannot open the file, for a variable that does not exist or is not a real numeric
// vector or matrix (the message lists the variables), for a variable claiming more elements than
// the file can hold (checked before anything is allocated for it), and for a channel that does
// not exist.
Recording readMat(const std::string& path, const RecordingChoice& choice);
