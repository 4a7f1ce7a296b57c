// SPDX-License-Identifier: GPL-3.0-or-later
// The fast transform, coefficient image and reconstruction.

#include "wavelet.h"

#include "image_normalisation.h"
#include "memory.h"
#include "parallel.h"
#include "reconstruction_sum.h"
#include "row_computation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

using namespace engine;

// The transform computes every row as the step-by-step definition does (centred convolution
// with the scale's kernel, times 1 / sqrt(s)), but convolves each scale at the shortest fast
// length that is exact for it, transforms the signal once per length, convolves with real-to-real
// spectra, reuses per-thread buffers and spreads the scales over the processor's cores. Each row
// is computed by one thread alone, so results do not depend on the number of threads.
std::vector<cv::Mat> waveletTransform(const std::vector<double>& signal, std::vector<double> scales,
                                      const ProgressCallback& progress) {
    const int n = static_cast<int>(signal.size());
    CV_Assert(n > 0 || scales.empty());
    const int count = static_cast<int>(scales.size());
    std::vector<cv::Mat> rows(count);
    if (count == 0)
        return rows;

    const size_t rowBytes = static_cast<size_t>(n) * sizeof(double);
    std::unique_ptr<RowArena, void (*)(RowArena*)> arena(nullptr,
                                                         [](RowArena* a) { a->release(); });
    if (rowBytes * count >= kMappedFrom)
        arena.reset(new RowArena(count, rowBytes));
    computeRows(
        signal, scales,
        [&](int i) {
            rows[i] = arena ? arenaRow(*arena, i, n) : largeMatrix(1, n);
            return rows[i].ptr<double>(0);
        },
        nullptr, progress);
    return rows;
}

void waveletTransformInto(const std::vector<double>& signal, const std::vector<double>& scales,
                          double* out, const ProgressCallback& progress) {
    const size_t n = signal.size();
    CV_Assert(n > 0 || scales.empty());
    computeRows(
        signal, scales, [&](int i) { return out + static_cast<size_t>(i) * n; }, nullptr, progress);
}

// One pass over the rows finds the extremes, a second writes the normalised image directly, so
// the image is written once and never read back; rows are shared among the cores.
cv::Mat coefficientImage(const std::vector<cv::Mat>& rows, double& minOut, double& maxOut) {
    const int n = rows.front().cols;
    const int r = static_cast<int>(rows.size());
    const int workers = workerCount();
    const int chunks = std::min(r, workers * 4);

    std::vector<double> chunkMin(chunks), chunkMax(chunks);
    parallelFor(chunks, workers, [&](int c, int) {
        double lo = 0.0, hi = 0.0;
        cv::minMaxLoc(rows[c * r / chunks], &lo, &hi);
        for (int i = c * r / chunks + 1; i < (c + 1) * r / chunks; ++i) {
            double rowLo = 0.0, rowHi = 0.0;
            cv::minMaxLoc(rows[i], &rowLo, &rowHi);
            lo = std::min(lo, rowLo);
            hi = std::max(hi, rowHi);
        }
        chunkMin[c] = lo;
        chunkMax[c] = hi;
    });
    minOut = *std::min_element(chunkMin.begin(), chunkMin.end());
    maxOut = *std::max_element(chunkMax.begin(), chunkMax.end());

    const ImageNormalisation normalisation(minOut, maxOut);
    cv::Mat image = largeMatrix(r, n);
    parallelFor(chunks, workers, [&](int c, int) {
        for (int i = c * r / chunks; i < (c + 1) * r / chunks; ++i)
            normalisation.apply(rows[i].ptr<double>(0), image.ptr<double>(i), n);
    });
    return image;
}

cv::Mat reconstructSignal(const std::vector<double>& signal, const std::vector<cv::Mat>& rows,
                          std::vector<double> scales, double minScale, double maxScale,
                          double threshold, const ProgressCallback& progress) {
    const int n = rows.front().cols;
    const int rowCount = static_cast<int>(rows.size());
    const std::vector<ReconstructionTerm> terms =
        reconstructionTerms(scales, scaleGridStep(n, rowCount), minScale, maxScale);
    if (terms.empty())
        return cv::Mat::zeros(1, n, CV_64F);
    bool needsSignal = false;
    for (const ReconstructionTerm& t : terms)
        needsSignal = needsSignal || t.row < 0;
    CV_Assert(!needsSignal || signal.size() == static_cast<size_t>(n));
    cv::Mat result = sumReconstructionTerms(signal, &rows, terms, n, threshold, progress);
    result *= reconstructionGain(n, rowCount);
    return result;
}
