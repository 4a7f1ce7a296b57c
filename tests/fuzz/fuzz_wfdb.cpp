// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the reader of WFDB records. An input is a header text, a NUL byte, and
// the bytes of the signal file that every name in the header stands for (the first byte chooses
// the signal). For every input the reader either refuses it with a RecordingError or reads a
// finite sample sequence no longer than the signal file can hold, without reading past it.

#include "fuzz_formats.h"
#include "wfdb.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const RecordingChoice choice = choiceFromByte(data[0] & 3);
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t nul = input.find('\0');
    const std::string header = input.substr(0, nul);
    const std::string signalFile = nul == std::string::npos ? std::string() : input.substr(nul + 1);
    const WfdbSignalFiles files = [&](const std::string& name, size_t maxBytes) {
        if (name.empty())
            throw RecordingError("a signal file without a name");
        return signalFile.substr(0, maxBytes);
    };
    Recording r;
    try {
        r = parseWfdb(header, files, choice);
    } catch (const RecordingError& e) {
        if (e.message.empty())
            disagree("a refusal without a message");
        return 0;
    }
    if (r.samples.empty() || r.channel < 0 || r.channel >= r.channelCount)
        disagree("a reading without samples or with a channel out of range");
    // No format packs more than two samples into a byte and a half... nor one into less.
    if (double(r.samples.size()) > double(signalFile.size()) * 2.0 / 1.5 + 2)
        disagree("more samples than the signal file can hold");
    for (const double v : r.samples)
        if (!std::isfinite(v))
            disagree("a sample that is not finite");
    if (!(r.rate > 0) || !std::isfinite(r.rate))
        disagree("a rate that is not positive and finite");
    return 0;
}
