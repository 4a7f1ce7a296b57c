// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The data elements of a MAT version 5 file, walked from its own bytes: whether a variable's
// samples are all in the file, as its byte counts and (for a compressed variable) zlib say. The
// MAT library reads a cut or damaged variable without a word, the missing samples as zeros.

#include <string>

// Throws RecordingError when a top-level element of the MAT v5 file `path` runs past the end of
// the file ("this MAT file is truncated"), or a variable's header (its flags, dimensions and name)
// runs past the variable's own end, holds more than 65536 bytes, or a compressed one declares
// more than zlib can pack into its bytes ("this MAT file is damaged"): what the MAT library would
// allocate for before it reads a byte of data. Reads the first bytes of each variable (inflated
// for a compressed one); changes nothing.
void checkMat5Headers(const std::string& path);

// Throws RecordingError as checkMat5Headers does, and when the variable `name` of the MAT v5 file
// `path` (one the MAT library listed) is not wholly there: an element running past the end of the
// file ("this MAT file is truncated"), a compressed element that zlib does not inflate to its end
// with its check value right, or whose inflated size differs from the size it declares, or a real
// part holding fewer bytes than the variable's dimensions need ("this MAT file is damaged"). Reads
// the file (a compressed variable inflated once, its output counted, not kept); changes nothing.
// Variables other than `name` are checked only as far as the walk over them needs. Throws
// RecordingError naming the system's reason when the file cannot be read.
void checkMat5Variable(const std::string& path, const std::string& name);
