// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a signal file from the file system or from any descriptor (a pipe, a terminal, a
// device), without mapping it: a file that another program truncates or rewrites while it is read
// gives a read failure, never a crash and never a mixed signal.

#include "signal_file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

struct SignalReadOptions {
    // Bytes asked of the system per read.
    size_t chunkBytes = size_t(1) << 20;
    // Called after every chunk with the bytes read so far; a seam for tests that change the file
    // while it is read.
    std::function<void(size_t bytesRead)> afterChunk;
    // The most numbers the caller takes: reading stops with TooLong as soon as the input is known
    // to hold more, instead of reading an endless or huge input to its end. A regular file that
    // has been read whole is parsed as usual, so that its exact count is known.
    size_t maxSamples = std::numeric_limits<size_t>::max();
    // Called after every chunk with the bytes read so far and the size of a regular file (0 when
    // the size is unknown: a pipe, a device); returning false stops reading with Cancelled. It may
    // process a user interface's events.
    std::function<bool(uint64_t bytesRead, uint64_t totalBytes)> progress;
    // readSignalFile only: refuse (CannotRead) anything but a regular file or a link to one, and
    // never wait for a pipe's writer or a device.
    bool regularFilesOnly = false;
    // readSignal only: bytes the caller has already taken from the descriptor (to recognise what
    // it holds), read as the start of the text; they must stay valid during the call.
    std::string_view start;
};

// Reads the signal text from `fd` (which stays open; reading starts where it stands, after
// options.start) and parses it as parseSignalText does. Reading stops at the first chunk holding a
// byte that cannot belong to the format (anything but digits, signs, point, e, E and the
// separators), so an endless device or a binary file is refused after one chunk instead of being
// read to its end. Status: ReadFailed when a read fails (failureReason in the system's words), or
// when a regular file changed while it was read: another size, modification or change time
// afterwards than before, or other bytes read than it held past where reading started (a file
// truncated, appended to or rewritten in place). TooLong and Cancelled as the options say.
// OutOfMemory when the text or the samples do not fit in memory. Otherwise as parseSignalText.
// Files whose size the system gives as 0 (those of /proc) are taken as read. Never throws (unless a
// callback does).
ParseResult readSignal(int fd, const SignalReadOptions& options = {});

// Opens the file named `path` (bytes as the system takes them) and reads it as above. A named pipe
// is read once a writer has it open, as any reader reads one, unless the options take regular
// files only; any other open never waits (a device that would). CannotRead when the file cannot
// be opened, is a folder, or is refused by regularFilesOnly.
ParseResult readSignalFile(const std::string& path, const SignalReadOptions& options = {});
