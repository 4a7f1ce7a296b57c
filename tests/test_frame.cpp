// SPDX-License-Identifier: GPL-3.0-or-later
// The frame with its exact inverse and the denoiser that sets its own threshold: the signal back
// from its rows, blocks equal to the whole, the rows against direct sums, the noise estimate,
// the ends, and the refusals.

#include "frame.h"
#include "frame_denoise.h"
#include "noise_threshold.h"
#include "reference.h"
#include "wavelet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Every result here is a sum of FFT convolutions of at most a few hundred rows, each exact to a
// few ulp of the signal's magnitude (about 1e-15 measured), and filters cut where their taps fall
// below 1e-14 of their largest: 1e-12 of the largest magnitude leaves a margin of a hundred.
constexpr double kTolerance = 1e-12;

std::vector<double> noisySignal(int64_t n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> x(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        x[i] = 3.0 * std::sin(i / 37.0) + (i % 500 < 250 ? 2.0 : -1.0) + 0.5 * noise(gen) + 7.0;
    return x;
}

double largest(const std::vector<double>& v) {
    double m = 0.0;
    for (double a : v)
        m = std::max(m, std::abs(a));
    return m;
}

// Largest |a - b| against `magnitude`, with the worst place in the message.
::testing::AssertionResult close(const std::vector<double>& a, const std::vector<double>& b,
                                 double magnitude, size_t from = 0, size_t to = SIZE_MAX) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    to = std::min(to, a.size());
    for (size_t i = from; i < to; ++i)
        if (!ref::nearRel(a[i], b[i], magnitude, kTolerance))
            return ::testing::AssertionFailure() << "at " << i << ": " << a[i] << " against "
                                                 << b[i] << " (magnitude " << magnitude << ")";
    return ::testing::AssertionSuccess();
}

std::vector<double> analysed(const std::vector<double>& x, const FrameGrid& grid,
                             int64_t blockLength = 0) {
    std::vector<double> rows(x.size() * static_cast<size_t>(grid.rows()));
    frameAnalysis(x.data(), static_cast<int64_t>(x.size()), grid, rows.data(), blockLength);
    return rows;
}

std::vector<double> synthesised(const std::vector<double>& rows, size_t n, const FrameGrid& grid,
                                int64_t blockLength = 0) {
    std::vector<double> y(n);
    frameSynthesis(rows.data(), static_cast<int64_t>(n), grid, y.data(), blockLength);
    return y;
}

std::vector<double> denoised(const std::vector<double>& x, const FrameGrid& grid, double sigma,
                             int64_t blockLength = 0) {
    std::vector<double> y(x.size());
    frameDenoise(x.data(), static_cast<int64_t>(x.size()), grid, sigma, y.data(), blockLength);
    return y;
}

// The default logarithmic grid, and the window's linear grid of a piece of `gridLength` samples
// (makeScales with `count` scales), which the frame completes with its fine scales.
FrameGrid logFrame() {
    return frameGrid({});
}
FrameGrid linearFrame(int gridLength, int count) {
    return frameGrid(makeScales(gridLength, count));
}

struct ExactCase {
    int64_t n;
    bool linear;
    int gridLength, count; // the linear grid's
};

