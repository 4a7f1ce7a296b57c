// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The frequency response of a full reconstruction (threshold 0, every scale of the 800-scale
// grid), measured as a user would: a signal made of sinusoids, analysed and rebuilt in memory.

#include <vector>

// The gain at each of `periods` (in samples, each > 2) for a signal of `n` samples: the amplitude
// that the sinusoid of that period has in the reconstruction of the sum of all of them (unit
// amplitudes, phases 0, 1, 2, ...), fitted by least squares over the middle half of the signal,
// away from the ends where kernels reach past the signal, together with the others and a
// constant. Needs memory for 800 rows of n doubles.
std::vector<double> fullReconstructionGains(int n, const std::vector<double>& periods);
