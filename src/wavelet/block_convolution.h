// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The streamed analysis's convolutions in blocks: how a signal is cut for a grid, the kernels'
// spectra shared by every block, a worker's buffers for one block, the pass over the blocks, and
// the reconstruction's sum computed block by block.

#include "parallel.h"
#include "real_fft.h"
#include "stream_grid.h"
#include "wavelet.h"

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace engine {

// How a signal of n samples is convolved over a grid: whole, or in blocks of `rows` rows at one
// FFT length. A kernel of K samples aligned at w = (K - 1) / 2 reaches K - 1 - w samples back and
// w ahead; pad is the longest reach (that of the longest kernel, K - 1 - w >= w). A block of rows
// [a, a + rows) reads the signal over [a - pad, a + rows + pad) and adds into the result over the
// same stretch, which must fit in one FFT length without wrapping: rows + 2 pad <= fft.
struct Layout {
    int n = 0;
    int longest = 0; // samples of the longest kernel
    int pad = 0;
    int fft = 0;
    int rows = 0;
    int blocks = 1;
    bool whole() const { return blocks == 1; }
};

// The layout of a signal of n samples (n >= 1) on `grid`: blocks of about eight longest kernels
// (or of grid.blockRows rows, where set), or the whole signal at once where one such block would
// hold it all.
Layout layoutFor(int n, const StreamGrid& grid);

// The spectra of the kernels of `scales` as a block convolves with them: each kernel rotated by
// pad + w (so that the row of block position p comes out at p) and divided by sqrt(s). Made once
// per call and shared by every block, so that a row costs two transforms, not four; they take
// scales x (fft / 2 + 1) x 2 doubles, bounded by the grid, not by the signal.
struct KernelSpectra {
    int bins = 0;
    std::vector<double> re, im; // scale i at [i * bins, (i + 1) * bins)
    const double* reOf(int i) const { return re.data() + size_t(i) * bins; }
    const double* imOf(int i) const { return im.data() + size_t(i) * bins; }
};

KernelSpectra kernelSpectra(const RealFft& fft, const Layout& l, const std::vector<double>& scales,
                            int workers);

// A worker's buffers for blocks: a real row, the spectrum of the block's stretch of signal, a
// product of spectra, a sum of them and the FFT's scratch.
struct BlockSpace {
    BlockSpace(const RealFft& fft) : row(fft.length()), scratch(fft.scratchSize()) {
        segment.resize(fft.bins());
        product.resize(fft.bins());
        sum.resize(fft.bins());
    }
    std::vector<double> row, scratch;
    Spectrum segment, product, sum;
};

class BlockSpaces {
public:
    BlockSpaces(int workers, const RealFft& fft) : fft(fft), spaces(workers) {}
    BlockSpace& of(int worker) {
        if (!spaces[worker])
            spaces[worker] = std::make_unique<BlockSpace>(fft);
        return *spaces[worker];
    }

private:
    const RealFft& fft;
    std::vector<std::unique_ptr<BlockSpace>> spaces;
};

// The spectrum of the signal's stretch [a - pad, a - pad + fft) into sp.segment, zeros outside
// the signal.
void segmentSpectrum(const RealFft& fft, const std::vector<double>& x, const Layout& l, int a,
                     BlockSpace& sp);

// The block's row of kernel i into sp.row[0 .. rows - 1] (the rest of sp.row is overwritten).
void blockRow(const RealFft& fft, const KernelSpectra& k, int i, BlockSpace& sp);

// One block of a pass (forEachBlock): the rows [first, first + rows) of the signal, the spectrum
// of whose stretch is in space.segment, with the pass's FFT and kernel spectra.
struct Block {
    const RealFft& fft;
    const KernelSpectra& kernels;
    BlockSpace& space; // the running worker's own
    const ProgressTicker& ticker;
    int worker; // the engine's worker running the block
    int index;  // 0 .. l.blocks - 1
    int first;  // index * l.rows
    int rows;   // min(l.rows, n - first)
    // Whether the pass was asked to stop: a task checks it between rows.
    bool cancelled() const { return ticker.cancelled(); }
    // The block's row of the pass's scale i into space.row[0 .. rows - 1].
    void computeRow(int i) const { blockRow(fft, kernels, i, space); }
};

// Runs `task` once for every block of `l` (not whole) on the engine's threads (setWorkerThreads),
// with one FFT and the kernel spectra of `scales` made for all. `progress` counts blocks on the
// calling thread; throws AnalysisCancelled when it asks to stop, and rethrows the first exception
// of a task. `x` (l.n samples) is not modified.
void forEachBlock(const std::vector<double>& x, const Layout& l, const std::vector<double>& scales,
                  const ProgressCallback& progress, const std::function<void(const Block&)>& task);

// What sumReconstructionTerms (reconstruction_sum.h) computes for the signal x, block by block
// over `l` (not whole): the sum over `terms` (not empty) of weight times the term's row, its
// coefficients thresholded (coefficient_threshold.h), convolved with its kernel; a 1 x l.n row,
// without the gain. Blocks are added in order, so the result does not depend on the number of
// threads. Progress and exceptions as forEachBlock.
cv::Mat reconstructBlocks(const std::vector<double>& x, const Layout& l,
                          const std::vector<ReconstructionTerm>& terms, double threshold,
                          const ProgressCallback& progress);

} // namespace engine
