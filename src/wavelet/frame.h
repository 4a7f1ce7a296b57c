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
// length per worker thread (frameWorkingBytes, frame_denoise.h). All functions use the engine's
// worker threads (setWorkerThreads), never modify their inputs, and let std::bad_alloc propagate.
// `progress`, when given, is told of every block done, on the calling thread; when it returns false
// the computation stops with AnalysisCancelled, its output partly written.

#include "frame_grid.h"
#include "wavelet.h" // ProgressCallback, AnalysisCancelled

#include <cstddef>
#include <cstdint>
#include <vector>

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
