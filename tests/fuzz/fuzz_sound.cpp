// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the sound reader (through libsndfile): a file in memory read by its path,
// the same bytes read from memory as a pipe's are, and a piece through the library's seek. For
// every input the reader either refuses it with a RecordingError or reads samples at a positive
// rate, the same bit for bit in all three ways.

#include "fuzz_formats.h"
#include "sound.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    RecordingChoice choice = choiceFromByte(data[0] & 3);
    choice.format = "sound";
    const MemoryFile file(data + 1, size - 1);
    Recording r;
    if (!readOrRefuse(file.path, choice, r))
        return 0;
    if (!(r.rate > 0) || !std::isfinite(r.rate))
        disagree("a rate that is not positive and finite");
    Recording fromBytes;
    try {
        fromBytes =
            readSoundBytes(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), choice);
    } catch (const RecordingError&) {
        disagree("bytes read by their path are refused from memory");
    }
    if (!sameBits(fromBytes.samples, r.samples))
        disagree("the bytes read from memory differ from the file read by its path");
    const size_t first = data[0] >> 2;
    requirePieceAgrees(file.path, choice, r, first, 1 + r.samples.size() / 2);
    return 0;
}
