// SPDX-License-Identifier: GPL-3.0-or-later
// The refusal of coefficients and reconstructions that overflowed, checked in one pass.

#include "analysis.h"
#include "parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Whether every value of the continuous `row` (at least one element) is finite, with its
// extremes. Four independent lanes of comparisons, and the exponent's bits in place of a
// floating-point test, let the vectoriser take the loop: the pass then runs at the speed of
// reading the row, about a tenth of the transform's time.
bool finiteRow(const cv::Mat& row, double& lo, double& hi) {
    const double* p = row.ptr<double>(0);
    const int n = row.cols;
    constexpr uint64_t kExponent = 0x7FF0000000000000ull; // all ones: infinite or not a number
    double l[4] = {p[0], p[0], p[0], p[0]}, h[4] = {p[0], p[0], p[0], p[0]};
    uint64_t bad[4] = {0, 0, 0, 0};
    const auto take = [&](int lane, double v) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        bad[lane] |= (bits & kExponent) == kExponent;
        l[lane] = v < l[lane] ? v : l[lane];
        h[lane] = h[lane] < v ? v : h[lane];
    };
    int j = 0;
    for (; j + 4 <= n; j += 4)
        for (int k = 0; k < 4; ++k)
            take(k, p[j + k]);
    for (; j < n; ++j)
        take(0, p[j]);
    lo = std::min(std::min(l[0], l[1]), std::min(l[2], l[3]));
    hi = std::max(std::max(h[0], h[1]), std::max(h[2], h[3]));
    return (bad[0] | bad[1] | bad[2] | bad[3]) == 0;
}

} // namespace

void requireFiniteCoefficients(const std::vector<cv::Mat>& rows) {
    const int r = static_cast<int>(rows.size());
    if (r == 0)
        return;
    std::vector<char> finite(r, 0);
    std::vector<double> lo(r, 0.0), hi(r, 0.0);
    engine::parallelFor(r, engine::workerCount(), [&](int i, int) {
        finite[i] = rows[i].empty() || finiteRow(rows[i], lo[i], hi[i]);
    });
    if (std::find(finite.begin(), finite.end(), 0) != finite.end())
        throw ValuesTooLarge(ValuesTooLarge::Stage::Analysis);
    const double smallest = *std::min_element(lo.begin(), lo.end());
    const double largest = *std::max_element(hi.begin(), hi.end());
    if (!std::isfinite(largest - smallest))
        throw ValuesTooLarge(ValuesTooLarge::Stage::Analysis);
}

void requireFiniteReconstruction(const cv::Mat& reconstruction) {
    if (!cv::checkRange(reconstruction, true))
        throw ValuesTooLarge(ValuesTooLarge::Stage::Reconstruction);
}
