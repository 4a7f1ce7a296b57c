// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// HDF5 files made by the HDF5 library for the tests: MAT v7.3 files as MATLAB lays them out
// (dimensions reversed, the class attribute, the 512-byte header) and hostile ones whose dataset
// `x` takes its data from another file.

#include "support/files.h"

#include <hdf5.h>

#include <cstring>
#include <string>
#include <vector>

namespace hdf5_fixtures {

// Writes MATLAB's 512-byte header over the user block of the HDF5 file at `path`.
inline void putMatlabHeader(const std::string& path) {
    std::string bytes = readBytes(path);
    const std::string text = "MATLAB 7.3 MAT-file, written by hand for a test";
    std::memcpy(&bytes[0], text.data(), text.size());
    bytes[124] = '\0'; // version 0x0200, then the byte-order mark
    bytes[125] = '\2';
    bytes[126] = 'I';
    bytes[127] = 'M';
    writeBytes(path, bytes);
}

// Gives the object `id` MATLAB's class attribute ("double"), by which the MAT library reads it.
inline void markAsMatlabDouble(hid_t id) {
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, 6);
    const hid_t scalar = H5Screate(H5S_SCALAR);
    const hid_t attribute = H5Acreate2(id, "MATLAB_class", type, scalar, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(attribute, type, "double");
    H5Aclose(attribute);
    H5Sclose(scalar);
    H5Tclose(type);
}

// A file with a user block for MATLAB's header when `matlab`.
inline hid_t createFile(const std::string& path, bool matlab) {
    const hid_t create = H5Pcreate(H5P_FILE_CREATE);
    if (matlab)
        H5Pset_userblock(create, 512);
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, create, H5P_DEFAULT);
    H5Pclose(create);
    return file;
}

// Writes the float64 dataset `name` of `dims` (HDF5's order) holding `values` into `where`,
// with MATLAB's class attribute when `matlab`.
inline void writeDoubles(hid_t where, const char* name, std::vector<hsize_t> dims,
                         const std::vector<double>& values, bool matlab) {
    const hid_t space = H5Screate_simple(int(dims.size()), dims.data(), nullptr);
    const hid_t set =
        H5Dcreate2(where, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    if (matlab)
        markAsMatlabDouble(set);
    H5Dclose(set);
    H5Sclose(space);
}

// A MATLAB `rows` x `columns` double matrix `name` holding `values` (MATLAB's column after
// column order) as MATLAB saves it with -v7.3: an HDF5 dataset of columns x rows, with MATLAB's
// class attribute when `classAttribute` (without it, as tools other than MATLAB write).
inline void writeMatlab73(const std::string& path, const char* name, hsize_t rows, hsize_t columns,
                          const std::vector<double>& values, bool classAttribute) {
    const hid_t file = createFile(path, true);
    writeDoubles(file, name, {columns, rows}, values, classAttribute);
    H5Fclose(file);
    putMatlabHeader(path);
}

// The ways a dataset `x` can take its data from elsewhere.
enum class Outside { ExternalStorage, Virtual, ExternalLink, SoftLinkThroughExternal };

// Writes at `path` a file whose dataset `x` (8 doubles) takes its data from `raw` (64 bytes of any
// file) or from the dataset "data" of the HDF5 file `other` (8 doubles, marked as MATLAB's), as
// `how` says; `matlab` adds MATLAB's header and class attributes, so that the MAT library would
// read it too.
inline void writeHostile(const std::string& path, Outside how, bool matlab, const std::string& raw,
                         const std::string& other) {
    {
        const hid_t file = createFile(other, false);
        writeDoubles(file, "data", {8}, std::vector<double>(8, 42), true);
        H5Fclose(file);
    }
    const hid_t file = createFile(path, matlab);
    const hsize_t eight = 8;
    const hid_t space = H5Screate_simple(1, &eight, nullptr);
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    switch (how) {
    case Outside::ExternalStorage:
        H5Pset_external(creation, raw.c_str(), 0, 64);
        break;
    case Outside::Virtual:
        H5Pset_virtual(creation, space, other.c_str(), "/data", space);
        break;
    case Outside::ExternalLink:
        H5Lcreate_external(other.c_str(), "/data", file, "x", H5P_DEFAULT, H5P_DEFAULT);
        break;
    case Outside::SoftLinkThroughExternal:
        H5Lcreate_external(other.c_str(), "/", file, "elsewhere", H5P_DEFAULT, H5P_DEFAULT);
        H5Lcreate_soft("/elsewhere/data", file, "x", H5P_DEFAULT, H5P_DEFAULT);
        break;
    }
    if (how == Outside::ExternalStorage || how == Outside::Virtual) {
        const hid_t set =
            H5Dcreate2(file, "x", H5T_IEEE_F64LE, space, H5P_DEFAULT, creation, H5P_DEFAULT);
        if (matlab)
            markAsMatlabDouble(set);
        H5Dclose(set);
    }
    H5Pclose(creation);
    H5Sclose(space);
    H5Fclose(file);
    if (matlab)
        putMatlabHeader(path);
}

} // namespace hdf5_fixtures
