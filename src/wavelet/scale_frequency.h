// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The frequency a scale of the transform stands for, in cycles per sample or in hertz: where the
// spectrum of its kernel peaks (mexicanHatPeakFrequency, mexican_hat.h, derives it), rate * f(s)
// hertz at `rate` samples per second. Pure; nothing throws.

#include <vector>

// The peak frequency of the kernel at `scale` (> 0): in cycles per sample, or in hertz when
// `rate` is the sampling rate in samples per second.
double scaleFrequency(double scale, double rate = 1.0);

// scaleFrequency of every scale, in the order given (descending for an ascending grid).
std::vector<double> scaleFrequencies(const std::vector<double>& scales, double rate = 1.0);

// The scale whose kernel's spectrum peaks at `frequency` (> 0), in cycles per sample, or in hertz
// when `rate` is the sampling rate: the inverse of scaleFrequency, to within a rounding.
double frequencyScale(double frequency, double rate = 1.0);
