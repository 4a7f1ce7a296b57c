// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The analysis of a signal of any length without its coefficient rows: every row is computed from
// the signal, used and let go. Memory is the signal, the result and a working set per worker
// thread that depends on the grid, not on the signal's length once the signal is much longer than
// the grid's longest kernel. The results are those of the in-memory analysis over the same grid:
// the coefficients are computed as waveletTransform computes them, the reconstruction sums the
// terms of reconstructionTerms with their weights and the grid's gain.
//
// Convolutions: while the signal is no longer than a few of the grid's longest kernels, each row
// is one convolution of the whole signal at the fast length of its scale, exactly as the transform
// does (the rows are bit for bit the transform's). Longer signals are cut into blocks: each block
// of rows is computed from its stretch of the signal (overlap-save) and convolved back into a
// stretch of the result one kernel longer (overlap-add), at one FFT length of about eight times
// the longest kernel, so that the time grows linearly with the length.
//
// All functions use every worker thread (setWorkerThreads), call `progress` on the calling thread
// (AnalysisCancelled when it asks to stop), never modify their inputs, and let cv::Exception and
// std::bad_alloc propagate.

#include "stream_grid.h" // StreamGrid, streamGrid()
#include "wavelet.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

// Smallest and largest coefficient of the grid's rows over the whole signal, as coefficientImage
// reports them for the in-memory rows; both NaN when a coefficient is not a number (the signal's
// values overflowed). `progress` counts the rows or blocks done.
struct CoefficientExtremes {
    double min = 0.0;
    double max = 0.0;
};
CoefficientExtremes streamedExtremes(const std::vector<double>& signal, const StreamGrid& grid,
                                     const ProgressCallback& progress = nullptr);

// Samples on each side of a stretch of a signal that the stretch's coefficients and
// reconstruction over `grid` depend on: a coefficient depends on the samples within half a kernel
// of it, and a reconstructed sample on the coefficients within half a kernel: the longest
// kernel's length covers both halves. A block computed with this many of its neighbours' samples
// on each side gives the whole signal's values over its own samples.
int streamedReach(const StreamGrid& grid);

// As streamedExtremes, over the coefficients of samples [from, to) only (0 <= from < to <= N),
// each computed from the whole of `signal`: the extremes of one block of a longer signal, given
// the block with enough of its neighbours on each side that its own coefficients are exact.
CoefficientExtremes streamedExtremesWithin(const std::vector<double>& signal,
                                           const StreamGrid& grid, int from, int to,
                                           const ProgressCallback& progress = nullptr);

// The reconstruction of `signal` (N >= 1 samples) over `grid`: the sum over
// streamGridTerms(grid, minScale, maxScale) (log_grid.h) of weight times the term's row,
// computed from the signal, with coefficients of |c| < threshold zeroed, convolved with its
// kernel; times grid.gain. A 1 x N CV_64F row. With grid.length = N it is reconstructSignal's
// result on the in-memory rows, up to the rounding of a differently grouped sum.
cv::Mat streamedReconstruction(const std::vector<double>& signal, const StreamGrid& grid,
                               double minScale, double maxScale, double threshold,
                               const ProgressCallback& progress = nullptr);

// The coefficient image at the resolution it is drawn: one row per grid scale and C = min(N,
// columns) columns, column c standing for samples [columnStart(c), columnStart(c + 1)). A column of
// one sample holds that sample's coefficient; a column of many holds the coefficient of largest
// magnitude among them (of two of equal magnitude, the positive one), so that no event falls
// between pixels. Values are normalised as coefficientImage normalises, with the extremes of all
// coefficients: (v - min) / (max - min), or v - min when min == max.
struct StreamedImage {
    cv::Mat image; // R x C, CV_64F
    double coefMin = 0.0, coefMax = 0.0;
    int64_t samples = 0; // N
};
StreamedImage streamedScalogram(const std::vector<double>& signal, const StreamGrid& grid,
                                int columns, const ProgressCallback& progress = nullptr);

// The first sample of column c when `samples` samples are shown in `columns` columns (columns <=
// samples): floor(c * samples / columns); c = columns gives `samples`.
int64_t columnStart(int64_t c, int64_t samples, int64_t columns);
// The column that holds sample j (0 <= j < samples).
int64_t columnOfSample(int64_t j, int64_t samples, int64_t columns);

// Bytes a streamed computation over n samples and `grid` holds beyond the signal and its result:
// the working set of the worker threads (setWorkerThreads) and the pieces of the result waiting to
// be added. An estimate from above.
uint64_t streamedWorkingBytes(uint64_t n, const StreamGrid& grid);
