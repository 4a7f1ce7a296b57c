// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The frequency a scale of the transform stands for: where the spectrum of its kernel peaks.
//
// The kernel at scale s is psi(u / s) over the sample offset u from its centre, with
// psi(t) = (1 - t^2) exp(-t^2 / 2) (mexicanHatKernel in wavelet.h). psi is minus the second
// derivative of g(t) = exp(-t^2 / 2), whose Fourier transform is sqrt(2 pi) exp(-w^2 / 2), so
//     Psi(w) = sqrt(2 pi) w^2 exp(-w^2 / 2)      (w in radians per unit of t).
// d/dw [w^2 exp(-w^2 / 2)] = (2 w - w^3) exp(-w^2 / 2) vanishes for w > 0 only at w = sqrt(2).
// Stretching t = u / s moves the peak to sqrt(2) / s radians per sample, that is
//     f(s) = sqrt(2) / (2 pi s) = 0.2250790790... / s   cycles per sample,
// and rate * f(s) hertz at `rate` samples per second. The row's 1 / sqrt(s) factor does not move
// the peak. The kernel as sampled (once per sample, cut at 5 s on either side) peaks within 4e-4
// of this at scale 1, where sampling folds its spectrum most, and closer at coarser scales.

#include <vector>

// sqrt(2) / (2 pi): the peak frequency of the kernel at scale 1, in cycles per sample.
constexpr double kScaleFrequencyFactor = 0.22507907903927654;

// The peak frequency of the kernel at `scale` (> 0): in cycles per sample, or in hertz when
// `rate` is the sampling rate in samples per second. Pure; does not throw.
double scaleFrequency(double scale, double rate = 1.0);

// scaleFrequency of every scale, in the order given (descending for an ascending grid).
std::vector<double> scaleFrequencies(const std::vector<double>& scales, double rate = 1.0);
