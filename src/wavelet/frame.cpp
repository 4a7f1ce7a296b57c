// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame.h"

#include "frame_blocks.h"
#include "parallel.h"
#include "real_fft.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

using namespace engine;

// Each block is transformed forward once on the calling thread; the workers then only read that
// spectrum, and each row costs one multiplication and one inverse transform.
void frameAnalysis(const double* x, int64_t n, const FrameGrid& grid, double* out,
                   int64_t blockLength, const ProgressCallback& progress) {
    const FrameBlocks blocks = planFrameBlocks(n, frameAnalysisReach(grid), blockLength);
    const RealFft fft(blocks.fft);
    const FrameSpectra spectra(grid, blocks.fft);
    // One set of buffers per worker, picked by the worker index, so rows running at the same time
    // never share scratch memory.
    std::vector<FrameWorker> workers(workerCount(), FrameWorker(fft));
    std::vector<double> piece(fft.length()), xRe(fft.bins()), xIm(fft.bins()),
        scratch(fft.scratchSize());
    for (int64_t b = 0; b < blocks.count(n); ++b) {
        const int64_t start = b * blocks.block;
        // The last block may be shorter: n = 10 with blocks of 4 gives starts 0, 4, 8 and counts
        // 4, 4, 2.
        const int64_t count = std::min(blocks.block, n - start);
        // The piece begins pad samples before the block, so the block's first output sits at index
        // pad. Circular wrap-around falls in the margins, which are not copied out.
        mirroredPiece(x, n, start - blocks.pad, fft.length(), piece.data());
        fft.forward(piece.data(), xRe.data(), xIm.data(), scratch.data());
        parallelFor(grid.rows(), workerCount(), [&](int j, int worker) {
            FrameWorker& w = workers[worker];
            spectra.analysis(j, w.spectrum.data());
            // The filters are even, so their spectra are real and scale the real and imaginary
            // parts separately.
            for (int k = 0; k < fft.bins(); ++k) {
                w.re[k] = xRe[k] * w.spectrum[k];
                w.im[k] = xIm[k] * w.spectrum[k];
            }
            fft.inverse(w.re.data(), w.im.data(), w.row.data(), w.scratch.data());
            std::copy(w.row.begin() + blocks.pad, w.row.begin() + blocks.pad + count,
                      out + j * n + start);
        });
        // Reported once all rows of the block are written, so a cancellation leaves whole blocks
        // behind.
        reportBlocks(progress, b + 1, blocks.count(n));
    }
}

void frameSynthesis(const double* coefs, int64_t n, const FrameGrid& grid, double* out,
                    int64_t blockLength, const ProgressCallback& progress) {
    const FrameBlocks blocks = planFrameBlocks(n, frameSynthesisReach(grid), blockLength);
    const RealFft fft(blocks.fft);
    const FrameSpectra spectra(grid, blocks.fft);
    std::vector<FrameWorker> workers(workerCount(), FrameWorker(fft));
    std::vector<double> piece(fft.length()), yRe(fft.bins()), yIm(fft.bins()),
        scratch(fft.scratchSize());
    for (int64_t b = 0; b < blocks.count(n); ++b) {
        const int64_t start = b * blocks.block;
        const int64_t count = std::min(blocks.block, n - start);
        // The rows are added as spectra, so a block needs a single inverse transform however many
        // rows the grid has.
        sumRows(
            grid.rows(), fft.bins(),
            [&](int j, int worker, double* sumRe, double* sumIm) {
                FrameWorker& w = workers[worker];
                mirroredPiece(coefs + j * n, n, start - blocks.pad, fft.length(), w.row.data());
                fft.forward(w.row.data(), w.re.data(), w.im.data(), w.scratch.data());
                spectra.synthesis(j, w.spectrum.data());
                for (int k = 0; k < fft.bins(); ++k) {
                    // Added, not assigned: the sums already hold the earlier rows of the same
                    // group.
                    sumRe[k] += w.re[k] * w.spectrum[k];
                    sumIm[k] += w.im[k] * w.spectrum[k];
                }
            },
            yRe.data(), yIm.data());
        fft.inverse(yRe.data(), yIm.data(), piece.data(), scratch.data());
        std::copy(piece.begin() + blocks.pad, piece.begin() + blocks.pad + count, out + start);
        reportBlocks(progress, b + 1, blocks.count(n));
    }
}
