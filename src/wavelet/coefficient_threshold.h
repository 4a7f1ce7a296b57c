// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The reconstruction's threshold on coefficients, one rule for every path that sums terms: rows
// given or computed over the whole signal (in the FFT's split form), and rows of blocks (in place).

#include <cmath>

namespace engine {

// The rule: a coefficient of magnitude below the threshold is zeroed; one equal to it or above it
// is kept (and so is one that is not a number). Adds 1 to `kept` when c is kept.
inline double thresholded(double c, double threshold, int& kept) {
    const bool below = std::abs(c) < threshold;
    kept += below ? 0 : 1;
    return below ? 0.0 : c;
}

// c[0 .. n - 1] thresholded in place. Returns how many were kept.
int thresholdRow(double* c, int n, double threshold);

// The coefficients c[0 .. n - 1] thresholded (c is not modified), as a row of 2 half samples
// (zeros past n, n <= 2 half) in the FFT's split form: even[i] = c[2 i], odd[i] = c[2 i + 1].
// Returns how many were kept.
int splitThresholded(const double* c, int n, double threshold, int half, double* even, double* odd);

} // namespace engine
