// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's functions written as their definitions read: the test signal, the scale grid, the
// kernel, the DFT convolution through the matrix library, and the reconstruction's terms and gain
// (the wavelet's own part of them from mexican_hat.h).

#include "wavelet.h"

#include "kernel_samples.h"
#include "mexican_hat.h"

#include <cmath>
#include <cstdlib>

std::vector<double> makeTestSignal() {
    const int n = 1000;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = std::sin(i / 27.0);
    for (int j = 0; j < 200; ++j)
        x[400 + j] += std::sin(j / 3.0);
    for (int k = 0; k < n; ++k) {
        const int r = std::rand(); // never negative
        x[k] += (r % 10000 - 5000) / 20000.0;
    }
    return x;
}

std::vector<double> makeScales(int n, int count) {
    std::vector<double> scales;
    if (count <= 0)
        return scales;
    // n / (10 * count) divided once; (1 + n / 10 - 1) / count would round twice.
    const double step = static_cast<double>(n) / (10.0 * count);
    scales.reserve(count);
    for (int i = 0; i < count; ++i)
        scales.push_back(std::fma(static_cast<double>(i), step, 1.0));
    return scales;
}

double scaleGridStep(int n, int count) {
    return static_cast<double>(n) / (10.0 * count);
}

double reconstructionGain(int samples, int scaleCount) {
    return mexicanHatInverseGain(scaleGridStep(samples, scaleCount));
}

std::vector<ReconstructionTerm> reconstructionTerms(const std::vector<double>& scales, double step,
                                                    double minScale, double maxScale) {
    std::vector<ReconstructionTerm> terms;
    // A scale that is not a number fails both comparisons and is left out.
    auto inWindow = [&](double s) { return minScale <= s && s < maxScale; };
    const double cut = 8.0 * step;
    const bool fine = cut > 1.0;
    if (fine) {
        const double strip = std::log(1.125) / step;
        for (int k = 0;; ++k) {
            const double f = std::pow(1.125, k);
            if (!(f < cut))
                break;
            if (inWindow(f))
                terms.push_back({f, mexicanHatInverseWeight(f) * (f * strip), -1});
        }
    }
    for (size_t i = 0; i < scales.size(); ++i) {
        const double s = scales[i];
        if (inWindow(s) && !(fine && s < cut))
            terms.push_back({s, mexicanHatInverseWeight(s), static_cast<int>(i)});
    }
    return terms;
}

cv::Mat mexicanHatKernel(double s) {
    const int length = mexicanHatKernelLength(s);
    cv::Mat kernel = cv::Mat::zeros(1, length, CV_64F);
    double* k = kernel.ptr<double>(0);
    const double c = mexicanHatReach(s);
    for (int l = 0; l < length; ++l)
        k[l] = engine::kernelSample(l, c, s);
    return kernel;
}

cv::Mat convolveDft(const cv::Mat& signal, const cv::Mat& kernel) {
    CV_Assert(signal.rows == 1);
    CV_Assert(signal.cols > 0 && kernel.rows == 1 && kernel.cols > 0);
    const int n = signal.cols;
    const int k = kernel.cols;
    const int length = cv::getOptimalDFTSize(n + k - 1);

    cv::Mat a = cv::Mat::zeros(1, length, CV_64F);
    cv::Mat b = cv::Mat::zeros(1, length, CV_64F);
    signal.copyTo(a.colRange(0, n));
    kernel.copyTo(b.colRange(0, k));
    cv::dft(a, a, cv::DFT_COMPLEX_OUTPUT | cv::DFT_ROWS);
    cv::dft(b, b, cv::DFT_COMPLEX_OUTPUT | cv::DFT_ROWS);
    cv::Mat c;
    cv::mulSpectrums(a, b, c, 0, false);
    cv::Mat d;
    cv::idft(c, d, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_ROWS | cv::DFT_REAL_OUTPUT);

    const int w = (k - 1) / 2;
    return d.colRange(w, w + n);
}
