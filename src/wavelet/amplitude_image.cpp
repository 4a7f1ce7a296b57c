// SPDX-License-Identifier: GPL-3.0-or-later
#include "amplitude_image.h"

#include "mexican_hat.h"

#include <algorithm>
#include <cmath>

// Turns a normalised scalogram back into coefficients with its stored extremes, then multiplies
// the magnitudes by an amplitude factor per row and tracks the largest value in the same pass.
AmplitudeImage amplitudeImage(const StreamedImage& streamed, const std::vector<double>& scales) {
    CV_Assert(streamed.image.type() == CV_64F &&
              streamed.image.rows == static_cast<int>(scales.size()));
    // The image holds (v - min) / (max - min), or v - min where all coefficients are equal.
    const double lo = streamed.coefMin;
    const double span = streamed.coefMax != lo ? streamed.coefMax - lo : 1.0;
    AmplitudeImage out;
    out.image.create(streamed.image.rows, streamed.image.cols, CV_64F);
    for (int r = 0; r < streamed.image.rows; ++r) {
        const double a = mexicanHatAmplitudeFactor(scales[static_cast<size_t>(r)]);
        const double* src = streamed.image.ptr<double>(r);
        double* dst = out.image.ptr<double>(r);
        for (int c = 0; c < streamed.image.cols; ++c) {
            // With extremes -2 and 6, a stored 0.125 gives 0.125 * 8 - 2 = -1, so the image gets 1
            // * a.
            dst[c] = std::abs(src[c] * span + lo) * a;
            out.max = std::max(out.max, dst[c]);
        }
    }
    return out;
}
