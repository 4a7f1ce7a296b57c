// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Numeric arrays as the matrix formats store them (NumPy, MAT, HDF5): the element types, their
// conversion to double in either byte order, and the one rule that says where a matrix's channels
// lie.

#include "recording_types.h"

#include <cstddef>
#include <string>

enum class ElementType {
    Float32,
    Float64,
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64
};

// Whether this machine stores numbers most significant byte first.
bool hostIsBigEndian();

// Converts `count` elements of `data` (which is not changed), starting at element `first` and
// `stride` elements apart, stored most significant byte first when `bigEndian`, to doubles in
// `out`. 64-bit integers beyond 2^53 are rounded to the nearest double. The caller has checked
// that the elements lie inside `data`.
void convertElements(ElementType type, const void* data, bool bigEndian, size_t first,
                     size_t stride, size_t count, double* out);

// Where one channel of a matrix lies among its elements.
struct MatrixLayout {
    size_t channels = 1, length = 0; // channels, and samples in each
    bool channelsAreColumns = true;  // else its rows
    bool columnMajor = false;        // the storage order, as given
    size_t rows = 0, columns = 0;    // as given
    // The element index of sample `i` of channel `c`.
    size_t index(size_t c, size_t i) const {
        const size_t r = channelsAreColumns ? i : c, col = channelsAreColumns ? c : i;
        return columnMajor ? r + col * rows : r * columns + col;
    }
    // Elements between two samples of a channel.
    size_t stride() const { return length > 1 ? index(0, 1) - index(0, 0) : 1; }
};

// The layout of a `rows` x `columns` matrix (both at least 1) stored row after row, or column
// after column when `columnMajor`. A vector (one row or one column) is one channel. Otherwise
// `orientation` says where the channels lie; Detect puts them along the shorter dimension and
// refuses a square matrix (RecordingError, missing Orientation, the message starting with
// `what`, e.g. "this NumPy array").
MatrixLayout matrixLayout(size_t rows, size_t columns, bool columnMajor,
                          RecordingChoice::Orientation orientation, const std::string& what);
