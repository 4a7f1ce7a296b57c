// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The amplitude view of a streamed scalogram (streaming.h): every row's coefficients as
// magnitudes times mexicanHatAmplitudeFactor of its scale (mexican_hat.h), so that a pure tone
// of amplitude A reads A, in the signal's unit, on the row labelled with its frequency
// (scale_frequency.h). The picture users read frequencies and amplitudes off; the window's
// normalised image stays the window's.

#include "streaming.h"

#include <opencv2/core.hpp>

#include <vector>

struct AmplitudeImage {
    cv::Mat image;    // R x C, CV_64F, values >= 0 in the signal's unit
    double max = 0.0; // the largest value in `image` (0 for a signal of zeros)
};

// The amplitude view of `streamed` (not changed), whose rows stand for `scales` (as many as its
// rows, each > 0): the normalised values taken back to coefficients v = value * (max - min) +
// min with the image's own extremes (to within a rounding of max - min), then |v| * a(s). Each
// column keeps the coefficient of largest magnitude among its samples, as streamedScalogram
// picked it. Throws cv::Exception when the rows and scales do not match.
AmplitudeImage amplitudeImage(const StreamedImage& streamed, const std::vector<double>& scales);
