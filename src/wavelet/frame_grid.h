// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The definition of a frame (frame.h): its grid of scales with their dual weights, the spectra of
// its rows and of its residual, its total response, its rows' norms and frequencies, and how far
// its filters reach. Nothing here computes over a signal.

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
