// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A frame of Mexican-hat rows with an exact inverse: the rows of a scale grid whose fine end
// reaches the Nyquist frequency, plus one low-pass residual row, and the dual that rebuilds the
// signal from them to rounding (about 1e-15 of its largest magnitude).
//
// Everything is a convolution with a real, even filter, described by its spectrum (w in radians
// per sample):
//   - wavelet row at scale s: Psi_s(w) = sqrt(2 pi s) (v s)^2 exp(-(v s)^2 / 2), v = 2 sin(w / 2).
//     sqrt(2 pi s) is the engine's normalisation (a kernel sampled at unit spacing, divided by
//     sqrt(s), as waveletTransform's rows). v is the frequency of the second difference: it equals
//     w to within 1 % where a row of scale 3 or more responds, and it makes the spectrum periodic
//     and smooth at the Nyquist frequency, so every filter decays like a Gaussian in time (a finite
//     reach for blocks) where the continuous formula cut at pi would decay only as a power of n.
//     The row is the negative second difference of the discrete Gaussian of variance s^2, scaled.
//   - residual row: Phi(w) = sqrt(pi) (1 + u^2 / 2) exp(-u^2 / 2), u = v S, S the grid's coarsest
//     scale: it carries the mean and the trend, what the rows above S would have carried.
//   - the dual: a row's coefficients C_j are rebuilt through q_j Psi_j / S(w), with the total
//     response S(w) = sum_j q_j Psi_j(w)^2 + Phi(w)^2 and q_j the row's quadrature weight (its
//     strip of ln s, divided by s: the weights of the inverse transform the engine's
//     reconstructions use). With these weights S stays within [1.3, 3.9] at every w (measured
//     for 4 to 48 voices and the window's linear grids), so the synthesis filters stay short;
//     with all weights 1 (the plain canonical dual) S grows as 1 / w over the grid's band and
//     the synthesis filters reach about twice as far (measured). Both are exact inverses; this
//     one is the canonical dual of the rows scaled by sqrt(q_j).
//
// The two real ends are extended by their mirror image (half-sample symmetric: x[-1-n] = x[n],
// x[N+n] = x[N-1-n], repeated for signals shorter than the filters), so an end makes no step.
// Because the filters are even, the coefficients of a mirrored signal are mirrored too: the N
// columns of each row hold everything, and the synthesis mirrors the rows it is given.
//
// Signals are processed in blocks (frame_blocks.h): each block of output takes its stretch of the
// input with a margin of the filters' reach on both sides, so results do not depend on the block
// layout beyond rounding. Memory beside the input and the output: a few FFT buffers of the block
// length per worker thread (frameWorkingBytes). All functions use the engine's worker threads
// (setWorkerThreads), never modify their inputs, and let std::bad_alloc propagate. `progress`,
// when given, is told of every block done, on the calling thread; when it returns false the
// computation stops with AnalysisCancelled, its output partly written.

#include "wavelet.h" // ProgressCallback, AnalysisCancelled

#include <cstddef>
#include <cstdint>
#include <vector>

// The finest scale of every frame: the scale whose row peaks at the Nyquist frequency (v s = sqrt 2
// with v = 2). Grids are completed down to it.
inline constexpr double kFrameFinestScale = 0.70710678118654752440;
// The default grid: 8 scales per octave from kFrameFinestScale up to 64 samples.
inline constexpr int kFrameVoices = 8;
inline constexpr double kFrameCoarsestScale = 64.0;
// The largest scale a frame takes: its filters reach 36 times as far, which the engine's int
// indices still hold.
inline constexpr double kFrameLargestScale = 1e6;

// The rows of a frame: the wavelet rows' scales, ascending, and their dual weights q_j; the
// residual row (weight 1) follows the last wavelet row.
struct FrameGrid {
    std::vector<double> scales;
    std::vector<double> weights;
    int rows() const { return static_cast<int>(scales.size()) + 1; } // with the residual
    double coarsest() const { return scales.back(); }
};

// The frame of the scales `grid` (strictly ascending, finite, > 0; empty for the default log
// grid up to kFrameCoarsestScale): the grid's scales, in order, with scales added wherever two
// neighbours (or kFrameFinestScale and the grid's first scale) lie further apart than a ratio of
// 2^(1 / voices), spaced evenly in ln s, so that the frame has no hole in frequency. The window's
// linear grid (makeScales) thereby gets the fine scales below 1 and those between its first rows.
// Throws std::invalid_argument for scales that are not finite, not positive, above
// kFrameLargestScale or not strictly ascending, and for voices outside 1..64.
FrameGrid frameGrid(const std::vector<double>& grid, int voices = kFrameVoices);

// The spectra above. w in radians per sample; any real w (periodic in 2 pi).
double frameRowSpectrum(double scale, double w);
double frameResidualSpectrum(double coarsest, double w);
// The frequency, in cycles per sample, where the row of `scale` (>= kFrameFinestScale) peaks: its
// spectrum is the wavelet's at v = 2 sin(w / 2), largest at v = sqrt(2) / scale, so at
// asin(1 / (sqrt(2) scale)) / pi; the Nyquist frequency, 0.5, at kFrameFinestScale, and the
// wavelet's own peak frequency for coarse scales.
double frameRowFrequency(double scale);
// S(w) of the grid.
double frameResponse(const FrameGrid& grid, double w);

// A row's response to white noise of unit variance: the root of its filter's energy, sum_n
// psi[n]^2 = (1 / 2 pi) integral over one period of Psi(w)^2. A scale > 0.
double frameRowNorm(double scale);

// How far the grid's analysis and synthesis filters reach, in samples: beyond it every tap is
// below 1e-14 of the filter's largest (measured for 4 to 48 voices, logarithmic and linear grids,
// coarsest scales of 1 to 100 samples: the reach grows in proportion to the coarsest scale).
int frameAnalysisReach(const FrameGrid& grid);
int frameSynthesisReach(const FrameGrid& grid);

// The analysis of x[0 .. n) (n >= 1): grid.rows() rows of n coefficients into out, row-major (row
// j at out + j n), the wavelet rows in scale order and the residual last. `blockLength` > 0 forces
// blocks of at most that many output samples (tests); 0 chooses.
void frameAnalysis(const double* x, int64_t n, const FrameGrid& grid, double* out,
                   int64_t blockLength = 0, const ProgressCallback& progress = nullptr);

// The dual's synthesis of grid.rows() rows of n coefficients (row-major, as frameAnalysis writes
// them) into out[0 .. n). For the rows frameAnalysis gave it returns the signal to about 1e-15 of
// its largest magnitude.
void frameSynthesis(const double* coefs, int64_t n, const FrameGrid& grid, double* out,
                    int64_t blockLength = 0, const ProgressCallback& progress = nullptr);

// Bytes a frame computation on n samples holds beyond its input and its output, an estimate from
// above: per worker thread a few buffers of the block's FFT length, and the blocks' shared
// spectra.
uint64_t frameWorkingBytes(int64_t n, const FrameGrid& grid);
