// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Independent reference computations for the engine tests: direct sums and exact arithmetic,
// written from the definitions without the DFT and without the engine's helpers.

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ref {

__extension__ typedef __int128 int128; // exact products of 53-bit mantissas

// Relative tolerance: |actual - expected| <= tol * magnitude, where magnitude is the largest
// magnitude involved in the computation (not the value itself, which may be near zero after
// cancellation).
inline bool nearRel(double actual, double expected, double magnitude, double tol) {
    return std::abs(actual - expected) <= tol * std::max(magnitude, 1e-300);
}

// floor(10 * s) computed exactly from the binary representation of s (s >= 1): s = M * 2^E
// with a 53-bit integer M, so 10 * s = 10 M * 2^E exactly and the floor is a shift.
inline int64_t exactFloorTenTimes(double s) {
    int exp = 0;
    const double frac = std::frexp(s, &exp); // s = frac * 2^exp, frac in [0.5, 1)
    const int64_t mant = static_cast<int64_t>(std::ldexp(frac, 53));
    const int shift = exp - 53; // s = mant * 2^shift
    const int128 tenM = static_cast<int128>(mant) * 10;
    if (shift >= 0)
        return static_cast<int64_t>(tenM << shift);
    return static_cast<int64_t>(tenM >> (-shift)); // positive, so the shift floors
}

// The double nearest to i * step + 1 with the product kept exact: step = M * 2^E (E < 0) so
// i * step + 1 = (i M + 2^-E) * 2^E, an integer that __int128 holds and converts to double with
// one correct rounding.
inline double exactScale(int i, double step) {
    if (step == 0.0 || i == 0)
        return 1.0;
    int exp = 0;
    const double frac = std::frexp(step, &exp);
    const int64_t mant = static_cast<int64_t>(std::ldexp(frac, 53));
    const int shift = exp - 53;
    if (shift >= 0)
        return static_cast<double>(i) * step + 1.0; // not reached for the grids tested
    const int128 num = static_cast<int128>(mant) * i + (static_cast<int128>(1) << (-shift));
    return std::ldexp(static_cast<double>(num), shift);
}

// The kernel written from the wavelet's definition, with its length from exactFloorTenTimes.
inline std::vector<double> kernel(double s) {
    const int64_t m = exactFloorTenTimes(s);
    std::vector<double> k(m + 1);
    for (int64_t l = 0; l <= m; ++l) {
        const double t = (static_cast<double>(l) - 5.0 * s) / s;
        k[l] = (1.0 - t * t) * std::exp(-t * t / 2.0);
    }
    return k;
}

// Centred linear convolution by direct sum: y[i] = sum_j x[j] * k[i + w - j], w = (K - 1) / 2.
// `magnitude` receives the largest sum of |x[j] * k[i + w - j]|, the scale of rounding errors.
inline std::vector<double> convolve(const std::vector<double>& x, const std::vector<double>& k,
                                    double* magnitude = nullptr) {
    const long n = static_cast<long>(x.size());
    const long len = static_cast<long>(k.size());
    const long w = (len - 1) / 2;
    std::vector<double> y(n, 0.0);
    double mag = 0.0;
    for (long i = 0; i < n; ++i) {
        double sum = 0.0, abssum = 0.0;
        const long jLo = std::max(0L, i + w - len + 1);
        const long jHi = std::min(n - 1, i + w);
        for (long j = jLo; j <= jHi; ++j) {
            sum += x[j] * k[i + w - j];
            abssum += std::abs(x[j] * k[i + w - j]);
        }
        y[i] = sum;
        mag = std::max(mag, abssum);
    }
    if (magnitude)
        *magnitude = mag;
    return y;
}

inline std::vector<double> toVector(const cv::Mat& row) {
    CV_Assert(row.rows == 1 && row.type() == CV_64F);
    return std::vector<double>(row.ptr<double>(0), row.ptr<double>(0) + row.cols);
}

inline cv::Mat toRow(std::vector<double>& x) {
    return cv::Mat(1, static_cast<int>(x.size()), CV_64F, x.data());
}

} // namespace ref
