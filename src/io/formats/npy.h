// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// NumPy .npy arrays: the magic "\x93NUMPY", versions 1 to 3, a header that is a Python dictionary
// literal with 'descr', 'fortran_order' and 'shape', then the elements. Read: float32/64,
// int8-64 and uint8-64 in either byte order (checked against this machine's); shape (n,), () and
// (1, n) are one signal; of an (n, k) matrix (C or Fortran order) one channel is chosen, the
// channels where matrixLayout (matrix.h) puts them: along the shorter dimension, a square matrix
// only with RecordingChoice::orientation.

#include "recording_types.h"

#include <string>
#include <string_view>
#include <vector>

// Reads the chosen column of the array in `bytes` (format "npy"). Throws RecordingError for
// another kind of element, more than two dimensions, a truncated file and a malformed header,
// RecordingTooLong for a column longer than choice.maxSamples allows, both before the samples
// are allocated. Bytes after the data are reported in Recording::warnings.
Recording parseNpy(std::string_view bytes, const RecordingChoice& choice);

// As parseNpy, only rows [first, first + count) of the chosen column, cut at the column's end
// (first past the end: no sample), with the column's length in `rows`. Only the bytes of those
// rows are read, so that a mapped file is read no further.
Recording parseNpyRows(std::string_view bytes, const RecordingChoice& choice, size_t first,
                       size_t count, size_t& rows);

// As parseNpy, from the regular file `path`, its header read and checked against the file's size
// first and the column's elements then converted a piece of the file at a time: what it holds at
// once is the samples and a buffer of 1 MiB, not the file. Throws RecordingError also when the
// file cannot be opened or read, or is cut while it is read.
Recording readNpyFile(const std::string& path, const RecordingChoice& choice);

// A version 1 (version 2 when the header needs it) .npy file of little-endian float64 elements
// with the input's shape and order, the chosen column replaced by `values` and the others
// converted. Throws RecordingError for what parseNpy refuses, a count mismatch, and an element
// of another column that a float64 cannot hold exactly (a 64-bit integer beyond 2^53).
std::string rewriteNpy(std::string_view bytes, const RecordingChoice& choice,
                       const std::vector<double>& values);
