// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the MAT reader: versions 4 and 5 through the MAT library (with our check
// of a version 5 variable's bytes), version 7.3 and plain HDF5 through HDF5 (with our check that
// nothing leads out of the file), on a file in memory. For every input the reader either refuses
// it with a RecordingError or reads a channel of no more samples than the file can hold (zlib
// packs at most about 1032 bytes into one).

#include "fuzz_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    RecordingChoice choice = choiceFromByte(data[0] & 0xC3);
    choice.format = "mat";
    if (data[0] & 4)
        choice.variable = "x";
    const MemoryFile file(data + 1, size - 1);
    Recording r;
    if (!readOrRefuse(file.path, choice, r))
        return 0;
    if (double(r.samples.size()) > 1032.0 * double(size))
        disagree("more samples than the file can hold");
    return 0;
}
