// SPDX-License-Identifier: GPL-3.0-or-later
// The streamed analysis: the in-memory analysis's results without its rows, whole or in blocks.

#include "analysis.h"
#include "reference.h"
#include "streamed_denoise.h"
#include "streaming.h"
#include "wavelet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Sums of a few thousand terms of FFT convolutions, each exact to a few ulp of its own magnitude,
// grouped differently: 1e-12 of the magnitude of the terms leaves a margin of about a thousand.
constexpr double kTolerance = 1e-12;

std::vector<double> testSignal(int n) {
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = std::sin(i / 9.0) + 0.4 * std::sin(i / 41.0) + 0.2 * std::cos(i * 1.3) +
               ((i * 7919) % 13 - 6) / 40.0;
    return x;
}

double largestMagnitude(const cv::Mat& m) {
    double lo = 0, hi = 0;
    cv::minMaxLoc(m, &lo, &hi);
    return std::max(std::abs(lo), std::abs(hi));
}

// Largest |a - b| against `magnitude`, with the place of the worst sample in the message.
::testing::AssertionResult closeRows(const cv::Mat& a, const cv::Mat& b, double magnitude) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes differ";
    for (int r = 0; r < a.rows; ++r)
        for (int j = 0; j < a.cols; ++j)
            if (!ref::nearRel(a.at<double>(r, j), b.at<double>(r, j), magnitude, kTolerance))
                return ::testing::AssertionFailure()
                       << "(" << r << ", " << j << "): " << a.at<double>(r, j) << " vs "
                       << b.at<double>(r, j) << ", magnitude " << magnitude;
    return ::testing::AssertionSuccess();
}

struct Sliders {
    int threshold, lo, hi;
};
const Sliders kSliders[] = {{0, 0, 100}, {20, 10, 50}, {100, 0, 100}, {35, 0, 5}};

} // namespace

// The streamed denoise of the window's grid is the in-memory analysis's reconstruction, with
// and without the fine scales that coarse grids (above 1000 samples) bring in.
class StreamedDenoise : public ::testing::TestWithParam<int> {};

