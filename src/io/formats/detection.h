// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which format a file is in: content first (the table's magic bytes, then the text rules), the
// extension second; a WFDB record by its header file.

#include "format_table.h"

#include <string>

// The format the first bytes of a file show, or null when they show none: the table's magic
// bytes, then text without NUL bytes (a byte-order mark skipped) as the window's signal text when
// its first line that is not blank holds only what that text may hold and no column is chosen
// (`columnChosen`), else as delimited text.
const RecordingFormat* contentFormat(std::string_view start, bool columnChosen);

// Whether a column, a time column or the decimal comma is chosen: the file is then delimited text
// even when it looks like the window's signal text.
bool columnChosen(const RecordingChoice& choice);

// The format of the regular file `path` under `choice` and the file to read: a WFDB record's
// header for a record named by its header, its name without extension, or one of its .dat
// files. Throws RecordingError when the file cannot be opened or matches no format, or the forced
// format is unknown or (for WFDB) has no header; the message names the file looked for.
struct Detected {
    const RecordingFormat* format;
    std::string path;
};
Detected detect(const std::string& path, const RecordingChoice& choice);
