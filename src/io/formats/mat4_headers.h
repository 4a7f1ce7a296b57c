// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The variable headers of a MAT version 4 file (a file without version 5's 128-byte header),
// walked from its own bytes before the MAT library reads them: the library takes a header's name
// length and dimensions as they come and allocates for them.

#include <string>

// Throws RecordingError when a variable header of the file `path`, read as version 4 (20 bytes:
// type, rows, columns, imaginary flag, name length; then the name and the data), claims more
// bytes for its name and data than the file holds from there ("this MAT file is truncated, or
// lies about a variable's size"), and when bytes after a variable hold no header in the first
// one's byte order, or a header's name is not one (a letter first, a NUL last, at most 4096
// bytes), or its imaginary flag is neither 0 nor 1 ("this MAT file is damaged"), and when it holds
// a sparse matrix, whose
// dimensions the library takes from its data. A first header whose type is none of version
// 4's ends the walk: the MAT library refuses such a file itself. Reads the headers only; changes
// nothing. Throws RecordingError naming the system's reason when the file cannot be read.
void checkMat4Headers(const std::string& path);
