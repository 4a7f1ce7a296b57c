// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// File names as tarvex-batch prints and compares them: text that cannot drive a terminal or
// break one-line-per-name output, output paths compared through symbolic links, and the output
// folder examined without a call that throws.

#include <filesystem>
#include <string>

// `text` with every byte that could break a line or drive a terminal written as \xNN (two
// upper-case hexadecimal digits), as the reader shows the bytes of a file it refuses: control
// bytes (below 0x20, and 0x7F), C1 controls (U+0080 to U+009F) and bytes that are not part of
// valid UTF-8. Other text, valid UTF-8 among it, stays as it is; text that holds no such byte
// comes back unchanged, so escaping twice changes nothing.
std::string printable(const std::string& text);

// The key under which two output paths name the same place: the canonical form of the folder
// (every symbolic link and "." or ".." resolved; the working folder for a bare name) joined with
// the last component. Parts of the folder that do not exist yet are kept as written. Sets `error`
// and returns an empty path when the folder cannot be examined. Does not throw.
std::filesystem::path canonicalTarget(const std::filesystem::path& target, std::error_code& error);

// Checks the folder that -o names before anything is written: it must exist, be a folder and be
// searchable, and its canonical path must be known (not so once the working folder is removed).
// Throws UsageError with the system's reason otherwise ("-o out/x: Permission denied").
void requireOutputFolder(const std::string& folder);

// The message for a result that could not be written: "tarvex-batch: INPUT: File couldn't be
// saved to TARGET. REASON." with the reason made a sentence (a capital first letter and a full
// stop). On one line; escape it with printable() before printing.
std::string saveFailureMessage(const std::string& input, const std::string& target,
                               const std::string& reason);
