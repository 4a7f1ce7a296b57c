// SPDX-License-Identifier: GPL-3.0-or-later
#include "streamed_denoise.h"

#include "analysis.h"

#include <algorithm>
#include <cmath>

StreamGrid batchGrid(size_t samples, uint64_t gridLength) {
    const uint64_t l = gridLength == 0 ? samples : gridLength;
    return streamGrid(static_cast<int>(std::min<uint64_t>(l, kLongestStreamedSignal)), kScaleCount);
}

cv::Mat streamedDenoise(const std::vector<double>& samples, const SliderSettings& s,
                        const StreamGrid& grid, const PassProgress& progress) {
    // A threshold of 0 % is 0 whatever the extremes: no first pass.
    const bool twoPasses = s.threshold != 0;
    const int passes = twoPasses ? 2 : 1;
    const auto follow = [&](int pass) { return progress ? progress(pass, passes) : nullptr; };
    CoefficientExtremes e;
    if (twoPasses)
        e = streamedExtremes(samples, grid, follow(1));
    const ReconstructionWindow w =
        reconstructionWindow(grid.scales, e.min, e.max, s.threshold, s.minScale, s.maxScale);
    if (twoPasses && !std::isfinite(e.max - e.min))
        throw ValuesTooLarge(ValuesTooLarge::Stage::Analysis);
    cv::Mat reco =
        streamedReconstruction(samples, grid, w.minScale, w.maxScale, w.threshold, follow(passes));
    // Without the first pass, a reconstruction that overflowed may come from coefficients that
    // did: they are looked at only then, so that the failure names its stage.
    if (!twoPasses && !cv::checkRange(reco, true)) {
        e = streamedExtremes(samples, grid);
        if (!std::isfinite(e.max - e.min))
            throw ValuesTooLarge(ValuesTooLarge::Stage::Analysis);
    }
    requireFiniteReconstruction(reco);
    return reco;
}
