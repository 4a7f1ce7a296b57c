// SPDX-License-Identifier: GPL-3.0-or-later
#include "coefficient_threshold.h"

#include <algorithm>

namespace engine {

int thresholdRow(double* c, int n, double threshold) {
    int kept = 0;
    for (int j = 0; j < n; ++j)
        c[j] = thresholded(c[j], threshold, kept);
    return kept;
}

// Pairs are split first, then an odd last sample, then the padding. With n = 5 and half = 4, c[4]
// goes to even[2] beside a zero in odd[2], and the fills clear index 3 of both.
int splitThresholded(const double* c, int n, double threshold, int half, double* even,
                     double* odd) {
    int kept = 0;
    const int pairs = n / 2;
    for (int i = 0; i < pairs; ++i) {
        even[i] = thresholded(c[2 * i], threshold, kept);
        odd[i] = thresholded(c[2 * i + 1], threshold, kept);
    }
    int i = pairs;
    if (n % 2 != 0) {
        even[i] = thresholded(c[n - 1], threshold, kept);
        odd[i] = 0.0;
        ++i;
    }
    // Both fills need i <= half, and they overwrite whatever a reused buffer still held.
    std::fill(even + i, even + half, 0.0);
    std::fill(odd + i, odd + half, 0.0);
    return kept;
}

} // namespace engine
