#include "wavelet.h"

#include "analysis_state.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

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

int mexicanHatKernelLength(double s) {
    // floor of the exact product 10 * s: p is the product rounded to a double and e the
    // rounding error, so the exact value is p + e. It can only fall below floor(p) when p is a
    // whole number that was rounded up.
    const double p = 10.0 * s;
    const double e = std::fma(10.0, s, -p);
    double m = std::floor(p);
    if (m == p && e < 0.0)
        m -= 1.0;
    return static_cast<int>(m) + 1;
}

cv::Mat mexicanHatKernel(double s) {
    const int length = mexicanHatKernelLength(s);
    cv::Mat kernel = cv::Mat::zeros(1, length, CV_64F);
    double* k = kernel.ptr<double>(0);
    const double c = 5.0 * s;
    for (int l = 0; l < length; ++l) {
        const double t = (l - c) / s;
        k[l] = std::exp(-(t * t) / 2.0) * (1.0 - t * t);
    }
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

std::vector<cv::Mat> waveletTransform(const std::vector<double>& signal,
                                      std::vector<double> scales) {
    // A header over the caller's samples; convolveDft only reads it.
    const cv::Mat x(1, static_cast<int>(signal.size()), CV_64F,
                    const_cast<double*>(signal.data()));
    std::vector<cv::Mat> rows;
    for (const double s : scales) {
        const double f = 1.0 / std::sqrt(s);
        cv::Mat row = convolveDft(x, mexicanHatKernel(s)) * f;
        rows.push_back(std::move(row));
    }
    return rows;
}

cv::Mat coefficientImage(const std::vector<cv::Mat>& rows, double& minOut, double& maxOut) {
    const int n = rows.front().cols;
    const int r = static_cast<int>(rows.size());
    cv::Mat image(r, n, CV_64F);
    for (int i = 0; i < r; ++i)
        std::memcpy(image.ptr<double>(i), rows[i].ptr<double>(0), n * sizeof(double));

    cv::minMaxLoc(image, &minOut, &maxOut);
    const double lo = minOut;
    const double factor = (minOut != maxOut) ? 1.0 / (maxOut - minOut) : 1.0;
    for (int i = 0; i < r; ++i) {
        double* p = image.ptr<double>(i);
        for (int j = 0; j < n; ++j)
            p[j] = (p[j] - lo) * factor;
    }
    return image;
}

cv::Mat coefficientImage(const std::vector<cv::Mat>& rows) {
    return coefficientImage(rows, coefMin, coefMax);
}

cv::Mat reconstructSignal(const std::vector<cv::Mat>& rows, std::vector<double> scales,
                          double minScale, double maxScale, double threshold) {
    const int n = rows.front().cols;
    cv::Mat result = cv::Mat::zeros(1, n, CV_64F);
    for (size_t i = 0; i < scales.size(); ++i) {
        const double s = scales[i];
        // A scale that is not a number fails both comparisons and is left out.
        if (!(minScale <= s && s < maxScale))
            continue;
        const double w = 1.0 / (s * std::sqrt(s) * s);
        cv::Mat work;
        rows[i].copyTo(work);
        double* c = work.ptr<double>(0);
        for (int j = 0; j < n; ++j)
            if (std::abs(c[j]) < threshold)
                c[j] = 0.0;
        const cv::Mat y = convolveDft(work, mexicanHatKernel(s));
        result += w * y;
    }
    result *= kReconstructionGain;
    return result;
}
