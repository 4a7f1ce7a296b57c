// SPDX-License-Identifier: GPL-3.0-or-later
#include "streamed_denoise.h"

#include "analysis.h"
#include "log_grid.h"

#include <algorithm>
#include <cmath>

// Turns slider percentages into a scale window and an absolute threshold, then reconstructs the
// signal in streamed passes. sliderWindow needs the coefficient extremes for a percentage
// threshold, so streamedDenoise measures them in a first pass unless the threshold is zero or
// given. referenceThreshold takes them from a separate piece, and its result can serve as that
// given threshold.
StreamGrid batchGrid(size_t samples, uint64_t gridLength) {
    const uint64_t l = gridLength == 0 ? samples : gridLength;
    return streamGrid(static_cast<int>(std::min<uint64_t>(l, kLongestStreamedSignal)), kScaleCount);
}

ReconstructionWindow sliderWindow(const StreamGrid& grid, double cMin, double cMax,
                                  const SliderSettings& s) {
    ReconstructionWindow w =
        reconstructionWindow(grid.scales, cMin, cMax, s.threshold, s.minScale, s.maxScale);
    // Only the scale bounds are replaced; the threshold computed above stands. A given band takes
    // precedence over the percentages on either kind of grid.
    if (s.band || grid.ratio > 0.0) {
        const ScaleBounds b =
            s.band ? *s.band : logScaleBounds(grid.scales, s.minScale, s.maxScale);
        w.minScale = b.minScale;
        w.maxScale = b.maxScale;
    }
    return w;
}

cv::Mat streamedDenoise(const std::vector<double>& samples, const SliderSettings& s,
                        const StreamGrid& grid, const PassProgress& progress,
                        std::optional<double> threshold, double* thresholdUsed) {
    // A threshold of 0 % is 0 whatever the extremes, and one given needs none: no first pass.
    const bool twoPasses = !threshold && s.threshold != 0;
    const int passes = twoPasses ? 2 : 1;
    const auto follow = [&](int pass) { return progress ? progress(pass, passes) : nullptr; };
    CoefficientExtremes e;
    if (twoPasses)
        e = streamedExtremes(samples, grid, follow(1));
    ReconstructionWindow w = sliderWindow(grid, e.min, e.max, s);
    if (threshold)
        w.threshold = *threshold;
    // The difference catches an infinite or NaN extreme in one test, and also finite extremes too
    // far apart: 1e308 - (-1e308) exceeds a double.
    if (twoPasses && !std::isfinite(e.max - e.min))
        throw ValuesTooLarge(ValuesTooLarge::Stage::Analysis);
    // follow(passes) names the final pass: 2 of 2 after an extremes pass, otherwise 1 of 1.
    cv::Mat reco =
        streamedReconstruction(samples, grid, w.minScale, w.maxScale, w.threshold, follow(passes));
    // Without the first pass, a reconstruction that overflowed may come from coefficients that
    // did: they are looked at only then, so that the failure names its stage.
    if (!twoPasses && !cv::checkRange(reco, true)) {
        // Runs without a progress callback, as the caller was told of one pass only.
        e = streamedExtremes(samples, grid);
        if (!std::isfinite(e.max - e.min))
            throw ValuesTooLarge(ValuesTooLarge::Stage::Analysis);
    }
    requireFiniteReconstruction(reco);
    if (thresholdUsed)
        *thresholdUsed = w.threshold;
    return reco;
}

double referenceThreshold(const std::vector<double>& piece, const StreamGrid& grid,
                          double percent) {
    const CoefficientExtremes e = streamedExtremes(piece, grid);
    if (!std::isfinite(e.max - e.min))
        throw ValuesTooLarge(ValuesTooLarge::Stage::Analysis);
    // The full 0 to 100 scale range only fills the arguments; just the threshold is returned.
    return reconstructionWindow(grid.scales, e.min, e.max, percent, 0, 100).threshold;
}
