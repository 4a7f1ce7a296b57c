// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis.h"

#include "wavelet.h"

#include <algorithm>
#include <cmath>
#include <string>

Analysis analyseSignal(const std::vector<double>& signal, const ProgressCallback& progress) {
    Analysis a;
    a.scales = makeScales(static_cast<int>(signal.size()), kScaleCount);
    a.coefs = waveletTransform(signal, a.scales, progress);
    requireFiniteCoefficients(a.coefs);
    a.image = coefficientImage(a.coefs, a.coefMin, a.coefMax);
    return a;
}

ReconstructionWindow reconstructionWindow(const std::vector<double>& scales, double cMin,
                                          double cMax, double thresholdPercent, int minScalePercent,
                                          int maxScalePercent) {
    const auto [lo, hi] = std::minmax_element(scales.begin(), scales.end());
    const double sMin = *lo, sMax = *hi;
    ReconstructionWindow w;
    w.minScale = minScalePercent == 0 ? 0.0 : sMin + minScalePercent * (sMax - sMin) / 100.0;
    w.maxScale =
        maxScalePercent == 100 ? sMax + 1.0 : sMin + maxScalePercent * (sMax - sMin) / 100.0;
    // x * 100 / 100 can exceed x by one rounding; at 100 % that would drop every coefficient.
    const double largest = std::max(std::abs(cMax), std::abs(cMin));
    w.threshold = std::min(largest, largest * thresholdPercent / 100.0);
    return w;
}

std::string engineFailureReason(const cv::Exception& failure) {
    if (failure.code == cv::Error::StsNoMem)
        return kNoMemoryReason;
    return "An internal error stopped the computation.";
}

uint64_t transformBytes(uint64_t n, uint64_t rows) {
    // The transform's buffers: a few padded complex rows per worker, well under 64 doubles per
    // sample.
    return n * sizeof(double) * (rows + 64);
}

uint64_t analysisBytes(uint64_t n) {
    // Coefficients and image: 2 x 800 doubles per sample.
    return transformBytes(n, 2 * kScaleCount);
}

uint64_t longestAnalysableSignal(uint64_t availableBytes) {
    return availableBytes / analysisBytes(1);
}
