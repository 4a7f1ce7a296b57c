// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The coefficient image's normalisation, for the in-memory image and the streamed one alike.

#include <cstdint>

namespace engine {

// Coefficient v becomes (v - min) / (max - min), computed as (v - min) * (1 / (max - min)), or
// v - min when min == max (equal coefficients give zeros, not NaNs).
class ImageNormalisation {
public:
    ImageNormalisation(double min, double max)
        : lo(min), factor(min != max ? 1.0 / (max - min) : 1.0) {}
    // dst[j] = the normalised src[j] for j < count; dst may be src.
    void apply(const double* src, double* dst, int64_t count) const {
        // Copies, so that the stores through dst cannot be taken to change them.
        const double l = lo, f = factor;
        for (int64_t j = 0; j < count; ++j)
            dst[j] = (src[j] - l) * f;
    }

private:
    double lo, factor;
};

} // namespace engine
