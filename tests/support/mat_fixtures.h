// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// MATLAB files written by the MAT library itself, for the tests of the readers and of
// tarvex-batch: the bytes a MATLAB user's file has, not our reading of the format.

#include <matio.h>

#include <string>
#include <vector>

// Writes `values` (rows x columns doubles, MATLAB's column order) as the variable `name` of a new
// MAT file at `path` of `version` (MAT_FT_MAT4, MAT_FT_MAT5 or MAT_FT_MAT73), compressed as
// `compression` asks (version 5 only). False when the library refuses any step.
inline bool writeMatDoubles(const std::string& path, const char* name, size_t rows, size_t columns,
                            std::vector<double> values, mat_ft version = MAT_FT_MAT5,
                            matio_compression compression = MAT_COMPRESSION_NONE) {
    mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, version);
    if (mat == nullptr)
        return false;
    size_t dims[2] = {rows, columns};
    matvar_t* v = Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, values.data(), 0);
    const bool written = v != nullptr && Mat_VarWrite(mat, v, compression) == 0;
    Mat_VarFree(v);
    return Mat_Close(mat) == 0 && written;
}
