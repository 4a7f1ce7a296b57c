// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The transform, the coefficient image and the reconstruction done step by step, one
// convolveDft per scale with fresh buffers each time, exactly as their definitions read. The
// engine's fast paths are tested against these, and the benchmark uses them as its yardstick.

#include <opencv2/core.hpp>

#include <vector>

namespace stepwise {

std::vector<cv::Mat> waveletTransform(const std::vector<double>& signal,
                                      const std::vector<double>& scales);

cv::Mat coefficientImage(const std::vector<cv::Mat>& rows, double& minOut, double& maxOut);

// `magnitude`, when given, receives the size of the terms summed (each weighted row's largest
// magnitude times its kernel's sum of magnitudes, times the gain): the scale of the rounding
// error that a differently ordered sum may show.
cv::Mat reconstructSignal(const std::vector<double>& signal, const std::vector<cv::Mat>& rows,
                          const std::vector<double>& scales, double minScale, double maxScale,
                          double threshold, double* magnitude = nullptr);

} // namespace stepwise
