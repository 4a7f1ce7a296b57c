// SPDX-License-Identifier: GPL-3.0-or-later
#include "noise_threshold.h"

#include "frame_blocks.h"
#include "frame_grid.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The finest row's filter reaches 12 samples before its taps fall below 1e-14 of its largest.
constexpr int kFinestReach = 16;

// Tap m of the finest row's filter: (1 / pi) times the integral over [0, pi] of Psi(w) cos(m w),
// by the trapezoid rule (exact to rounding for this smooth periodic spectrum).
double finestTap(int m) {
    const int points = 512;
    const double h = M_PI / points;
    double sum = 0.0;
    for (int k = 0; k <= points; ++k)
        sum += (k == 0 || k == points ? 0.5 : 1.0) * frameRowSpectrum(kFrameFinestScale, k * h) *
               std::cos(m * k * h);
    return sum * h / M_PI;
}

} // namespace

void finestDetail(const double* x, int64_t n, int64_t from, int64_t to, double* out) {
    double taps[kFinestReach + 1];
    for (int m = 0; m <= kFinestReach; ++m)
        taps[m] = finestTap(m);
    for (int64_t i = from; i < to; ++i) {
        double c = taps[0] * x[i];
        if (i >= kFinestReach && i + kFinestReach < n)
            for (int m = 1; m <= kFinestReach; ++m)
                c += taps[m] * (x[i - m] + x[i + m]);
        else
            for (int m = 1; m <= kFinestReach; ++m)
                c +=
                    taps[m] * (x[engine::mirrorIndex(i - m, n)] + x[engine::mirrorIndex(i + m, n)]);
        out[i - from] = std::abs(c);
    }
}

int finestDetailReach() {
    return kFinestReach;
}

void requireNoiseLength(int64_t n) {
    // Fewer magnitudes than one finest filter's span are too few for a median to tell noise from
    // signal.
    const int64_t fewest = 2 * int64_t(kFinestReach) + 1;
    if (n < fewest)
        throw std::invalid_argument("the noise cannot be estimated from " + std::to_string(n) +
                                    (n == 1 ? " sample" : " samples") + " (at least " +
                                    std::to_string(fewest) +
                                    "); give the noise's standard deviation");
}

double noiseFromMedian(double median, double largest, int64_t n) {
    requireNoiseLength(n);
    const double sigma = median / 0.6745 / frameRowNorm(kFrameFinestScale);
    if (!(sigma > 1e-13 * largest))
        throw std::invalid_argument(
            "the noise cannot be estimated: the signal has no detail at its finest scale (a "
            "constant signal?), so its noise level is zero; give the noise's standard deviation");
    return sigma;
}

double estimateNoise(const double* x, int64_t n) {
    std::vector<double> row(static_cast<size_t>(n));
    finestDetail(x, n, 0, n, row.data());
    double largest = 0.0;
    for (int64_t i = 0; i < n; ++i)
        largest = std::max(largest, std::abs(x[i]));
    const size_t mid = row.size() / 2;
    std::nth_element(row.begin(), row.begin() + mid, row.end());
    double median = row[mid];
    if (row.size() % 2 == 0)
        median = (median + *std::max_element(row.begin(), row.begin() + mid)) / 2.0;
    return noiseFromMedian(median, largest, n);
}

double checkedNoise(double sigma) {
    if (!std::isfinite(sigma) || sigma < 0.0)
        throw std::invalid_argument(
            "the noise's standard deviation must be a finite number of at least 0");
    return sigma;
}

void keepAbove(double* c, int count, double threshold) {
    for (int i = 0; i < count; ++i)
        if (!(std::abs(c[i]) > threshold))
            c[i] = 0.0;
}

void wienerShrink(double* c, double* pilot, int count, double noiseVariance) {
    constexpr int half = kEnergySpan / 2;
    for (int i = 0; i < count; ++i)
        pilot[i] *= pilot[i];
    // Each window summed afresh, not as a running sum: a running sum's rounding would depend on
    // where the row starts, and blocks would no longer equal the whole.
    for (int i = 0; i < count; ++i) {
        const int lo = std::max(0, i - half), hi = std::min(count - 1, i + half);
        double sum = 0.0;
        for (int m = lo; m <= hi; ++m)
            sum += pilot[m];
        const double e = sum / (hi - lo + 1);
        const double denominator = e + noiseVariance;
        c[i] = denominator > 0.0 ? c[i] * (e / denominator) : 0.0;
    }
}
