// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The blocks a frame computation (frame.h) runs on: the layout of a signal's blocks, a block's
// mirrored stretch of input, the spectra of the frame's filters at a block's FFT length, and the
// sum of the rows' contributions in an order that does not depend on the threads.

#include "frame_grid.h"
#include "real_fft.h"
#include "wavelet.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace engine {

// The sample that index i (any integer) stands for in a signal of n >= 1 samples extended by its
// mirror image at both ends (half-sample symmetric, period 2 n): i for 0 <= i < n, -1 - i below,
// 2 n - 1 - i above, and so on.
int64_t mirrorIndex(int64_t i, int64_t n);

// A signal of n samples processed in blocks of `block` output samples, each computed from an FFT
// of `fft` samples that starts `pad` samples before the block: the circular convolutions wrap only
// into the margins, which are dropped. fft = block + 2 pad at most (the last block may be shorter).
struct FrameBlocks {
    int fft = 0;
    int64_t block = 0;
    int pad = 0;
    int64_t count(int64_t n) const { return (n + block - 1) / block; }
};

// The layout for n samples whose outputs need `pad` samples of input on each side: one block when
// the signal with its margins fits an FFT of about 8 pad samples, else blocks of that FFT length.
// blockLength > 0 caps the block's output length (tests).
FrameBlocks planFrameBlocks(int64_t n, int pad, int64_t blockLength);

// Tells `progress` (when given) that `done` of `total` blocks are done; throws AnalysisCancelled
// when it asks to stop.
void reportBlocks(const ProgressCallback& progress, int64_t done, int64_t total);

// out[i] = src[mirrorIndex(start + i, n)] for i < count.
void mirroredPiece(const double* src, int64_t n, int64_t start, int count, double* out);

// The spectra of a frame's filters at the bins of one FFT length (real: the filters are even),
// sampled from their definitions, which equals the spectra of the filters periodised over the
// length: circular convolutions of a block with them give the linear convolutions where nothing
// wraps.
class FrameSpectra {
public:
    FrameSpectra(const FrameGrid& grid, int fft);
    int bins() const { return binCount; }
    // Row j's analysis spectrum (Psi_j; Phi for the last row) at every bin, into out.
    void analysis(int row, double* out) const;
    // Row j's synthesis spectrum, q_j Psi_j / S (Phi / S for the residual), into out.
    void synthesis(int row, double* out) const;

private:
    const FrameGrid& grid;
    int binCount;
    std::vector<double> invS;  // 1 / S(w)
    std::vector<double> table; // every row's analysis spectrum, when it fits its budget
};

// Buffers of one worker for one FFT length.
struct FrameWorker {
    explicit FrameWorker(const RealFft& fft)
        : row(fft.length()), other(fft.length()), spectrum(fft.bins()), dual(fft.bins()),
          re(fft.bins()), im(fft.bins()), scratch(fft.scratchSize()) {}
    // Two rows of samples, a row's analysis and synthesis spectra, a spectrum, the FFT's scratch.
    std::vector<double> row, other, spectrum, dual, re, im, scratch;
};

// Runs fn(row, worker, sumRe, sumIm) for the rows 0 .. rows - 1 on the engine's worker threads;
// fn adds its row's contribution (a spectrum of `bins` bins) to the sums it is given. The rows
// are summed in fixed groups, and the groups in order into (re, im) (which receive the total,
// overwritten): the result does not depend on the threads.
void sumRows(int rows, int bins, const std::function<void(int, int, double*, double*)>& fn,
             double* re, double* im);

} // namespace engine
