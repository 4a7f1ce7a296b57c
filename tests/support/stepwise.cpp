// SPDX-License-Identifier: GPL-3.0-or-later
#include "stepwise.h"

#include "wavelet.h"

#include <cmath>
#include <cstring>

namespace stepwise {

std::vector<cv::Mat> waveletTransform(const std::vector<double>& signal,
                                      const std::vector<double>& scales) {
    const cv::Mat x(1, static_cast<int>(signal.size()), CV_64F, const_cast<double*>(signal.data()));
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

cv::Mat reconstructSignal(const std::vector<cv::Mat>& rows, const std::vector<double>& scales,
                          double minScale, double maxScale, double threshold) {
    const int n = rows.front().cols;
    cv::Mat result = cv::Mat::zeros(1, n, CV_64F);
    for (size_t i = 0; i < scales.size(); ++i) {
        const double s = scales[i];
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
    result *= reconstructionGain(n, static_cast<int>(rows.size()));
    return result;
}

} // namespace stepwise
