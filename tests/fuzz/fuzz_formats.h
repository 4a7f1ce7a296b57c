// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the fuzz targets of the recording readers share: the first byte of an input chooses
// the reader's options, the rest is the file; a disagreement aborts with its reason. Readers that
// take a path (their libraries open it) get the input as a file in memory.

#include "recording.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

[[noreturn]] inline void disagree(const char* what) {
    std::fprintf(stderr, "disagreement: %s\n", what);
    std::abort();
}

// Bits 0-1: the channel ("", "1", "2", or the name "b"); bit 2: the decimal comma; bit 3: the
// time column "1"; bit 4: the time column by the name "time"; bit 5: one line skipped at the
// start; bits 6-7: a matrix's channels found (0), its columns (1), its rows (2 and 3).
inline RecordingChoice choiceFromByte(uint8_t b) {
    static const char* const channels[] = {"", "1", "2", "b"};
    RecordingChoice c;
    c.channel = channels[b & 3];
    c.decimalComma = (b & 4) != 0;
    if (b & 8)
        c.timeColumn = "1";
    else if (b & 16)
        c.timeColumn = "time";
    c.skipRows = (b >> 5) & 1;
    const unsigned orientation = b >> 6;
    c.orientation = orientation == 0   ? RecordingChoice::Orientation::Detect
                    : orientation == 1 ? RecordingChoice::Orientation::Columns
                                       : RecordingChoice::Orientation::Rows;
    return c;
}

inline bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The bytes of an input as a regular file that lives in memory only (memfd), under a path the
// libraries open like any other; gone with this object.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : fd(memfd_create("fuzz-input", MFD_CLOEXEC)) {
        if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
            disagree("a file in memory could not be made");
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemoryFile() { ::close(fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    std::string path;

private:
    int fd;
};

// Reads the channel `choice` names from `path` as readRecording does; false for a refusal, which
// must have a message. A reading must have samples and a channel in range.
inline bool readOrRefuse(const std::string& path, const RecordingChoice& choice, Recording& r) {
    try {
        r = readRecording(path, choice);
    } catch (const RecordingError& e) {
        if (e.message.empty())
            disagree("a refusal without a message");
        return false;
    }
    if (r.samples.empty() || r.channel < 0 || r.channel >= r.channelCount)
        disagree("a reading without samples or with a channel out of range");
    return true;
}

// Reads samples [first, first + count) of what `whole` read, through readRecordingPiece, and
// requires them equal to the whole reading's, bit for bit.
inline void requirePieceAgrees(const std::string& path, const RecordingChoice& choice,
                               const Recording& whole, size_t first, size_t count) {
    RecordingPiece piece;
    try {
        piece = readRecordingPiece(path, choice, first, count);
    } catch (const RecordingError&) {
        disagree("a piece of a file read whole is refused");
    }
    if (piece.channelLength != whole.samples.size())
        disagree("a piece gives another length than the whole reading");
    const size_t end = std::min(whole.samples.size(), first + count);
    const std::vector<double> expected(whole.samples.begin() + long(std::min(first, end)),
                                       whole.samples.begin() + long(end));
    if (!sameBits(piece.recording.samples, expected))
        disagree("a piece differs from the same samples read whole");
}
