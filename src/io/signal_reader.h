// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a signal file from the file system or from any descriptor (a pipe, a terminal, a
// device), without mapping it: a file that another program truncates or rewrites while it is read
// gives either what was read or a read failure, never a crash.

#include "signal_file.h"

#include <cstddef>
#include <functional>
#include <string>

struct SignalReadOptions {
    // Bytes asked of the system per read.
    size_t chunkBytes = size_t(1) << 20;
    // Called after every chunk with the bytes read so far; a seam for tests that change the file
    // while it is read.
    std::function<void(size_t bytesRead)> afterChunk;
};

// Reads the signal text from `fd` (which stays open; reading starts where it stands) and parses
// it as parseSignalText does. Reading stops at the first chunk holding a byte that cannot belong
// to the format (anything but digits, signs, point, e, E and the separators), so an endless
// device or a binary file is refused after one chunk instead of being read to its end.
// Status: CannotRead when a read fails, or when a regular file shrank while it was read (what was
// read may then end in a cut number); a file that grows is read to the end it has. OutOfMemory
// when the text or the samples do not fit in memory. Otherwise as parseSignalText. Never throws.
ParseResult readSignal(int fd, const SignalReadOptions& options = {});

// Opens the file named `path` (bytes as the system takes them) and reads it as above; CannotRead
// when it cannot be opened.
ParseResult readSignalFile(const std::string& path, const SignalReadOptions& options = {});
