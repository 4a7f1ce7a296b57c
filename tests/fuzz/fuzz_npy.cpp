// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the reader of NumPy arrays. For every input the reader either refuses it
// with a RecordingError or reads its column without reading past the input (AddressSanitizer
// watches a copy of exactly the input's size); the float64 file the writer makes of it reads back
// to the same samples, bit for bit, and holds the same number of columns.

#include "fuzz_formats.h"
#include "npy.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const RecordingChoice choice = choiceFromByte(data[0] & 3);
    // A buffer of exactly the file's size, so that a read past its end is caught.
    const size_t n = size - 1;
    std::unique_ptr<char[]> bytes(new char[n ? n : 1]);
    std::memcpy(bytes.get(), data + 1, n);
    const std::string_view file(bytes.get(), n);
    Recording r;
    try {
        r = parseNpy(file, choice);
    } catch (const RecordingError& e) {
        if (e.message.empty())
            disagree("a refusal without a message");
        return 0;
    }
    if (r.samples.empty() || r.channel < 0 || r.channel >= r.channelCount)
        disagree("a reading without samples or with a channel out of range");
    std::string written;
    try {
        written = rewriteNpy(file, choice, r.samples);
    } catch (const RecordingError&) {
        return 0; // 64-bit integers beyond 2^53 in another column: refused, rightly
    }
    const Recording back = parseNpy(written, choice);
    if (!sameBits(back.samples, r.samples) || back.channelCount != r.channelCount)
        disagree("the float64 file written reads differently");
    return 0;
}
