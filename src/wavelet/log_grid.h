// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A logarithmic scale grid for the streamed analysis: `voices` scales per octave between two
// scales, and its reconstruction as a quadrature of the same inverse transform as the window's
// grid.
//
// The window's linear grid reconstructs with rows weighted s^(-5/2) and a gain of 16 step / 49
// (the wavelet's inverse weight and gain per unit strip, mexican_hat.h): each row stands for a
// strip of the grid's width, step. Its fine-scale rule is already a logarithmic grid, of ratio
// 9/8: a fine scale f is weighted f^(-5/2) (f ln(9/8) / step), the strip of a logarithmic grid,
// d s = s d(ln s), in units of the linear grid's step. With the gain, a row of a logarithmic grid
// of ratio r therefore contributes (16 / 49) f^(-3/2) ln r times its thresholded coefficients
// convolved with its kernel, whatever the linear step: that is the weight below, with a gain of
// 16 / 49. The full reconstruction (threshold 0, every row) is then as flat as the linear grid's
// for periods well inside the grid's band (gains within [0.95, 1.10], measured in the engine's
// tests for 4 to 48 voices).
//
// Streamed (streaming.h), a logarithmic grid of R scales up to S costs what the window's grids
// cost for their longest kernel K = floor(10 S) + 1 samples: once the signal is longer than about
// eight kernels, its convolutions run on blocks at one FFT length F of about 8 K, and the time
// grows linearly with the signal's length N. Memory beside the signal and the result is bounded
// by the grid, not by N: about 13 F doubles per worker thread and (R + 64) (F + 2) doubles of the
// kernels' spectra (streamedWorkingBytes). The grid of 0.5 to 100 Hz at 250 Hz (16 per octave,
// R = 110, S = 112.5, K = 1126, F = 9216) holds about 15 MB of it: denoising 21,600,000 samples
// on it peaks at 350 MB, of which the signal and its result are 346 MB (bench_streaming). Without
// a bound on S (a coarsest scale of a tenth of a long signal) the kernels reach over the whole
// signal and its rows are whole-signal convolutions, as on the window's grid.
//
// Pure functions; none throws beyond std::bad_alloc.

#include "stream_grid.h"
#include "wavelet.h"

#include <vector>

// The ratio of consecutive scales of a grid of `voices` per octave: 2^(1 / voices). voices >= 1.
double logGridRatio(int voices);

// The scales finest * 2^(k / voices) for k = 0, 1, ... up to the last that does not exceed
// `coarsest` (to within a relative 1e-12, so that a band of whole octaves ends on its last
// octave): at least one scale. Each is computed from k directly, not by repeated products.
// 1 <= finest <= coarsest, voices >= 1.
std::vector<double> logScales(double finest, double coarsest, int voices);

// The gain applied once to a reconstruction over a logarithmic grid: mexicanHatInverseGain(1),
// 16 / 49.
double logGridGain();

// The terms of a reconstruction over the logarithmic grid `scales` of ratio `ratio`, keeping the
// scales s with minScale <= s < maxScale (a scale that is not a number is left out), in grid
// order: every row weighted s^(-5/2) (s ln ratio), its strip of the logarithmic grid. No fine
// scales: the grid's finest scale is its own.
std::vector<ReconstructionTerm> logGridTerms(const std::vector<double>& scales, double ratio,
                                             double minScale, double maxScale);

// The streamed grid of logScales(finest, coarsest, voices): ratio logGridRatio(voices), gain
// logGridGain(), step 0 and length 0 (it is nobody's window grid).
StreamGrid logStreamGrid(double finest, double coarsest, int voices);

// The terms of a streamed grid's reconstruction: logGridTerms for a logarithmic grid (ratio > 0),
// else the window's reconstructionTerms with the grid's step.
std::vector<ReconstructionTerm> streamGridTerms(const StreamGrid& grid, double minScale,
                                                double maxScale);

// The scale window [minScale, maxScale) of the sliders' percentages over a logarithmic grid of
// R scales, as the window's rule applies them to its linear grid: a percentage is a place
// p (R - 1) / 100 along the grid's index range; minScale keeps the rows at or above it, maxScale
// those below it; 0 % of minScale is 0 and 100 % of maxScale lies above the last scale, so that
// both ends keep every row. Percentages 0..100; `scales` not empty.
struct ScaleBounds {
    double minScale = 0.0, maxScale = 0.0;
};
ScaleBounds logScaleBounds(const std::vector<double>& scales, int minScalePercent,
                           int maxScalePercent);