TEST_P(StreamedDenoise, EqualsTheInMemoryReconstruction) {
    const int n = GetParam();
    const std::vector<double> x = testSignal(n);
    const Analysis a = analyseSignal(x);
    const StreamGrid grid = streamGrid(n, kScaleCount);
    EXPECT_EQ(grid.scales, a.scales);
    const CoefficientExtremes e = streamedExtremes(x, grid);
    EXPECT_EQ(e.min, a.coefMin);
    EXPECT_EQ(e.max, a.coefMax);
    for (const Sliders& s : kSliders) {
        SCOPED_TRACE(testing::Message() << s.threshold << " % " << s.lo << "-" << s.hi << " %");
        const ReconstructionWindow w =
            reconstructionWindow(a.scales, a.coefMin, a.coefMax, s.threshold, s.lo, s.hi);
        const cv::Mat memory =
            reconstructSignal(x, a.coefs, a.scales, w.minScale, w.maxScale, w.threshold);
        const cv::Mat streamed =
            streamedReconstruction(x, grid, w.minScale, w.maxScale, w.threshold);
        EXPECT_TRUE(closeRows(streamed, memory, largestMagnitude(memory)));
        // The whole pipeline from the sliders: the same, in one pass when the threshold is 0 %
        // (nothing to look for first), else two, each announced before it runs.
        std::vector<std::pair<int, int>> passes;
        const cv::Mat denoised =
            streamedDenoise(x, SliderSettings{s.threshold, s.lo, s.hi}, grid, [&](int p, int of) {
                passes.emplace_back(p, of);
                return ProgressCallback();
            });
        EXPECT_TRUE(closeRows(denoised, memory, largestMagnitude(memory)));
        EXPECT_EQ(passes, (s.threshold == 0 ? std::vector<std::pair<int, int>>{{1, 1}}
                                            : std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, StreamedDenoise, ::testing::Values(1, 700, 1500, 2600));

namespace {

// The reconstruction over `grid` by direct sums, from the terms' definition: each row the centred
// convolution of the signal with the kernel over sqrt(s), thresholded, convolved back, weighted.
// `magnitude` receives the sum of the terms' sizes (largest coefficient times the kernel's sum of
// magnitudes), the scale of the rounding errors of any way of summing them.
std::vector<double> directReconstruction(const std::vector<double>& x, const StreamGrid& grid,
                                         const ReconstructionWindow& w, double& magnitude) {
    std::vector<double> out(x.size(), 0.0);
    magnitude = 0;
    for (const ReconstructionTerm& t :
         reconstructionTerms(grid.scales, grid.step, w.minScale, w.maxScale)) {
        const std::vector<double> k = ref::kernel(t.scale);
        std::vector<double> row = ref::convolve(x, k);
        double rowMax = 0, kernelSum = 0;
        for (double& c : row) {
            c /= std::sqrt(t.scale);
            if (std::abs(c) < w.threshold)
                c = 0;
            rowMax = std::max(rowMax, std::abs(c));
        }
        for (const double v : k)
            kernelSum += std::abs(v);
        const std::vector<double> back = ref::convolve(row, k);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] += t.weight * back[i];
        magnitude += std::abs(t.weight) * rowMax * kernelSum * grid.gain;
    }
    for (double& v : out)
        v *= grid.gain;
    return out;
}

} // namespace

// A grid of a short piece on a longer signal, convolved block by block (forced small blocks),
// against the whole-signal convolutions and against direct sums.
TEST(StreamedBlocks, EqualWholeSignalConvolutionsAndDirectSums) {
    const int n = 1200, pieceLength = 160;
    const std::vector<double> x = testSignal(n);
    StreamGrid blocks = streamGrid(pieceLength, kScaleCount);
    blocks.blockRows = 150; // eight blocks
    StreamGrid whole = blocks;
    whole.blockRows = n; // one block: the whole signal

    const CoefficientExtremes eb = streamedExtremes(x, blocks), ew = streamedExtremes(x, whole);
    const double largest = std::max(std::abs(ew.min), std::abs(ew.max));
    EXPECT_TRUE(ref::nearRel(eb.min, ew.min, largest, kTolerance));
    EXPECT_TRUE(ref::nearRel(eb.max, ew.max, largest, kTolerance));

    // Not 100 %: the threshold would be the largest coefficient itself, which the three
    // computations round differently.
    for (const Sliders& s : {Sliders{0, 0, 100}, {20, 10, 50}, {60, 0, 100}, {35, 0, 5}}) {
        SCOPED_TRACE(testing::Message() << s.threshold << " % " << s.lo << "-" << s.hi << " %");
        const ReconstructionWindow w =
            reconstructionWindow(whole.scales, ew.min, ew.max, s.threshold, s.lo, s.hi);
        const cv::Mat b = streamedReconstruction(x, blocks, w.minScale, w.maxScale, w.threshold);
        const cv::Mat o = streamedReconstruction(x, whole, w.minScale, w.maxScale, w.threshold);
        double magnitude = 0;
        std::vector<double> direct = directReconstruction(x, whole, w, magnitude);
        EXPECT_TRUE(closeRows(b, o, magnitude));
        EXPECT_TRUE(closeRows(b, ref::toRow(direct), magnitude));
    }
}

namespace {

// The in-memory rows of `scales` reduced to `columns` columns as the streamed image should be.
cv::Mat reducedImage(const std::vector<cv::Mat>& rows, int columns) {
    double lo = 0, hi = 0;
    const cv::Mat full = coefficientImage(rows, lo, hi);
    const int n = full.cols;
    const int c = std::min(n, columns);
    cv::Mat out(full.rows, c, CV_64F);
    for (int r = 0; r < full.rows; ++r)
        for (int k = 0; k < c; ++k) {
            double best = std::numeric_limits<double>::quiet_NaN(), bestRaw = 0;
            for (int j = static_cast<int>(int64_t(k) * n / c);
                 j < static_cast<int>(int64_t(k + 1) * n / c); ++j) {
                const double raw = rows[r].at<double>(0, j);
                if (std::isnan(best) || std::abs(raw) > std::abs(bestRaw) ||
                    (std::abs(raw) == std::abs(bestRaw) && raw > bestRaw)) {
                    best = full.at<double>(r, j);
                    bestRaw = raw;
                }
            }
            out.at<double>(r, k) = best;
        }
    return out;
}

} // namespace

TEST(StreamedScalogram, IsTheWindowsImageWhereAColumnHoldsOneSample) {
    const int n = 900;
    const std::vector<double> x = testSignal(n);
    const Analysis a = analyseSignal(x);
    for (const int columns : {n, 1200}) {
        const StreamedImage s = streamedScalogram(x, streamGrid(n, kScaleCount), columns);
        EXPECT_EQ(s.coefMin, a.coefMin);
        EXPECT_EQ(s.coefMax, a.coefMax);
        EXPECT_EQ(s.samples, n);
        ASSERT_EQ(s.image.size(), a.image.size());
        EXPECT_EQ(cv::norm(s.image, a.image, cv::NORM_INF), 0.0);
    }
}

TEST(StreamedScalogram, ColumnsOfManySamplesShowTheirStrongestCoefficient) {
    const int n = 3000, pieceLength = 200, columns = 70;
    const std::vector<double> x = testSignal(n);
    StreamGrid blocks = streamGrid(pieceLength, kScaleCount);
    blocks.blockRows = 230; // blocks and columns that do not line up
    const cv::Mat expected = reducedImage(waveletTransform(x, blocks.scales), columns);
    const StreamedImage s = streamedScalogram(x, blocks, columns);
    EXPECT_TRUE(closeRows(s.image, expected, 1.0));
}

// One spike in a long signal stays visible in a narrow image: its column holds the extreme.
TEST(StreamedScalogram, ASpikeInALongSignalIsVisible) {
    const int n = 60000, spike = 31337, columns = 1200;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = 0.1 * std::sin(i / 50.0);
    x[spike] = 5.0;
    const StreamedImage s = streamedScalogram(x, streamGrid(500, kScaleCount), columns);
    const int64_t col = columnOfSample(spike, n, columns);
    const cv::Mat finest = s.image.row(0);
    double lo = 0, hi = 0;
    cv::Point loAt, hiAt;
    cv::minMaxLoc(finest, &lo, &hi, &loAt, &hiAt);
    EXPECT_EQ(hiAt.x, col);
    EXPECT_EQ(hi, 1.0); // the largest coefficient of all, at the spike at scale 1
    // Its neighbours show the quiet signal, in the middle of the range.
    EXPECT_LT(std::abs(finest.at<double>(0, static_cast<int>(col) - 2) - finest.at<double>(0, 5)),
              0.05);
}

TEST(StreamedScalogram, ColumnsPartitionTheSamples) {
    for (const auto& [n, c] :
         {std::pair<int64_t, int64_t>{10, 10}, {1000, 7}, {5000000, 1200}, {21600000, 1133}}) {
        EXPECT_EQ(columnStart(0, n, c), 0);
        EXPECT_EQ(columnStart(c, n, c), n);
        for (int64_t k = 0; k < c; k += std::max<int64_t>(1, c / 50)) {
            const int64_t first = columnStart(k, n, c), next = columnStart(k + 1, n, c);
            ASSERT_LT(first, next);
            EXPECT_EQ(columnOfSample(first, n, c), k);
            EXPECT_EQ(columnOfSample(next - 1, n, c), k);
        }
    }
}