TEST(Frame, UnmodifiedRowsGiveTheSignalBackWholeAndInBlocks) {
    // The window's grid for the signal's own length up to 1,000 samples; at 100,000 a piece's grid
    // of 80 scales (as tarvex-batch's grid length makes it), which keeps the rows to 80 MB.
    const ExactCase cases[] = {
        {1, false, 0, 0},        {2, false, 0, 0},        {3, false, 0, 0},  {1000, false, 0, 0},
        {100000, false, 0, 0},   {1, true, 1, 800},       {2, true, 2, 800}, {3, true, 3, 800},
        {1000, true, 1000, 800}, {100000, true, 1000, 80}};
    for (const ExactCase& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n) + (c.linear ? ", linear grid" : ", log grid"));
        const FrameGrid grid = c.linear ? linearFrame(c.gridLength, c.count) : logFrame();
        const std::vector<double> x = noisySignal(c.n, 11);
        const std::vector<double> rows = analysed(x, grid);
        EXPECT_TRUE(close(synthesised(rows, x.size(), grid), x, largest(x)));
        if (c.n >= 1000) {
            // Blocks far shorter than the filters' reach, so that most blocks see only real
            // neighbours and the first and last see the mirrored ends.
            const int64_t block = c.n / 7 + 3;
            EXPECT_TRUE(close(analysed(x, grid, block), rows, largest(rows)));
            EXPECT_TRUE(close(synthesised(rows, x.size(), grid, block), x, largest(x)));
        }
    }
}

// Taps of a filter given by its real, even spectrum: (1 / pi) times the integral over [0, pi] of
// spectrum(w) cos(m w), by the trapezoid rule on 4,096 points (exact to rounding for these smooth
// periodic spectra).
double tapOf(const std::function<double(double)>& spectrum, int m) {
    const int points = 4096;
    const double h = M_PI / points;
    double sum = 0.0;
    for (int k = 0; k <= points; ++k)
        sum += (k == 0 || k == points ? 0.5 : 1.0) * spectrum(k * h) * std::cos(m * k * h);
    return sum * h / M_PI;
}

TEST(Frame, RowsAreDirectSumsOverTheMirroredSignal) {
    // Rows of the smallest, a middle and the largest scale, and the residual, against sums over
    // the taps computed from the spectra without FFTs, on a signal shorter than the filters.
    const FrameGrid grid = frameGrid({}, 4);
    const std::vector<double> x = noisySignal(60, 3);
    const std::vector<double> rows = analysed(x, grid);
    const int n = static_cast<int>(x.size());
    for (const int j : {0, grid.rows() / 2, grid.rows() - 2, grid.rows() - 1}) {
        SCOPED_TRACE("row " + std::to_string(j));
        const bool residual = j == grid.rows() - 1;
        const double s = residual ? grid.coarsest() : grid.scales[j];
        const auto spectrum = [&](double w) {
            return residual ? frameResidualSpectrum(s, w) : frameRowSpectrum(s, w);
        };
        const int reach = static_cast<int>(9 * s) + 16;
        std::vector<double> taps(reach + 1);
        for (int m = 0; m <= reach; ++m)
            taps[m] = tapOf(spectrum, m);
        std::vector<double> direct(n), row(rows.begin() + j * n, rows.begin() + (j + 1) * n);
        for (int i = 0; i < n; ++i) {
            auto at = [&](int k) {
                const int p = ((k % (2 * n)) + 2 * n) % (2 * n);
                return x[p < n ? p : 2 * n - 1 - p];
            };
            double sum = taps[0] * x[i];
            for (int m = 1; m <= reach; ++m)
                sum += taps[m] * (at(i - m) + at(i + m));
            direct[i] = sum;
        }
        EXPECT_TRUE(close(row, direct, largest(x) * largest(taps) * 10));
    }
}

TEST(Frame, TotalResponseStaysNearPiAtEveryFrequency) {
    // The synthesis filters are short because S(w) is flat: within [1.3, 3.9] (frame.h).
    for (const FrameGrid& grid : {logFrame(), frameGrid({}, 48), linearFrame(1000, 800)})
        for (int k = 0; k <= 2000; ++k) {
            const double s = frameResponse(grid, M_PI * k / 2000);
            EXPECT_GE(s, 1.3) << "at w = pi * " << k / 2000.0;
            EXPECT_LE(s, 3.9) << "at w = pi * " << k / 2000.0;
        }
}

