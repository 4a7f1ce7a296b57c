// SPDX-License-Identifier: GPL-3.0-or-later
// The streamed analysis: rows computed from the signal, whole or block by block, and used at once.

#include "streaming.h"

#include "block_convolution.h"
#include "image_normalisation.h"
#include "log_grid.h"
#include "parallel.h"
#include "reconstruction_sum.h"
#include "row_computation.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>

using namespace engine;

int64_t columnStart(int64_t c, int64_t samples, int64_t columns) {
    return c * samples / columns;
}

int64_t columnOfSample(int64_t j, int64_t samples, int64_t columns) {
    // The last c with c * samples / columns <= j, i.e. c * samples < (j + 1) * columns.
    return ((j + 1) * columns - 1) / samples;
}

namespace {

using RowVisitor =
    std::function<void(int worker, int row, int first, const double* values, int count)>;

// Computes every row of `scales` over the whole signal and hands it to `visit` (from any worker,
// each row once, in pieces of consecutive samples). Progress counts rows (whole signal) or
// blocks.
void visitRows(const std::vector<double>& x, const std::vector<double>& scales, const Layout& l,
               const RowVisitor& visit, const ProgressCallback& progress) {
    const int n = l.n;
    const int count = static_cast<int>(scales.size());
    if (l.whole()) {
        // As waveletTransform computes its rows, without keeping them.
        computeRows(
            x, scales, nullptr,
            [&](int worker, int i, const double* values) { visit(worker, i, 0, values, n); },
            progress);
        return;
    }
    forEachBlock(x, l, scales, progress, [&](const Block& b) {
        for (int i = 0; i < count && !b.cancelled(); ++i) {
            b.computeRow(i);
            visit(b.worker, i, b.first, b.space.row.data(), b.rows);
        }
    });
}

// Extremes gathered per worker, then combined.
struct Extremes {
    explicit Extremes(int workers)
        : lo(workers, std::numeric_limits<double>::infinity()),
          hi(workers, -std::numeric_limits<double>::infinity()) {}
    void add(int worker, const double* v, int count) {
        double a = lo[worker], b = hi[worker];
        bool invalid = false;
        for (int j = 0; j < count; ++j) {
            a = std::min(a, v[j]);
            b = std::max(b, v[j]);
            invalid = invalid || std::isnan(v[j]);
        }
        if (invalid) // a coefficient that is not a number makes the extremes none either
            a = b = std::numeric_limits<double>::quiet_NaN();
        lo[worker] = a;
        hi[worker] = b;
    }
    CoefficientExtremes result() const {
        CoefficientExtremes e{lo[0], hi[0]};
        for (size_t w = 1; w < lo.size(); ++w) {
            e.min = std::isnan(lo[w]) || lo[w] < e.min ? lo[w] : e.min;
            e.max = std::isnan(hi[w]) || hi[w] > e.max ? hi[w] : e.max;
        }
        return e;
    }
    std::vector<double> lo, hi;
};

// The coefficient shown for a column: the larger magnitude, the positive one of equal
// magnitudes; a column not yet seen holds a NaN.
inline double strongest(double held, double v) {
    if (std::isnan(held))
        return v;
    const double a = std::abs(held), b = std::abs(v);
    return (b > a || (b == a && v > held)) ? v : held;
}

} // namespace

CoefficientExtremes streamedExtremes(const std::vector<double>& signal, const StreamGrid& grid,
                                     const ProgressCallback& progress) {
    return streamedExtremesWithin(signal, grid, 0, static_cast<int>(signal.size()), progress);
}

CoefficientExtremes streamedExtremesWithin(const std::vector<double>& signal,
                                           const StreamGrid& grid, int from, int to,
                                           const ProgressCallback& progress) {
    CV_Assert(!signal.empty() && !grid.scales.empty());
    CV_Assert(0 <= from && from < to && to <= static_cast<int>(signal.size()));
    const Layout l = layoutFor(static_cast<int>(signal.size()), grid);
    Extremes e(workerCount());
    visitRows(
        signal, grid.scales, l,
        [&](int worker, int, int first, const double* v, int count) {
            const int a = std::max(first, from), b = std::min(first + count, to);
            if (a < b)
                e.add(worker, v + (a - first), b - a);
        },
        progress);
    return e.result();
}

