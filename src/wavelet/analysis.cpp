// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis.h"

#include "analysis_state.h"
#include "parallel.h"
#include "wavelet.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <unistd.h>

Analysis analyseSignal(const std::vector<double>& signal, const ProgressCallback& progress) {
    Analysis a;
    a.scales = makeScales(static_cast<int>(signal.size()), kScaleCount);
    a.coefs = waveletTransform(signal, a.scales, progress);
    requireFiniteCoefficients(a.coefs);
    a.image = coefficientImage(a.coefs, a.coefMin, a.coefMax);
    return a;
}

namespace {

// Whether every value of the continuous `row` (at least one element) is finite, with its
// extremes. v - v is 0 for a finite v and not a number otherwise, so one sum tells; the loop has
// no branch to slow the pass below the speed of reading the row.
bool finiteRow(const cv::Mat& row, double& lo, double& hi) {
    const double* p = row.ptr<double>(0);
    const int n = row.cols;
    double zero = 0.0;
    lo = hi = p[0];
    for (int j = 0; j < n; ++j) {
        const double v = p[j];
        zero += v - v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return zero == 0.0;
}

} // namespace

void requireFiniteCoefficients(const std::vector<cv::Mat>& rows) {
    const int r = static_cast<int>(rows.size());
    if (r == 0)
        return;
    std::vector<char> finite(r, 0);
    std::vector<double> lo(r, 0.0), hi(r, 0.0);
    engine::parallelFor(r, engine::workerCount(), [&](int i, int) {
        finite[i] = rows[i].empty() || finiteRow(rows[i], lo[i], hi[i]);
    });
    if (std::find(finite.begin(), finite.end(), 0) != finite.end())
        throw ValuesTooLarge(ValuesTooLarge::Stage::Analysis);
    const double smallest = *std::min_element(lo.begin(), lo.end());
    const double largest = *std::max_element(hi.begin(), hi.end());
    if (!std::isfinite(largest - smallest))
        throw ValuesTooLarge(ValuesTooLarge::Stage::Analysis);
}

void requireFiniteReconstruction(const cv::Mat& reconstruction) {
    if (!cv::checkRange(reconstruction, true))
        throw ValuesTooLarge(ValuesTooLarge::Stage::Reconstruction);
}

void installAnalysis(std::vector<double>&& signal, Analysis&& analysis) {
    sgnlData = std::move(signal);
    scaleData = std::move(analysis.scales);
    waveCoefs = std::move(analysis.coefs);
    coefMin = analysis.coefMin;
    coefMax = analysis.coefMax;
}

ReconstructionWindow reconstructionWindow(const std::vector<double>& scales, double cMin,
                                          double cMax, int thresholdPercent, int minScalePercent,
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

uint64_t analysisBytes(uint64_t n) {
    // Coefficients and image: 2 x 800 doubles per sample. The transform's buffers: a few padded
    // complex rows per worker, well under 64 doubles per sample.
    return n * sizeof(double) * (2 * kScaleCount + 64);
}

uint64_t longestAnalysableSignal(uint64_t availableBytes) {
    return availableBytes / analysisBytes(1);
}

uint64_t availableMemoryBytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit)
        if (key == "MemAvailable:")
            return kib * 1024;
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * pageSize : 0;
}
