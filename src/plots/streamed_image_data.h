// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Raster data over a coefficient image made at drawing resolution (streamedScalogram): R rows by C
// columns standing for N samples, column c for the samples columnStart(c) .. columnStart(c + 1) -
// 1. Intervals: X [0, N], Y [0, R], Z [0, 1], as the window's image of the same signal has them,
// so the plot's axes and zoom read in samples and scale indices. Where every column holds one
// sample (C = N) the values are exactly those of the window's image.

#include <opencv2/core.hpp>
#include <qwt_raster_data.h>

#include <cstdint>

class StreamedImageData : public QwtRasterData {
public:
    // `image` (R x C CV_64F, C <= samples) is shared by reference count, never copied, and must not
    // change while the adapter is attached.
    StreamedImageData(const cv::Mat& image, int64_t samples);

    // The element of the column that holds sample floor(x), in row floor(y); 0.0 outside the
    // image or for a coordinate that is not a number. No interpolation.
    double value(double x, double y) const override;

private:
    cv::Mat matrix;
    int64_t samples;
};