TEST(FrameDenoise, BlocksEqualTheWholeSignalAndThreadsChangeNothing) {
    const FrameGrid grid = logFrame();
    const std::vector<double> x = noisySignal(60000, 5);
    const double sigma = estimateNoise(x.data(), static_cast<int64_t>(x.size()));
    const std::vector<double> whole = denoised(x, grid, sigma);
    EXPECT_TRUE(close(denoised(x, grid, sigma, 9001), whole, largest(x)));
    // The rows are summed in groups fixed by the grid, not by the threads.
    setWorkerThreads(1);
    const std::vector<double> oneThread = denoised(x, grid, sigma);
    setWorkerThreads(3);
    const std::vector<double> threeThreads = denoised(x, grid, sigma);
    setWorkerThreads(0);
    EXPECT_EQ(oneThread, whole);
    EXPECT_EQ(threeThreads, whole);
}

TEST(FrameDenoise, NoiseZeroGivesTheSignalBack) {
    const std::vector<double> x = noisySignal(3000, 8);
    EXPECT_EQ(denoiseAuto(x, 0.0, logFrame()), x);
}

TEST(FrameDenoise, EstimatesTheNoiseOfWhiteNoiseWithinFivePercent) {
    for (const double sigma : {1e-3, 1.0, 250.0}) {
        std::mt19937_64 gen(static_cast<unsigned>(sigma * 1000));
        std::normal_distribution<double> noise(0.0, sigma);
        std::vector<double> x(100000);
        for (double& v : x)
            v = noise(gen) + 40.0 * sigma; // an offset, which the finest row does not see
        const double estimate = estimateNoise(x.data(), static_cast<int64_t>(x.size()));
        EXPECT_NEAR(estimate / sigma, 1.0, 0.05) << "sigma " << sigma;
    }
}

TEST(FrameDenoise, AStepAtTheEndsChangesNothingFarFromThem) {
    // The same signal with and without a step of 50 sigma over its first and last 20 samples:
    // beyond the denoiser's margin the results agree, and a constant comes back constant up to
    // its ends (the mirror makes no edge that a zero padding would).
    const FrameGrid grid = logFrame();
    const std::vector<double> x = noisySignal(40000, 9);
    std::vector<double> stepped = x;
    for (size_t i = 0; i < 20; ++i) {
        stepped[i] += 25.0;
        stepped[x.size() - 1 - i] -= 25.0;
    }
    const size_t pad = static_cast<size_t>(frameDenoisePad(grid));
    const std::vector<double> a = denoised(x, grid, 0.5), b = denoised(stepped, grid, 0.5);
    EXPECT_TRUE(close(a, b, largest(x), pad, x.size() - pad));
    const std::vector<double> constant(5000, 3.25);
    EXPECT_TRUE(close(denoised(constant, grid, 0.5), constant, 3.25));
}

TEST(FrameDenoise, RefusesBadInputWithAReason) {
    const std::vector<double> x = noisySignal(100, 1);
    const std::vector<double> constant(1000, 2.0);
    const FrameGrid grid = logFrame();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* says;
    };
    const Case cases[] = {
        {"negative noise", [&] { denoiseAuto(x, -1.0, grid); }, "at least 0"},
        {"NaN noise", [&] { denoiseAuto(x, std::nan(""), grid); }, "at least 0"},
        {"infinite noise", [&] { denoiseAuto(x, inf, grid); }, "at least 0"},
        {"constant signal", [&] { denoiseAuto(constant, std::nullopt, grid); }, "zero"},
        {"one sample", [&] { denoiseAuto({1.5}, std::nullopt, grid); }, "from 1 sample"},
        {"no samples", [&] { denoiseAuto({}, 1.0, grid); }, "no samples"},
        {"descending scales",
         [] {
             frameGrid({2.0, 1.0});
         },
         "ascending"},
        {"zero scale",
         [] {
             frameGrid({0.0, 1.0});
         },
         "positive"},
        {"NaN scale", [] { frameGrid({std::nan("")}); }, "finite"},
        {"no voices", [] { frameGrid({}, 0); }, "voices"},
        {"too many voices", [] { frameGrid({}, 65); }, "voices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

} // namespace
