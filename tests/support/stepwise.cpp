// SPDX-License-Identifier: GPL-3.0-or-later
#include "stepwise.h"

#include "wavelet.h"

#include <cmath>
#include <cstring>

namespace stepwise {

std::vector<cv::Mat> waveletTransform(const std::vector<double>& signal,
                                      const std::vector<double>& scales) {
    // The matrix borrows the signal's memory without copying, so `signal` must outlive it; the
    // cast is there because cv::Mat takes no const pointer.
    const cv::Mat x(1, static_cast<int>(signal.size()), CV_64F, const_cast<double*>(signal.data()));
    std::vector<cv::Mat> rows;
    for (const double s : scales) {
        const double f = 1.0 / std::sqrt(s);
        cv::Mat row = convolveDft(x, mexicanHatKernel(s)) * f;
        rows.push_back(std::move(row));
    }
    return rows;
}

// `rows` must not be empty and its rows must be equally long. minOut and maxOut return the range
// before scaling, which a caller needs to undo it.
cv::Mat coefficientImage(const std::vector<cv::Mat>& rows, double& minOut, double& maxOut) {
    const int n = rows.front().cols;
    const int r = static_cast<int>(rows.size());
    cv::Mat image(r, n, CV_64F);
    for (int i = 0; i < r; ++i)
        std::memcpy(image.ptr<double>(i), rows[i].ptr<double>(0), n * sizeof(double));
    cv::minMaxLoc(image, &minOut, &maxOut);
    const double lo = minOut;
    // A constant image has no range to divide by; with factor 1 it becomes all zeros.
    const double factor = (minOut != maxOut) ? 1.0 / (maxOut - minOut) : 1.0;
    for (int i = 0; i < r; ++i) {
        double* p = image.ptr<double>(i);
        for (int j = 0; j < n; ++j)
            p[j] = (p[j] - lo) * factor;
    }
    return image;
}

cv::Mat reconstructSignal(const std::vector<double>& signal, const std::vector<cv::Mat>& rows,
                          const std::vector<double>& scales, double minScale, double maxScale,
                          double threshold, double* magnitude) {
    const int n = rows.front().cols;
    // 8000 samples and 800 rows give a step of 1, so scales below 8 are replaced. With 800 samples
    // the step is 0.1, 8 steps come to 0.8, and the grid is used as it stands.
    const double step = n / (10.0 * rows.size());
    // Below 8 steps a grid too coarse for the sum gives way to scales 1, 9/8, (9/8)^2, ...
    const double fineBelow = 8.0 * step > 1.0 ? 8.0 * step : 0.0;
    cv::Mat result = cv::Mat::zeros(1, n, CV_64F);
    double terms = 0.0;
    auto add = [&](const cv::Mat& row, double s, double w) {
        // Thresholding works on a copy, so the caller's rows stay unchanged.
        cv::Mat work;
        row.copyTo(work);
        double* c = work.ptr<double>(0);
        for (int j = 0; j < n; ++j)
            if (std::abs(c[j]) < threshold)
                c[j] = 0.0;
        const cv::Mat k = mexicanHatKernel(s);
        result += w * convolveDft(work, k);
        // A convolution cannot exceed the row's largest absolute value times the kernel's absolute
        // sum. `terms` adds up these bounds, taken before thresholding.
        terms += w * cv::norm(row, cv::NORM_INF) * cv::norm(k, cv::NORM_L1);
    };
    const cv::Mat x(1, n, CV_64F, const_cast<double*>(signal.data()));
    // The weight is the grid's s^-2.5 times the spacing f * ln(9/8) of geometric scales, divided
    // by `step` because the final gain multiplies by it.
    for (double f = 1.0; f < fineBelow; f *= 1.125)
        if (minScale <= f && f < maxScale)
            add(convolveDft(x, mexicanHatKernel(f)) / std::sqrt(f), f,
                std::pow(f, -2.5) * f * std::log(9.0 / 8.0) / step);
    for (size_t i = 0; i < scales.size(); ++i) {
        const double s = scales[i];
        // Rows below fineBelow are left out since the loop above has already covered those scales.
        if (minScale <= s && s < maxScale && !(s < fineBelow))
            add(rows[i], s, 1.0 / (s * std::sqrt(s) * s));
    }
    const double gain = 16.0 * step / 49.0;
    result *= gain;
    if (magnitude)
        *magnitude = terms * gain;
    return result;
}

} // namespace stepwise
