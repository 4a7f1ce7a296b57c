// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_estimate.h"

#include "analysis.h"
#include "memory_budget.h"
#include "parallel.h"

#include <cmath>
#include <cstdio>

namespace {

// Seconds a worker thread takes per row, sample and log2(n) of the whole-signal grid's
// convolutions: tarvex-batch denoise --threshold=0 (one pass) on 2 threads of the development
// machine took 3.37 s for 200,000 samples, 29.7 s for 1,000,000 and 148 s for 4,000,000
// (4.4e-9 per thread at 4 M; the rate slows as the rows outgrow the caches, and the largest
// measured is taken for longer signals). A first pass only analyses: about half the work of the
// pass that reconstructs (both passes over 1 M and 4 M samples took 211 s in all, against 178 s
// for the reconstructing pass alone).
constexpr double kSecondsPerRowSample = 4.4e-9;
constexpr double kFirstPassShare = 0.5;

// Past these, a run is worth a word before it starts.
constexpr double kLongRunSeconds = 60;
constexpr uint64_t kHeavyRunBytes = uint64_t(1) << 30;

std::string durationText(double seconds) {
    char text[48];
    if (seconds < 90)
        std::snprintf(text, sizeof text, "%.0f seconds", seconds);
    else if (seconds < 90 * 60)
        std::snprintf(text, sizeof text, "%.0f minutes", seconds / 60);
    else
        std::snprintf(text, sizeof text, "%.1f hours", seconds / 3600);
    return text;
}

std::string bytesText(uint64_t bytes) {
    char text[32];
    if (bytes < (uint64_t(1) << 30))
        std::snprintf(text, sizeof text, "%.0f MB", double(bytes) / 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / 1e9);
    return text;
}

} // namespace

std::string longRunWarning(const GridChoice& g, const ThresholdChoice& t, const StreamGrid& grid,
                           uint64_t n, bool exact, const SettingWords& words) {
    if (t.automatic || t.reference || g.length || grid.ratio > 0.0)
        return {};
    MemoryPlan plan = withGrid(MemoryPlan::denoise(0), grid, false);
    plan.exact = exact;
    // A percentage of the signal's own largest coefficient takes a first pass for it.
    const bool twoPasses = t.percent != 0 && !t.value;
    const double samples = static_cast<double>(n);
    const uint64_t bytes = commandBytes(plan, n);
    const double seconds = kSecondsPerRowSample * kScaleCount * samples * std::log2(samples + 1) *
                           (twoPasses ? 1 + kFirstPassShare : 1.0) /
                           std::max(engine::workerCount(), 1);
    if (seconds <= kLongRunSeconds && bytes <= kHeavyRunBytes)
        return {};
    return "the window's grid for the whole signal (" + std::to_string(n) +
           " samples, kernels up to a tenth of it long) will take about " + durationText(seconds) +
           " and " + bytesText(bytes) + "; " + words.gridLength +
           "=L (the grid of a piece of L samples), " + words.reference + "=PIECE or " +
           words.logGrid + " with " + words.minFreq +
           " take time in proportion to the length and bounded memory";
}
