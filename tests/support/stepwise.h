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

cv::Mat reconstructSignal(const std::vector<cv::Mat>& rows, const std::vector<double>& scales,
                          double minScale, double maxScale, double threshold);

} // namespace stepwise
