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
// The rule, chosen by measurement (bench/denoise_quality.py: classic test signals, an ECG and
// speech at 0 to 20 dB) among hard, soft and garrote thresholds at fixed factors, with and without
// further stages over the same coefficients:
//   1. A pilot: the coefficients of |c| > 3.25 sigma ||psi_j|| kept, the others zeroed, and the
//      signal rebuilt.
//   2. The pilot analysed again, and every coefficient c of the noisy signal multiplied by
//      e / (e + sigma^2 ||psi_j||^2), e the mean of the pilot's squared coefficients over the 7
//      samples around it (an empirical Wiener gain; the local mean steadies the gain where
//      neighbouring coefficients of a redundant frame rise and fall together), and the signal
//      rebuilt.
//   3. Stage 2 again, with stage 2's result as the pilot.
// Measured, in dB of output SNR over the best of the bench's three reference denoisers per case,
// mean and worst over the 40 cases: one stage alone, hard at 3 sigma +1.7 and -1.2, at 3.5 +2.7
// and -1.8, garrote at 4 +2.0 and -3.1, soft at 1.5 -0.6 and -3.8; hard at 3.5 with one Wiener
// stage over 5 samples +2.9 and -0.4; with two over 7, +2.9 and -0.2 at 3.5, +2.8 and 0.0 at 3.25,
// the rule kept (its worst case is the best). The residual row is never changed: it carries the
// mean and the trend.

#include <cstdint>

// The pilot's factor, the span of the local energy in samples (odd), and the Wiener stages.
inline constexpr double kPilotFactor = 3.25;
inline constexpr int kEnergySpan = 7;
inline constexpr int kWienerPasses = 2;

// sigma estimated from x[0 .. n) (n >= 1), the signal mirrored at its ends. Memory: n doubles
// for the finest row, freed on return. Throws std::invalid_argument, the noise then to be given
// instead, for a signal shorter than the finest row's filter (33 samples: too few magnitudes for
// their median to tell noise from signal), and when the estimate is zero (below 1e-13 of the
// signal's largest magnitude, which is rounding): the signal has no detail at the finest scale (a
// constant, or a signal too smooth to show its noise).
double estimateNoise(const double* x, int64_t n);

// estimateNoise in pieces, for a signal held in blocks: the magnitudes of the finest row over
// x[from .. to) into out[0 .. to - from), x[0 .. n) mirrored at its ends (a block given with
// finestDetailReach() samples of its neighbours on each side, or its real end, has its own
// magnitudes exactly as the whole signal's); and sigma from the median of all the magnitudes and
// the largest sample magnitude, as estimateNoise finds it for a signal of n samples (the median of
// an even count being the mean of the two middle values). noiseFromMedian throws as estimateNoise
// does.
void finestDetail(const double* x, int64_t n, int64_t from, int64_t to, double* out);
int finestDetailReach();
double noiseFromMedian(double median, double largest, int64_t n);

// Throws the std::invalid_argument of estimateNoise for a signal of n samples too short for the
// estimate, before any sample is looked at; nothing otherwise.
void requireNoiseLength(int64_t n);

// `sigma` as given by a caller: returned unchanged when finite and >= 0; std::invalid_argument
// otherwise.
double checkedNoise(double sigma);

// The pilot: zeroes c[i] for |c[i]| <= threshold, i < count.
void keepAbove(double* c, int count, double threshold);

// The second stage on one row of `count` samples: c[i] *= e_i / (e_i + noiseVariance), with e_i
// the mean of pilot[m]^2 over the kEnergySpan samples m around i (those within the row). A
// coefficient whose e_i and noiseVariance are both 0 is zeroed. `pilot` is overwritten.
void wienerShrink(double* c, double* pilot, int count, double noiseVariance);
