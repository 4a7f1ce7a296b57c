// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the EDF and BDF reader (through EDFlib), on a file in memory. For every
// input the reader either refuses it with a RecordingError or reads finite samples at a positive
// finite rate, and a piece read through the library's seek equals the same samples read whole.

#include "fuzz_formats.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    RecordingChoice choice = choiceFromByte(data[0] & 3);
    choice.format = "edf";
    const MemoryFile file(data + 1, size - 1);
    Recording r;
    if (!readOrRefuse(file.path, choice, r))
        return 0;
    for (const double v : r.samples)
        if (!std::isfinite(v))
            disagree("a sample that is not finite");
    if (!(r.rate > 0) || !std::isfinite(r.rate))
        disagree("a rate that is not positive and finite");
    const size_t first = data[0] >> 2;
    requirePieceAgrees(file.path, choice, r, first, 1 + r.samples.size() / 2);
    return 0;
}
