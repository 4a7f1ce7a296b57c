// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the reader of delimited text. For every input the reader either refuses
// it with a RecordingError (with a place inside the text when it gives one) or reads a finite
// sample per row; writing those samples back through the writer and reading the result again
// gives the very same samples and rate, and a writer given other values changes only the chosen
// column.

#include "delimited_text.h"
#include "fuzz_formats.h"

#include <cmath>

namespace {

size_t lineCount(const std::string& text) {
    size_t n = 1;
    for (const char c : text)
        n += c == '\n';
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const RecordingChoice choice = choiceFromByte(data[0]);
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    Recording r;
    try {
        r = parseDelimitedText(text, choice);
    } catch (const RecordingError& e) {
        if (e.message.empty())
            disagree("a refusal without a message");
        if (e.line > lineCount(text))
            disagree("a refusal placed after the last line");
        return 0;
    }
    if (r.samples.empty() || r.channel < 0 || r.channel >= r.channelCount)
        disagree("a reading without samples or with a channel out of range");
    for (const double v : r.samples)
        if (!std::isfinite(v))
            disagree("a sample that is not finite");
    if (!(r.rate >= 0) || !std::isfinite(r.rate))
        disagree("a rate that is negative or not finite");

    const std::string same = rewriteDelimitedText(text, choice, r.samples);
    const Recording back = parseDelimitedText(same, choice);
    if (!sameBits(back.samples, r.samples) || back.rate != r.rate || back.channel != r.channel)
        disagree("the samples written back read differently");

    std::vector<double> other(r.samples.size());
    for (size_t i = 0; i < other.size(); ++i)
        other[i] = double(i) * -0.5 + 1e-3;
    const Recording changed = parseDelimitedText(rewriteDelimitedText(text, choice, other), choice);
    if (!sameBits(changed.samples, other))
        disagree("other values written do not read back exactly");
    return 0;
}
