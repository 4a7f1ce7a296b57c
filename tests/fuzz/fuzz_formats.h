// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the fuzz targets of the recording readers share: the first byte of an input chooses
// the reader's options, the rest is the file; a disagreement aborts with its reason.

#include "recording.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
