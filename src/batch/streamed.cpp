// SPDX-License-Identifier: GPL-3.0-or-later
#include "streamed.h"

#include "arguments.h"

TimeValue parseGridLength(const std::string& option, const std::string& value) {
    try {
        const TimeValue length = parseTimeValue(value);
        if (!length.isTime() && (length.amount < 1 || length.amount > kLongestStreamedSignal))
            throw TimeValueError{"takes a whole number of samples from 1 to " +
                                 std::to_string(kLongestStreamedSignal) + " or a time, not '" +
                                 value + "'"};
        return length;
    } catch (const TimeValueError& e) {
        throw UsageError{option + " " + e.message};
    }
}

uint64_t gridLengthSamples(const std::optional<TimeValue>& length, double rate) {
    if (!length)
        return 0;
    const uint64_t samples = timeValueSamples(*length, rate);
    if (samples < 1 || samples > kLongestStreamedSignal)
        throw TimeValueError{"'" + length->text + "' is " + std::to_string(samples) +
                             " samples at this rate; a grid needs 1 to " +
                             std::to_string(kLongestStreamedSignal)};
    return samples;
}

PassProgress passProgress(TerminalProgress& progress) {
    return [&progress](int pass, int passes) {
        if (passes == 1)
            return progress.step("reconstructing");
        return progress.step(pass == 1 ? "pass 1 of 2: largest coefficient"
                                       : "pass 2 of 2: reconstructing");
    };
}
