// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory_budget.h"

#include "frame_denoise.h"
#include "image_choice.h"

#include "analysis.h"
#include "messages.h"
#include "streamed_denoise.h"

#include <algorithm>

namespace {

// Bytes of one line of the window's text: "-1.23457e-05\n", or 17 digits with --exact.
constexpr uint64_t kTextLine = 13, kExactTextLine = 25;
// Bytes a pixel of a scalogram costs while it is drawn: see commandBytes.
constexpr uint64_t kDrawingPixel = 16;
// The smallest side of an image, and the shortest grid the advice about the grid length names.
constexpr uint64_t kSmallestSide = kSmallestImageSide, kShortestAdvisedGrid = 10;

// A need with room to spare, for a length named as fitting: a run of it holds, when it is checked,
// a little beside its need (its page tables, 1/512 of what it holds, the allocator's and the
// kernel's own bookkeeping), measured at under 1/400 of the need in a control group of 300 MB.
uint64_t withSpare(uint64_t bytes) {
    return bytes + bytes / 128;
}

bool drawsImage(const MemoryPlan& p) {
    return p.command == MemoryPlan::Command::Scalogram;
}

// The grid of the plan's run over n samples.
StreamGrid gridOf(const MemoryPlan& p, uint64_t n) {
    return p.logGrid.ratio > 0.0 ? p.logGrid : batchGrid(std::max<uint64_t>(n, 1), p.gridLength);
}

// "WxH"
std::string sizeText(uint64_t width, uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// The plan at width x height with the longer side `longer` and the other side scaled with it.
MemoryPlan scaledTo(MemoryPlan p, uint64_t longer) {
    const uint64_t w = uint64_t(p.width), h = uint64_t(p.height), side = std::max(w, h);
    p.width = int(std::max(kSmallestSide, w * longer / side));
    p.height = int(std::max(kSmallestSide, h * longer / side));
    return p;
}

// The refusal of extract for a signal of `samples` samples when `longest` is the most that fit.
std::string extractTooLongText(uint64_t samples, uint64_t longest, const SettingWords& words) {
    return "File couldn't be extracted.\nThe signal has " + std::to_string(samples) +
           " samples, but the longest signal this machine has memory to write as text has " +
           std::to_string(longest) + " samples.\nA piece of it (" + words.from + ", " + words.to +
           ") may fit.";
}

// The plan that reading stops for: reading stops only where no choice of grid or size would make
// the signal fit; the refusal that names the choice comes once the signal is read.
MemoryPlan smallestOf(const MemoryPlan& plan) {
    MemoryPlan smallest = plan;
    if (plan.command != MemoryPlan::Command::Extract && plan.gridLength == 0)
        smallest.gridLength = 1;
    return drawsImage(plan) ? scaledTo(smallest, kSmallestSide) : smallest;
}

// The length named where reading stopped past `limit` samples (readingLimit's): the need of
// `limit` samples fitted in what was available, and the named length's, with room to spare, fits
// in that need. Reading itself stops without the spare, so that a file of the named length is
// not stopped for a view a little smaller than the one that named it.
uint64_t namedWithin(const MemoryPlan& plan, uint64_t limit) {
    const MemoryPlan smallest = smallestOf(plan);
    const uint64_t budget = commandBytes(smallest, limit);
    return largestThatFits(
        0, limit, [&](uint64_t n) { return withSpare(commandBytes(smallest, n)) <= budget; });
}

} // namespace

MemoryPlan MemoryPlan::denoise(uint64_t gridLength) {
    MemoryPlan p;
    p.gridLength = gridLength;
    return p;
}

MemoryPlan MemoryPlan::scalogram(uint64_t gridLength, int width, int height) {
    MemoryPlan p;
    p.command = Command::Scalogram;
    p.gridLength = gridLength;
    p.width = width;
    p.height = height;
    return p;
}

MemoryPlan MemoryPlan::extract(bool exact) {
    MemoryPlan p;
    p.command = Command::Extract;
    p.exact = exact;
    return p;
}

MemoryPlan withGrid(MemoryPlan plan, const StreamGrid& grid, bool fixedLength) {
    plan.gridLength = grid.ratio == 0.0 && fixedLength ? uint64_t(grid.length) : 0;
    plan.logGrid = grid.ratio > 0.0 ? grid : StreamGrid{};
    return plan;
}

MemoryPlan withFrame(MemoryPlan plan, const FrameGrid& frame) {
    plan.frame = frame;
    return plan;
}

uint64_t commandBytes(const MemoryPlan& plan, uint64_t n) {
    const uint64_t signal = n * sizeof(double);
    const uint64_t text = n * (plan.exact ? kExactTextLine : kTextLine);
    if (plan.command == MemoryPlan::Command::Extract)
        return signal + text;
    if (plan.frame)
        return signal + n * sizeof(double) + text + n * sizeof(double) +
               frameWorkingBytes(static_cast<int64_t>(std::max<uint64_t>(n, 1)), *plan.frame);
    const StreamGrid grid = gridOf(plan, n);
    const uint64_t working = streamedWorkingBytes(n, grid);
    if (!drawsImage(plan))
        return signal + n * (sizeof(double) + (plan.exact ? kExactTextLine : kTextLine)) + working;
    const uint64_t columns = std::min<uint64_t>(n, uint64_t(plan.width));
    const uint64_t pixels = uint64_t(plan.width) * uint64_t(plan.height);
    return signal + uint64_t(grid.scales.size()) * columns * sizeof(double) +
           pixels * kDrawingPixel + working;
}

uint64_t largestThatFits(uint64_t lo, uint64_t hi, const std::function<bool(uint64_t)>& fits) {
    // A need that falls somewhere as the length grows (a layout that changes with it) would let
    // a binary search land past a length that does not fit: each answer is checked at a ladder of
    // shorter lengths, and searched for again below the longest that fails there.
    while (true) {
        uint64_t a = lo, b = hi;
        while (a < b) {
            const uint64_t mid = a + (b - a + 1) / 2;
            if (fits(mid))
                a = mid;
            else
                b = mid - 1;
        }
        std::optional<uint64_t> failing;
        for (uint64_t step = 1; step < a - lo && !failing; step *= 2)
            if (!fits(a - step))
                failing = a - step;
        if (!failing)
            return a;
        hi = *failing - 1; // > lo: lo is not on the ladder
    }
}

uint64_t readingLimit(const MemoryPlan& plan, uint64_t availableBytes, bool pieceAsked) {
    if (pieceAsked)
        return std::min<uint64_t>(availableBytes / sizeof(double), kLongestStreamedSignal);
    const MemoryPlan smallest = smallestOf(plan);
    return largestThatFits(0, kLongestStreamedSignal,
                           [&](uint64_t n) { return commandBytes(smallest, n) <= availableBytes; });
}

std::string readingStoppedText(const MemoryPlan& plan, const SettingWords& words, uint64_t longest,
                               uint64_t samples) {
    longest = namedWithin(plan, longest);
    if (plan.command != MemoryPlan::Command::Extract)
        return samples > 0 ? signalTooLongText(samples, longest) : signalTooLongText(longest);
    if (samples > 0)
        return extractTooLongText(samples, longest, words);
    return "File couldn't be extracted.\nThe signal has more than " + std::to_string(longest) +
           " samples, the longest signal this machine has memory to write as text.\nA piece of it "
           "(" +
           words.from + ", " + words.to + ") may fit.";
}

std::string memoryRefusal(const MemoryPlan& plan, uint64_t samples, uint64_t availableBytes,
                          const SettingWords& words, bool samplesHeld) {
    // The samples read are already held; what the system still has is there for the rest.
    const uint64_t budget = availableBytes + (samplesHeld ? samples * sizeof(double) : 0);
    const auto fits = [budget](const MemoryPlan& p, uint64_t n) {
        return commandBytes(p, n) <= budget;
    };
    const bool streamable = samples <= kLongestStreamedSignal;
    if (streamable && fits(plan, samples))
        return {};
    if (drawsImage(plan) && streamable && fits(scaledTo(plan, kSmallestSide), samples)) {
        const uint64_t longer =
            largestThatFits(kSmallestSide, uint64_t(std::max(plan.width, plan.height)),
                            [&](uint64_t side) { return fits(scaledTo(plan, side), samples); });
        const MemoryPlan p = scaledTo(plan, longer);
        return "File couldn't be drawn.\nA scalogram of " + sizeText(plan.width, plan.height) +
               " pixels of this signal needs more memory than this machine has.\nWith " +
               words.size + "=" + sizeText(p.width, p.height) + " or smaller, it fits.";
    }
    // Samples not held yet are a caller's array still to be made: the length named counts it.
    const uint64_t callerBytes = samplesHeld ? 0 : sizeof(double);
    const uint64_t longest = largestThatFits(0, kLongestStreamedSignal, [&](uint64_t n) {
        return withSpare(commandBytes(plan, n) + callerBytes * n) <= budget;
    });
    if (plan.command == MemoryPlan::Command::Extract)
        return extractTooLongText(samples, longest, words);
    std::string advice;
    MemoryPlan shortGrid = plan;
    shortGrid.gridLength = kShortestAdvisedGrid;
    if (!plan.frame && plan.gridLength == 0 && plan.logGrid.ratio == 0.0 && streamable &&
        fits(shortGrid, samples)) {
        const uint64_t grid = largestThatFits(kShortestAdvisedGrid, samples, [&](uint64_t l) {
            MemoryPlan p = plan;
            p.gridLength = l;
            return fits(p, samples);
        });
        advice = "With " + words.gridLength + "=" + std::to_string(grid) + " or less, it fits.";
    }
    return signalTooLongText(samples, longest, advice);
}
