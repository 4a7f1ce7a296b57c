// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Mexican hat, the engine's one wavelet, described once: its shape, its spectrum, its
// support, the frequency a scale stands for and the constants of its inverse transform. The
// kernels (wavelet.h, kernel_samples.h), the FFT lengths and block layouts, the reconstruction
// rules of both grids (reconstructionTerms, reconstructionGain, log_grid.h), the cone of influence
// and the frequency labels (scale_frequency.h) ask here instead of restating it. Pure functions
// and constants; nothing throws. Offsets u and scales s are in samples, angular frequencies w in
// radians per sample, frequencies f in cycles per sample.
//
// Shape. psi(t) = (1 - t^2) exp(-t^2 / 2), with no normalising factor: psi(0) = 1. It is minus
// the second derivative of g(t) = exp(-t^2 / 2). At scale s the kernel is psi(u / s), and a row
// of the transform is W(s, b) = s^(-1/2) sum_u x(u) psi((u - b) / s): the kernel convolved with
// the signal (psi is even) and divided by sqrt(s).
//
// Spectrum. g has the Fourier transform sqrt(2 pi) exp(-w^2 / 2); differentiating twice multiplies
// it by (i w)^2 = -w^2, so psi has Psi(w) = sqrt(2 pi) w^2 exp(-w^2 / 2), real, even and >= 0.
// Stretching t = u / s turns it into s Psi(s w), and the row's 1 / sqrt(s) into
//     H_s(w) = sqrt(s) Psi(s w) = sqrt(2 pi s) (s w)^2 exp(-(s w)^2 / 2),
// the filter a row applies to the signal (mexicanHatSpectrum; the factor: mexicanHatRowFactor).
//
// Support. The kernel is cut at |t| = 5, 5 s samples on either side of its centre. There psi(5) =
// -24 exp(-12.5) is 9e-5 of its peak, and each tail beyond holds int_5^inf |psi| = 5 exp(-12.5)
// (psi = d/dt [t exp(-t^2 / 2)]), so the cut moves Psi by at most 10 exp(-12.5) = 3.7e-5, 2e-5 of
// its peak 2 sqrt(2 pi) / e. Sampled once per sample from its first sample, at t = -5, the kernel
// has floor(10 s) + 1 samples l = 0 .. floor(10 s), at t = (l - 5 s) / s.
//
// Peak frequency. d/dw [w^2 exp(-w^2 / 2)] = (2 w - w^3) exp(-w^2 / 2) vanishes for w > 0 only at
// w = sqrt(2), so H_s peaks at w = sqrt(2) / s, that is at
//     f = sqrt(2) / (2 pi s) = 0.2250790790... / s   cycles per sample
// (the row's 1 / sqrt(s) does not move it). The kernel as sampled peaks within 4e-4 of this at
// scale 1, where sampling folds its spectrum most, and closer at coarser scales.
//
// Inverse transform. Convolving a row with the kernel again multiplies the signal's spectrum by
// sqrt(s) Psi(s w) * s Psi(s w) = s^(3/2) Psi(s w)^2; weighted s^(-5/2) ds and integrated over
// s > 0 this gives int Psi(s w)^2 / s ds = int_0^inf Psi(a)^2 / a da = C, the admissibility
// constant, at every w != 0: C = 2 pi int_0^inf a^3 exp(-a^2) da = 2 pi / 2 = pi. So
//     x(u) = (1 / C) int_0^inf s^(-5/2) (W(s, .) * psi(. / s))(u) ds,
// which the reconstruction rules sum as a quadrature, a term per scale weighted s^(-5/2) times
// its strip of the scale axis (mexicanHatInverseWeight), and the sum multiplied by the gain per
// unit strip (mexicanHatInverseGain). The engine's gain is 16 / 49 = 1 / 3.0625, 2.6 % above
// 1 / C = 1 / pi: it is the window's gain of 2/49 on its start-up grid of step 1/8, kept so that
// the window's results stay what they were. With it a full reconstruction passes periods from 15
// samples to a quarter of the signal at 0.99 to 1.03 of their amplitude (measured in the engine's
// tests).
//
// Amplitude view. A tone A cos(w u + phi) passes a row as A H_s(w) cos(w b + phi): its
// coefficients swing between +-A H_s(w). Across the scales, at a fixed w, H_s(w) =
// sqrt(2 pi) sqrt(s) (s w)^2 exp(-(s w)^2 / 2) grows with the sqrt(s) in front, so the rows'
// largest swing lies at s w = sqrt(5 / 2) (d/ds of s^(5/2) exp(-s^2 w^2 / 2) vanishes there), not
// at the kernel's peak s w = sqrt(2): the frequency label sqrt(2) / (2 pi s) of that row is 11 %
// below the tone's. Dividing row s by the spectrum's largest value at that scale, 2 sqrt(2 pi s)
// / e, leaves A (s w)^2 exp(1 - (s w)^2 / 2) / 2, which is largest at s w = sqrt(2), exactly where
// the row is labelled, and equal to A there. So a row of the transform times
//     a(s) = e / (2 sqrt(2 pi s))
// reads a tone's amplitude on its ridge, at the row that stands for its frequency
// (mexicanHatAmplitudeFactor).

