// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Kernel samples, and the rotated kernel of a scale written straight into the FFT's split input
// (see RealFft).

#include "mexican_hat.h"

namespace engine {

// Sample l of the Mexican hat at scale s; c = mexicanHatReach(s) is the wavelet's centre in
// samples.
inline double kernelSample(int l, double c, double s) {
    return mexicanHat((l - c) / s);
}

// Kernel samples l = first, first + stride, ... of scale s into out[0 .. count - 1]: the values
// of mexicanHatKernel(s), to within about a hundred ulp where the vector exp is used.
void kernelSamples(int first, int count, int stride, double s, double* out);

// Writes the kernel of scale s, rotated left by w = (K - 1) / 2 in a row of `length` samples, in
// the FFT's split form: even[i] and odd[i] receive row samples 2 i and 2 i + 1, i < length / 2.
// Rotated, the circular convolution of a zero-padded signal with it has the centred convolution
// in its first N samples: kernel sample l goes to row sample (l - w) mod length. length >= K,
// even.
void splitRotatedKernel(double s, int length, double* even, double* odd);

} // namespace engine
