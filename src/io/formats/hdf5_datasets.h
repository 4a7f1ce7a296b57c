// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Plain numeric datasets of an HDF5 file, as tools other than MATLAB write MAT v7.3 files (without
// MATLAB's class attributes, which the MAT library needs), read through HDF5 itself.

#include "recording_types.h"

#include <string>
#include <string_view>

// Whether the first bytes of a file hold HDF5's signature, at the start or after a MAT v7.3
// file's 512-byte header.
bool startsAsHdf5(std::string_view start);

// Throws RecordingError, with the reason, when the HDF5 file `path` (MAT v7.3 or plain) holds
// anything whose data lies in another file: a dataset with external storage, a virtual dataset,
// an external link or a link of a user-defined kind, anywhere in the file. Soft links are paths
// inside the file, so they lead out only through one of those, which is refused where it
// stands. Nothing of such an object is read and no other file is opened: links are examined
// before they are followed, and datasets through their creation properties only. Throws
// RecordingError too when HDF5 cannot open the file. Called before any other look into the file
// (listing the variables would follow the links); not from two threads at once.
void refuseDataOutsideHdf5File(const std::string& path);

// Reads a numeric dataset of the root group of the HDF5 file `path` (format "mat"):
// RecordingChoice::variable names it ("" = the only numeric one). A vector, of one dimension or
// a matrix of one row or column, is the signal; a matrix has its channels where matrixLayout
// puts them. With `matlabOrder` (a MAT v7.3 file, whose HDF5 dimensions are MATLAB's reversed)
// rows and columns, in the choice and in messages, are MATLAB's; else they are as stored (row
// after row, as NumPy's tools write). No rate. Throws
// RecordingError when HDF5 cannot open the file, for a dataset that does not exist or is not a
// real numeric vector or matrix (the message lists the datasets), for a dataset claiming more
// elements than the file can hold, and for a channel that does not exist. HDF5 is not called
// from two threads at once: the caller serialises (readMat does).
Recording readHdf5Dataset(const std::string& path, const RecordingChoice& choice, bool matlabOrder);
