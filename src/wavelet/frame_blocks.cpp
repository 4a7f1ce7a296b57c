// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_blocks.h"

#include "parallel.h"
#include "wavelet.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Rows summed into one accumulator: a fixed grouping, so that the sum does not depend on which
// thread took which row.
constexpr int kRowsPerGroup = 8;
// The analysis spectra are kept for the whole call while they take at most this much.
constexpr double kTableBytes = 64.0 * 1024 * 1024;

} // namespace

// Folds an index into one period of 2 n, whose second half runs backwards. With n = 4, index -1
// becomes 7 and then 0, and index 5 becomes 2.
int64_t mirrorIndex(int64_t i, int64_t n) {
    const int64_t period = 2 * n;
    int64_t p = i % period;
    // The C++ remainder takes the sign of the dividend, so a negative index needs one more period.
    if (p < 0)
        p += period;
    return p < n ? p : period - 1 - p;
}

FrameBlocks planFrameBlocks(int64_t n, int pad, int64_t blockLength) {
    FrameBlocks b;
    b.pad = pad;
    // Eight pads keep the two margins to a quarter of the target length: a pad of 1000 gives 8000,
    // of which 6000 are output.
    const int64_t wanted = std::max<int64_t>(8 * static_cast<int64_t>(pad), 4096);
    // A signal that fits with both margins becomes a single block, unless a block length was
    // imposed.
    if (blockLength <= 0 && n + 2 * static_cast<int64_t>(pad) <= wanted) {
        b.fft = fastDftLength(static_cast<int>(n + 2 * static_cast<int64_t>(pad)));
        b.block = n;
        return b;
    }
    int64_t block = blockLength > 0 ? blockLength : wanted - 2 * static_cast<int64_t>(pad);
    block = std::min(block, n);
    // Rounding up can leave a block longer than n, so callers clamp each block's count to the
    // samples that remain.
    b.fft = fastDftLength(static_cast<int>(block + 2 * static_cast<int64_t>(pad)));
    // The fast length is at least what was asked: the blocks take what it leaves over, unless
    // their length was imposed.
    b.block = blockLength > 0 ? block : b.fft - 2 * static_cast<int64_t>(pad);
    return b;
}

// An empty callback never cancels.
void reportBlocks(const ProgressCallback& progress, int64_t done, int64_t total) {
    if (progress && !progress(static_cast<int>(done), static_cast<int>(total)))
        throw AnalysisCancelled();
}

void mirroredPiece(const double* src, int64_t n, int64_t start, int count, double* out) {
    // The common case, a stretch inside the signal, is a copy.
    if (start >= 0 && start + count <= n) {
        std::copy(src + start, src + start + count, out);
        return;
    }
    for (int i = 0; i < count; ++i)
        out[i] = src[mirrorIndex(start + i, n)];
}

// invS first gathers the weighted sum of squared row spectra and is inverted at the end. The last
// row is the residual, with weight 1.
FrameSpectra::FrameSpectra(const FrameGrid& grid, int fft) : grid(grid), binCount(fft / 2 + 1) {
    const int bins = binCount;
    invS.assign(bins, 0.0);
    const int rows = grid.rows();
    // The size is computed in double so that the product cannot overflow. A table left empty tells
    // analysis() to recompute each row on request.
    if (static_cast<double>(rows) * bins * sizeof(double) <= kTableBytes)
        table.resize(static_cast<size_t>(rows) * bins);
    std::vector<double> psi(bins);
    for (int j = 0; j < rows; ++j) {
        const double w = j + 1 < rows ? grid.weights[j] : 1.0;
        for (int k = 0; k < bins; ++k) {
            const double w_k = 2.0 * M_PI * k / fft;
            psi[k] = j + 1 < rows ? frameRowSpectrum(grid.scales[j], w_k)
                                  : frameResidualSpectrum(grid.coarsest(), w_k);
            // Squared because a row's spectrum is applied twice, once in the analysis and once in
            // the synthesis.
            invS[k] += w * psi[k] * psi[k];
        }
        if (!table.empty())
            std::copy(psi.begin(), psi.end(), table.begin() + static_cast<size_t>(j) * bins);
    }
    for (double& s : invS)
        s = 1.0 / s;
}

void FrameSpectra::analysis(int row, double* out) const {
    const int n = bins();
    if (!table.empty()) {
        std::copy(table.begin() + static_cast<size_t>(row) * n,
                  table.begin() + static_cast<size_t>(row + 1) * n, out);
        return;
    }
    // Recovers the transform length from the bin count, which holds for even lengths only: 8
    // samples give 5 bins, and 2 * (5 - 1) = 8.
    const int fft = 2 * (n - 1);
    for (int k = 0; k < n; ++k) {
        const double w = 2.0 * M_PI * k / fft;
        out[k] = row + 1 < grid.rows() ? frameRowSpectrum(grid.scales[row], w)
                                       : frameResidualSpectrum(grid.coarsest(), w);
    }
}

// Multiplies the analysis spectrum by weight and invS, so that analysis times synthesis, summed
// over the rows, is 1 at every bin.
void FrameSpectra::synthesis(int row, double* out) const {
    analysis(row, out);
    const double w = row + 1 < grid.rows() ? grid.weights[row] : 1.0;
    for (int k = 0; k < bins(); ++k)
        out[k] *= w * invS[k];
}

// Rounds the group count up: 20 rows make 3 groups, of rows 0-7, 8-15 and 16-19.
void sumRows(int rows, int bins, const std::function<void(int, int, double*, double*)>& fn,
             double* re, double* im) {
    const int groups = (rows + kRowsPerGroup - 1) / kRowsPerGroup;
    // Each group owns 2 * bins values, real parts then imaginary ones, zeroed because fn adds to
    // them. One task fills a whole group, so no locking is needed.
    std::vector<double> sums(static_cast<size_t>(groups) * 2 * bins, 0.0);
    parallelFor(groups, workerCount(), [&](int g, int worker) {
        double* gRe = sums.data() + static_cast<size_t>(g) * 2 * bins;
        double* gIm = gRe + bins;
        for (int j = g * kRowsPerGroup; j < std::min(rows, (g + 1) * kRowsPerGroup); ++j)
            fn(j, worker, gRe, gIm);
    });
    std::fill(re, re + bins, 0.0);
    std::fill(im, im + bins, 0.0);
    // Added on the calling thread in group order, since floating-point sums depend on the order of
    // their terms.
    for (int g = 0; g < groups; ++g) {
        const double* gRe = sums.data() + static_cast<size_t>(g) * 2 * bins;
        const double* gIm = gRe + bins;
        for (int k = 0; k < bins; ++k) {
            re[k] += gRe[k];
            im[k] += gIm[k];
        }
    }
}

} // namespace engine