cv::Mat streamedReconstruction(const std::vector<double>& signal, const StreamGrid& grid,
                               double minScale, double maxScale, double threshold,
                               const ProgressCallback& progress) {
    CV_Assert(!signal.empty() && !grid.scales.empty());
    const int n = static_cast<int>(signal.size());
    const std::vector<ReconstructionTerm> terms = streamGridTerms(grid, minScale, maxScale);
    if (terms.empty())
        return cv::Mat::zeros(1, n, CV_64F);
    const Layout l = layoutFor(n, grid);
    cv::Mat result = l.whole()
                         ? sumReconstructionTerms(signal, nullptr, terms, n, threshold, progress)
                         : reconstructBlocks(signal, l, terms, threshold, progress);
    result *= grid.gain;
    return result;
}

StreamedImage streamedScalogram(const std::vector<double>& signal, const StreamGrid& grid,
                                int columns, const ProgressCallback& progress) {
    CV_Assert(!signal.empty() && !grid.scales.empty() && columns >= 1);
    const int n = static_cast<int>(signal.size());
    const int64_t c = std::min<int64_t>(n, columns);
    const int r = static_cast<int>(grid.scales.size());
    StreamedImage out;
    out.samples = n;
    out.image = cv::Mat(r, static_cast<int>(c), CV_64F,
                        cv::Scalar(std::numeric_limits<double>::quiet_NaN()));
    const int workers = workerCount();
    Extremes e(workers);
    std::vector<std::vector<double>> local(workers);
    std::mutex merge;
    visitRows(
        signal, grid.scales, layoutFor(n, grid),
        [&](int worker, int row, int first, const double* v, int count) {
            e.add(worker, v, count);
            const int64_t c0 = columnOfSample(first, n, c);
            const int64_t c1 = columnOfSample(int64_t(first) + count - 1, n, c);
            std::vector<double>& mine = local[worker];
            mine.assign(static_cast<size_t>(c1 - c0 + 1), std::numeric_limits<double>::quiet_NaN());
            int64_t col = c0, end = columnStart(c0 + 1, n, c);
            for (int j = 0; j < count; ++j) {
                while (first + j >= end)
                    end = columnStart(++col + 1, n, c);
                double& held = mine[col - c0];
                held = strongest(held, v[j]);
            }
            std::lock_guard<std::mutex> lock(merge);
            double* dst = out.image.ptr<double>(row) + c0;
            for (size_t k = 0; k < mine.size(); ++k)
                dst[k] = strongest(dst[k], mine[k]);
        },
        progress);
    const CoefficientExtremes x = e.result();
    out.coefMin = x.min;
    out.coefMax = x.max;
    const ImageNormalisation normalisation(x.min, x.max);
    for (int i = 0; i < r; ++i)
        normalisation.apply(out.image.ptr<double>(i), out.image.ptr<double>(i), c);
    return out;
}

uint64_t streamedWorkingBytes(uint64_t n, const StreamGrid& grid) {
    const int workers = workerCount();
    const int clamped = static_cast<int>(std::min<uint64_t>(n, std::numeric_limits<int>::max()));
    const Layout l = layoutFor(std::max(1, clamped), grid);
    // Per worker: the workspace (about 5.5 lengths of doubles), a spectrum of the signal (one
    // length), the FFT's tables (about three) and a piece of the result waiting to be added (one
    // length, or a whole row).
    const uint64_t length =
        l.whole()
            ? uint64_t(fastDftLength(static_cast<int>(std::min<uint64_t>(n + l.longest, 1u << 30))))
            : uint64_t(l.fft);
    const uint64_t piece = l.whole() ? n : length;
    // Blocks share the spectra of the kernels: one per grid scale and fine scale.
    const uint64_t kernels = l.whole() ? 0 : (grid.scales.size() + 64) * (length + 2);
    return sizeof(double) * (uint64_t(std::max(1, workers)) * (11 * length + 2 * piece) + kernels);
}

int streamedReach(const StreamGrid& grid) {
    return mexicanHatKernelLength(grid.scales.back());
}
