// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_grid.h"

#include "mexican_hat.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

FrameGrid frameGrid(const std::vector<double>& grid, int voices) {
    if (voices < 1 || voices > 64)
        throw std::invalid_argument("voices must be a whole number from 1 to 64, not " +
                                    std::to_string(voices));
    std::vector<double> given = grid;
    if (given.empty())
        for (int k = 0;; ++k) {
            const double s = kFrameFinestScale * std::exp2(static_cast<double>(k) / voices);
            if (s > kFrameCoarsestScale * (1.0 + 1e-12))
                break;
            given.push_back(s);
        }
    for (size_t i = 0; i < given.size(); ++i) {
        if (!std::isfinite(given[i]) || given[i] <= 0.0 || given[i] > kFrameLargestScale)
            throw std::invalid_argument(
                "scales must be finite and positive, at most 1,000,000 samples");
        if (i > 0 && !(given[i] > given[i - 1]))
            throw std::invalid_argument("scales must be strictly ascending");
    }
    std::vector<double> points;
    if (given.front() > kFrameFinestScale * (1.0 + 1e-9))
        points.push_back(kFrameFinestScale);
    points.insert(points.end(), given.begin(), given.end());

    // Every gap wider than the voices' ratio gets scales evenly spaced in ln s.
    const double step = std::log(2.0) / voices;
    FrameGrid f;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i > 0) {
            const double gap = std::log(points[i] / points[i - 1]);
            const int parts = static_cast<int>(std::ceil(gap / step - 1e-9));
            for (int k = 1; k < parts; ++k)
                f.scales.push_back(points[i - 1] * std::exp(gap * k / parts));
        }
        f.scales.push_back(points[i]);
    }
    // The quadrature of d(ln s) / s: each row's strip of ln s reaches halfway to its neighbours;
    // the end rows take the strip to their one neighbour, a lone row the voices' step.
    const size_t r = f.scales.size();
    f.weights.resize(r);
    for (size_t j = 0; j < r; ++j) {
        double strip = step;
        if (r > 1) {
            const double lo = std::log(f.scales[j > 0 ? j - 1 : 0]);
            const double hi = std::log(f.scales[j + 1 < r ? j + 1 : r - 1]);
            strip = (j > 0 && j + 1 < r) ? (hi - lo) / 2.0 : hi - lo;
        }
        f.weights[j] = strip / f.scales[j];
    }
    return f;
}

double frameRowSpectrum(double scale, double w) {
    // The wavelet's own spectrum at v = 2 sin(w / 2) for w: periodic and smooth at pi.
    return mexicanHatSpectrum(2.0 * std::sin(w / 2.0), scale);
}

double frameRowFrequency(double scale) {
    return std::asin(std::min(1.0, 1.0 / (M_SQRT2 * scale))) / M_PI;
}

double frameResidualSpectrum(double coarsest, double w) {
    // Below the coarsest row, the rows above it would have added pi (1 + u^2) exp(-u^2) to S (the
    // integral of their weighted squares); this square, pi (1 + u^2 + u^4 / 4) exp(-u^2), is that
    // plus a little, and is a polynomial in cos w times a discrete Gaussian: a short filter.
    const double v = 2.0 * std::sin(w / 2.0);
    const double u2 = v * coarsest * v * coarsest;
    return std::sqrt(M_PI) * (1.0 + u2 / 2.0) * std::exp(-u2 / 2.0);
}

double frameResponse(const FrameGrid& grid, double w) {
    double s = 0.0;
    for (size_t j = 0; j < grid.scales.size(); ++j) {
        const double p = frameRowSpectrum(grid.scales[j], w);
        s += grid.weights[j] * p * p;
    }
    const double phi = frameResidualSpectrum(grid.coarsest(), w);
    return s + phi * phi;
}

double frameRowNorm(double scale) {
    // (1 / pi) times the integral of Psi^2 over [0, pi], by the trapezoid rule, which converges
    // exponentially for a smooth even periodic function; beyond w s = 14 the integrand is below
    // 1e-80 of its peak, so coarse rows are integrated over that stretch only.
    const double end = std::min(M_PI, 14.0 / scale);
    const int m = 4096;
    const double h = end / m;
    double sum = 0.0;
    for (int k = 0; k <= m; ++k) {
        const double p = frameRowSpectrum(scale, k * h);
        sum += (k == 0 || k == m ? 0.5 : 1.0) * p * p;
    }
    return std::sqrt(sum * h / M_PI);
}

int frameAnalysisReach(const FrameGrid& grid) {
    return static_cast<int>(std::ceil(9.0 * grid.coarsest())) + 16;
}

int frameSynthesisReach(const FrameGrid& grid) {
    return static_cast<int>(std::ceil(36.0 * grid.coarsest())) + 64;
}
