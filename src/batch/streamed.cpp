// SPDX-License-Identifier: GPL-3.0-or-later
#include "streamed.h"

#include "analysis.h"
#include "arguments.h"
#include "input.h"
#include "messages.h"

#include <algorithm>
#include <cmath>

namespace {

// The largest v in [lo, hi] with ok(v), given ok(lo) and that ok holds up to a point.
template <class Ok> uint64_t largestWith(uint64_t lo, uint64_t hi, const Ok& ok) {
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo + 1) / 2;
        if (ok(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

} // namespace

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

uint64_t streamedRunBytes(uint64_t n, const StreamGrid& grid, bool withResult) {
    // The result as doubles and as text (at most 13 bytes a line: "-1.23457e-05\n"), or the
    // image of a scalogram: a row per scale of at most 20,000 columns.
    const uint64_t perSample = sizeof(double) + (withResult ? sizeof(double) + 13 : 0);
    const uint64_t image = withResult ? 0 : uint64_t(grid.scales.size()) * 20000 * sizeof(double);
    return n * perSample + image + streamedWorkingBytes(n, grid);
}

uint64_t streamedRunBytes(uint64_t n, uint64_t gridLength, bool withResult) {
    return streamedRunBytes(n, batchGrid(std::max<uint64_t>(n, 1), gridLength), withResult);
}

uint64_t longestStreamableSignal(uint64_t availableBytes) {
    return largestWith(0, kLongestStreamedSignal,
                       [&](uint64_t n) { return streamedRunBytes(n, 1, true) <= availableBytes; });
}

std::string memoryRefusal(const std::string& path, uint64_t samples, uint64_t gridLength,
                          bool withResult, uint64_t availableBytes) {
    // The samples read are already held; what the system still has is there for the rest.
    const uint64_t budget = availableBytes + samples * sizeof(double);
    auto fits = [&](uint64_t n, uint64_t l) {
        return streamedRunBytes(n, l, withResult) <= budget;
    };
    if (samples <= kLongestStreamedSignal && fits(samples, gridLength))
        return {};
    std::string text = signalTooLongText(
        samples, largestWith(0, kLongestStreamedSignal, [&](uint64_t n) { return fits(n, gridLength); }));
    if (gridLength == 0 && samples <= kLongestStreamedSignal && fits(samples, 10)) {
        const uint64_t l = largestWith(10, samples, [&](uint64_t g) { return fits(samples, g); });
        text.insert(text.rfind("\nPlease"),
                    "\nWith --grid-length=" + std::to_string(l) + " or less, it fits.");
    }
    return fileMessage(path, text);
}

std::string memoryRefusal(const std::string& path, uint64_t samples, const StreamGrid& grid,
                          bool fixedLength, bool withResult, uint64_t availableBytes) {
    if (grid.ratio == 0.0)
        return memoryRefusal(path, samples, fixedLength ? uint64_t(grid.length) : 0, withResult,
                             availableBytes);
    const uint64_t budget = availableBytes + samples * sizeof(double);
    auto fits = [&](uint64_t n) { return streamedRunBytes(n, grid, withResult) <= budget; };
    if (samples <= kLongestStreamedSignal && fits(samples))
        return {};
    return fileMessage(path, signalTooLongText(samples, largestWith(0, kLongestStreamedSignal, fits)));
}
