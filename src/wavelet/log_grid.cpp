// SPDX-License-Identifier: GPL-3.0-or-later
#include "log_grid.h"

#include "mexican_hat.h"

#include <cmath>
#include <limits>

// Builds a geometric grid of scales and turns it into the weighted terms of a reconstruction.
// logStreamGrid bundles scales, ratio and gain, and streamGridTerms later reads that ratio to
// choose the weighting rule. logScaleBounds turns percentages into the half-open scale window that
// the term functions take.
double logGridRatio(int voices) {
    return std::exp2(1.0 / voices);
}

std::vector<double> logScales(double finest, double coarsest, int voices) {
    // Octaves covered, with a margin for a band whose ends are exact octaves apart but whose
    // logarithm rounds below the whole number.
    const double octaves = std::log2(coarsest / finest);
    // This is the last index, so one scale more is made: 1 to 8 at 4 voices spans 3 octaves,
    // giving last = 12 and 13 scales.
    const int last = static_cast<int>(std::floor(octaves * voices * (1.0 + 1e-12) + 1e-9));
    std::vector<double> scales;
    scales.reserve(static_cast<size_t>(last) + 1);
    for (int k = 0; k <= last; ++k)
        scales.push_back(finest * std::exp2(static_cast<double>(k) / voices));
    return scales;
}

double logGridGain() {
    return mexicanHatInverseGain(1.0);
}

std::vector<ReconstructionTerm> logGridTerms(const std::vector<double>& scales, double ratio,
                                             double minScale, double maxScale) {
    std::vector<ReconstructionTerm> terms;
    const double strip = std::log(ratio);
    for (size_t i = 0; i < scales.size(); ++i) {
        const double s = scales[i];
        // The term stores the row's index in the full grid, not its place among the kept terms.
        if (minScale <= s && s < maxScale)
            terms.push_back({s, mexicanHatInverseWeight(s) * (s * strip), static_cast<int>(i)});
    }
    return terms;
}

StreamGrid logStreamGrid(double finest, double coarsest, int voices) {
    StreamGrid g;
    g.scales = logScales(finest, coarsest, voices);
    g.ratio = logGridRatio(voices);
    g.gain = logGridGain();
    return g;
}

std::vector<ReconstructionTerm> streamGridTerms(const StreamGrid& grid, double minScale,
                                                double maxScale) {
    if (grid.ratio > 0.0)
        return logGridTerms(grid.scales, grid.ratio, minScale, maxScale);
    return reconstructionTerms(grid.scales, grid.step, minScale, maxScale);
}

ScaleBounds logScaleBounds(const std::vector<double>& scales, int minScalePercent,
                           int maxScalePercent) {
    // With 110 scales last is 109, so 50 % gives (5450 + 99) / 100 = 55, the first row past 54.5.
    const int64_t last = static_cast<int64_t>(scales.size()) - 1;
    // The first row at or past the place p * last / 100, in whole numbers.
    auto firstRowFrom = [&](int percent) { return (int64_t(percent) * last + 99) / 100; };
    ScaleBounds b;
    b.minScale = minScalePercent == 0 ? 0.0 : scales[firstRowFrom(minScalePercent)];
    // The window excludes its upper end, so scales[last] here would drop the coarsest row.
    b.maxScale = maxScalePercent == 100 ? std::numeric_limits<double>::infinity()
                                        : scales[firstRowFrom(maxScalePercent)];
    return b;
}