#include <cmath>

// psi(t) = (1 - t^2) exp(-t^2 / 2) at t (the kernel's value at t = u / s). The kernels' samples
// are these doubles (kernel_samples.h), so the order of the operations is part of the results.
inline double mexicanHat(double t) {
    return std::exp(-(t * t) / 2.0) * (1.0 - t * t);
}

// H_s(w) = sqrt(2 pi s) (s w)^2 exp(-(s w)^2 / 2): the Fourier transform of the kernel at scale
// s (> 0) divided by sqrt(s), as a row of the transform applies it, at w radians per sample (any
// real w; even in w). Its largest value, at w = sqrt(2) / s, is 2 sqrt(2 pi s) / e.
double mexicanHatSpectrum(double w, double s);

// The factor 1 / sqrt(s) that a row of the transform at scale s (> 0) carries beside the
// kernel's own samples, so that the row applies mexicanHatSpectrum(w, s).
inline double mexicanHatRowFactor(double s) {
    return 1.0 / std::sqrt(s);
}

// a(s) = e / (2 sqrt(2 pi s)): the factor that turns a row of the transform at scale s (> 0) into
// the amplitude view (see above), where a tone of amplitude A reads A on the row whose peak
// frequency is the tone's. The reciprocal of mexicanHatSpectrum's largest value at scale s.
inline double mexicanHatAmplitudeFactor(double s) {
    return M_E / (2.0 * std::sqrt(2.0 * M_PI * s));
}

// The half-width of the kernel's support in units of the scale: the kernel reaches 5 s samples
// on either side of its centre.
constexpr double kMexicanHatHalfWidth = 5.0;

// How far the kernel at scale s reaches on either side of its centre, in samples: 5 s. It is also
// where the sampled kernel's centre lies, counted from its first sample.
inline double mexicanHatReach(double s) {
    return kMexicanHatHalfWidth * s;
}

// Number of samples of the kernel at scale s: floor(10 * s) + 1, where 10 * s (twice the reach) is
// the exact product (not the product rounded to a double). s >= 1.
int mexicanHatKernelLength(double s);

// sqrt(2) / (2 pi): the peak frequency of the kernel at scale 1, in cycles per sample.
constexpr double kMexicanHatPeakFrequency = M_SQRT2 / (2 * M_PI);

// The frequency where the kernel's spectrum peaks at scale s (> 0), in cycles per sample:
// sqrt(2) / (2 pi s).
inline double mexicanHatPeakFrequency(double s) {
    return kMexicanHatPeakFrequency / s;
}

// The scale whose kernel's spectrum peaks at f (> 0) cycles per sample: sqrt(2) / (2 pi f).
inline double mexicanHatPeakScale(double f) {
    return kMexicanHatPeakFrequency / f;
}

// The admissibility constant C = int_0^inf Psi(w)^2 / w dw = pi.
constexpr double kMexicanHatAdmissibility = M_PI;

// The weight s^(-5/2) of the row at scale s (> 0) in the inverse transform, before its strip of
// the scale axis.
inline double mexicanHatInverseWeight(double s) {
    return 1.0 / (s * std::sqrt(s) * s);
}

// The gain applied once to a reconstruction whose terms stand for strips of width `strip` of the
// scale axis (weights in units of that strip): 16 strip / 49, the engine's stand-in for
// strip / C (see above). For strip = 1 it is exactly the double nearest to 16/49.
inline double mexicanHatInverseGain(double strip) {
    return 16.0 * strip / 49.0;
}
