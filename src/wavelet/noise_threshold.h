// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The noise of a recording and the rule that removes it from a frame's coefficients (frame.h).
//
// sigma, the standard deviation of white noise in the samples, is estimated from the frame's
// finest row (scale kFrameFinestScale, which peaks at the Nyquist frequency, where most
// recordings hold little signal): the median of its magnitudes over 0.6745 (the median of |z| for
// a standard normal z), divided by the row's norm. White noise of variance sigma^2 gives row j
// coefficients of standard deviation sigma ||psi_j|| (frameRowNorm), so every row is judged
// against its own noise.
//
// The rule, chosen by measurement (bench/denoise_quality.py) among hard, soft and garrote
// thresholds at fixed factors, with and without a second stage: two stages over the same
// coefficients.
//   1. A pilot: the coefficients of |c| > 3.5 sigma ||psi_j|| kept, the others zeroed, and the
//      signal rebuilt. (Hard beat soft and garrote by 1.5 to 3 dB at their best factors; 3.5 beat
//      3 and 4 on average.)
//   2. The pilot analysed again, and every coefficient c of the noisy signal multiplied by
//      e / (e + sigma^2 ||psi_j||^2), e the mean of the pilot's squared coefficients over the 5
//      samples around it (an empirical Wiener gain; the local mean steadies the gain where
//      neighbouring coefficients of a redundant frame rise and fall together). This stage added
//      0.2 to 1.2 dB to the pilot, and lifted the worst case of the test set above its references.
// The residual row is never changed: it carries the mean and the trend.

#include <cstdint>

// The pilot's factor and the span of the local energy, in samples (odd).
inline constexpr double kPilotFactor = 3.5;
inline constexpr int kEnergySpan = 5;

// sigma estimated from x[0 .. n) (n >= 1), the signal mirrored at its ends. Memory: n doubles
// for the finest row, freed on return. Throws std::invalid_argument when the estimate is zero
// (below 1e-13 of the signal's largest magnitude, which is rounding): the signal has no detail at
// the finest scale (a constant, or a signal too smooth or too short to show its noise), and the
// noise must be given instead.
double estimateNoise(const double* x, int64_t n);

// `sigma` as given by a caller: returned unchanged when finite and >= 0; std::invalid_argument
// otherwise.
double checkedNoise(double sigma);

// The pilot: zeroes c[i] for |c[i]| <= threshold, i < count.
void keepAbove(double* c, int count, double threshold);

// The second stage on one row of `count` samples: c[i] *= e_i / (e_i + noiseVariance), with e_i
// the mean of pilot[m]^2 over the kEnergySpan samples m around i (those within the row). A
// coefficient whose e_i and noiseVariance are both 0 is zeroed. `pilot` is overwritten.
void wienerShrink(double* c, double* pilot, int count, double noiseVariance);
