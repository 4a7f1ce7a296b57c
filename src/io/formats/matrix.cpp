// SPDX-License-Identifier: GPL-3.0-or-later
#include "matrix.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Turns stored numbers of ten element types into doubles and decides which dimension of a matrix
// holds its channels. convertElements compares the data's byte order with this machine's and calls
// the convertAs instance that the element type selects from a table. matrixLayout works without
// the data: its index and stride are what a caller passes on as `first` and `stride`.
template <typename T>
void convertAs(const unsigned char* data, bool swap, size_t first, size_t stride, size_t count,
               double* out) {
    const unsigned char* p = data + first * sizeof(T);
    for (size_t i = 0; i < count; ++i, p += stride * sizeof(T)) {
        unsigned char b[sizeof(T)];
        // The bytes are copied out because `data` need not be aligned for T, and so that a swap
        // leaves the source unchanged.
        std::memcpy(b, p, sizeof(T));
        if (swap)
            for (size_t k = 0; k < sizeof(T) / 2; ++k)
                std::swap(b[k], b[sizeof(T) - 1 - k]);
        T v;
        std::memcpy(&v, b, sizeof(T));
        out[i] = static_cast<double>(v);
    }
}

// Each element type's conversion, in the order of ElementType.
using Converter = void (*)(const unsigned char*, bool, size_t, size_t, size_t, double*);
constexpr Converter kConverters[] = {
    convertAs<float>,    convertAs<double>,   convertAs<int8_t>,  convertAs<int16_t>,
    convertAs<int32_t>,  convertAs<int64_t>,  convertAs<uint8_t>, convertAs<uint16_t>,
    convertAs<uint32_t>, convertAs<uint64_t>,
};

} // namespace

bool hostIsBigEndian() {
    const uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

void convertElements(ElementType type, const void* data, bool bigEndian, size_t first,
                     size_t stride, size_t count, double* out) {
    const bool swap = bigEndian != hostIsBigEndian();
    kConverters[size_t(type)](static_cast<const unsigned char*>(data), swap, first, stride, count,
                              out);
}

MatrixLayout matrixLayout(size_t rows, size_t columns, bool columnMajor,
                          RecordingChoice::Orientation orientation, const std::string& what) {
    MatrixLayout l;
    l.rows = rows;
    l.columns = columns;
    l.columnMajor = columnMajor;
    if (rows == 1 || columns == 1) {
        // One channel, taken as a single column: its samples follow one another in either order.
        l.rows = l.length = rows * columns;
        l.columns = 1;
        return l;
    }
    using O = RecordingChoice::Orientation;
    if (orientation == O::Detect && rows == columns)
        throw RecordingError(what + " is a square matrix (" + std::to_string(rows) + "x" +
                                 std::to_string(columns) +
                                 "): its channels may be its rows or its columns; say which",
                             0, 0, RecordingMissing::Orientation);
    // Under Detect, 1000x2 gives 2 channels of 1000 samples taken from the columns, and 2x1000
    // gives the same from the rows.
    l.channelsAreColumns =
        orientation == O::Columns || (orientation == O::Detect && rows > columns);
    l.channels = l.channelsAreColumns ? columns : rows;
    l.length = l.channelsAreColumns ? rows : columns;
    return l;
}
