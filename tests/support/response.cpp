// SPDX-License-Identifier: GPL-3.0-or-later
#include "response.h"

#include "wavelet.h"

#include <cmath>
#include <limits>

namespace {

// The index of a period is also its phase in radians, so the sinusoids do not all start at zero
// together.
std::vector<double> sumOfSinusoids(int n, const std::vector<double>& periods) {
    std::vector<double> x(n, 0.0);
    for (int i = 0; i < n; ++i)
        for (size_t p = 0; p < periods.size(); ++p)
            x[i] += std::sin(2 * M_PI * i / periods[p] + static_cast<double>(p));
    return x;
}

// The amplitude of each period in the middle half of the reconstruction `y`.
std::vector<double> fittedAmplitudes(const cv::Mat& y, const std::vector<double>& periods) {
    const int n = y.cols;
    const int m = static_cast<int>(periods.size());
    // A sinusoid of unknown phase is a sine plus a cosine with unknown weights, which makes the
    // fit linear: two columns for each period and one for the constant. For n = 1000 the rows
    // cover samples 250 to 749.
    cv::Mat a(n / 2, 2 * m + 1, CV_64F), b(n / 2, 1, CV_64F);
    for (int r = 0; r < n / 2; ++r) {
        const int i = n / 4 + r;
        for (int p = 0; p < m; ++p) {
            a.at<double>(r, 2 * p) = std::sin(2 * M_PI * i / periods[p]);
            a.at<double>(r, 2 * p + 1) = std::cos(2 * M_PI * i / periods[p]);
        }
        a.at<double>(r, 2 * m) = 1.0;
        b.at<double>(r, 0) = y.at<double>(0, i);
    }
    cv::Mat coef;
    // There are normally far more rows than unknowns; SVD solves such a system in the
    // least-squares sense.
    cv::solve(a, b, coef, cv::DECOMP_SVD);
    std::vector<double> gains;
    // The length of the sine and cosine weights is the amplitude whatever the phase, so a phase
    // shift alone does not change the gain.
    for (int p = 0; p < m; ++p)
        gains.push_back(std::hypot(coef.at<double>(2 * p), coef.at<double>(2 * p + 1)));
    return gains;
}

} // namespace

std::vector<double> fullReconstructionGains(int n, const std::vector<double>& periods) {
    const std::vector<double> x = sumOfSinusoids(n, periods);
    // The upper bound passed below is one above the last scale, which keeps that scale inside a
    // range that excludes its end.
    const std::vector<double> scales = makeScales(n, 800);
    return fittedAmplitudes(
        reconstructSignal(x, waveletTransform(x, scales), scales, 0.0, scales.back() + 1.0, 0.0),
        periods);
}

std::vector<double> fullReconstructionGains(int n, const std::vector<double>& periods,
                                            const StreamGrid& grid) {
    const std::vector<double> x = sumOfSinusoids(n, periods);
    return fittedAmplitudes(
        streamedReconstruction(x, grid, 0.0, std::numeric_limits<double>::infinity(), 0.0),
        periods);
}
