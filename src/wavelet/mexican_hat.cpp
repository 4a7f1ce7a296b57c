// SPDX-License-Identifier: GPL-3.0-or-later
#include "mexican_hat.h"

double mexicanHatSpectrum(double w, double s) {
    const double a = s * w;
    return std::sqrt(2 * M_PI * s) * (a * a) * std::exp(-(a * a) / 2.0);
}

int mexicanHatKernelLength(double s) {
    // floor of the exact product 10 * s: p is the product rounded to a double and e the
    // rounding error, so the exact value is p + e. It can only fall below floor(p) when p is a
    // whole number that was rounded up.
    constexpr double span = 2 * kMexicanHatHalfWidth;
    const double p = span * s;
    const double e = std::fma(span, s, -p);
    double m = std::floor(p);
    if (m == p && e < 0.0)
        m -= 1.0;
    return static_cast<int>(m) + 1;
}
