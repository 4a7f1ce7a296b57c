// SPDX-License-Identifier: GPL-3.0-or-later
// The streamed analysis: the in-memory analysis's results without its rows, whole or in blocks.

#include "analysis.h"
#include "log_grid.h"
#include "reference.h"
#include "streamed_denoise.h"
#include "streaming.h"
#include "support/response.h"
#include "wavelet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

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
        const cv::Mat denoised = streamedDenoise(x, SliderSettings{double(s.threshold), s.lo, s.hi},
                                                 grid, [&](int p, int of) {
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
// convolution of the signal with the kernel over sqrt(s), thresholded, convolved back, times its
// factor (the term's weight with the grid's gain), summed. `magnitude` receives the sum of the
// terms' sizes (largest coefficient times the kernel's sum of magnitudes), the scale of the
// rounding errors of any way of summing them.
struct DirectTerm {
    double scale, factor;
};
std::vector<double> directSum(const std::vector<double>& x, const std::vector<DirectTerm>& terms,
                              double threshold, double& magnitude) {
    std::vector<double> out(x.size(), 0.0);
    magnitude = 0;
    for (const DirectTerm& t : terms) {
        const std::vector<double> k = ref::kernel(t.scale);
        std::vector<double> row = ref::convolve(x, k);
        double rowMax = 0, kernelSum = 0;
        for (double& c : row) {
            c /= std::sqrt(t.scale);
            if (std::abs(c) < threshold)
                c = 0;
            rowMax = std::max(rowMax, std::abs(c));
        }
        for (const double v : k)
            kernelSum += std::abs(v);
        const std::vector<double> back = ref::convolve(row, k);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] += t.factor * back[i];
        magnitude += std::abs(t.factor) * rowMax * kernelSum;
    }
    return out;
}

std::vector<double> directReconstruction(const std::vector<double>& x, const StreamGrid& grid,
                                         const ReconstructionWindow& w, double& magnitude) {
    std::vector<DirectTerm> terms;
    for (const ReconstructionTerm& t :
         reconstructionTerms(grid.scales, grid.step, w.minScale, w.maxScale))
        terms.push_back({t.scale, t.weight * grid.gain});
    return directSum(x, terms, w.threshold, magnitude);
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

// A threshold equal to the largest coefficient keeps that coefficient, as in memory, whole or in
// blocks: an impulse's largest coefficient is at scale 1 on the impulse (the kernel's peak, 1),
// every other one is smaller, so the reconstruction is that one coefficient convolved back with
// the kernel of scale 1 (weight 1). The threshold is the coefficient as the layout computes it.
TEST(StreamedReconstruction, KeepsACoefficientEqualToTheThreshold) {
    const int n = 1200, pieceLength = 160, spike = 437;
    std::vector<double> x(n, 0.0);
    x[spike] = 2.0;
    for (const int blockRows : {150, n}) {
        SCOPED_TRACE(testing::Message() << "blocks of " << blockRows << " rows");
        StreamGrid grid = streamGrid(pieceLength, kScaleCount);
        grid.blockRows = blockRows;
        const CoefficientExtremes e = streamedExtremes(x, grid);
        ASSERT_GT(e.max, std::abs(e.min));
        const cv::Mat r = streamedReconstruction(x, grid, 0.0, 1e9, e.max);
        std::vector<double> kept(n, 0.0);
        kept[spike] = e.max;
        const std::vector<double> k = ref::kernel(1.0);
        std::vector<double> expected = ref::convolve(kept, k);
        double kernelSum = 0;
        for (const double v : k)
            kernelSum += std::abs(v);
        for (double& v : expected)
            v *= grid.gain;
        EXPECT_TRUE(closeRows(r, ref::toRow(expected), e.max * kernelSum * grid.gain));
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

// The logarithmic grid: voices per octave between two scales, each computed from its index.
TEST(LogGrid, ScalesRunByVoicesPerOctaveBetweenTheEnds) {
    for (const auto& [finest, coarsest, voices, count] :
         {std::tuple<double, double, int, size_t>{1, 64, 16, 97},
          {1, 64, 3, 19},
          {2.5, 10, 4, 9},
          {1, 1.5, 1, 1},
          {1.25, 300, 12, 95}}) {
        SCOPED_TRACE(testing::Message() << finest << " to " << coarsest << ", " << voices);
        const std::vector<double> s = logScales(finest, coarsest, voices);
        ASSERT_EQ(s.size(), count);
        for (size_t k = 0; k < s.size(); ++k)
            EXPECT_NEAR(s[k], finest * std::pow(2.0, double(k) / voices), 1e-14 * s[k]);
        EXPECT_LE(s.back(), coarsest * (1 + 1e-12));
        EXPECT_GT(s.back() * std::pow(2.0, 1.0 / voices), coarsest);
    }
}

// The full reconstruction over a logarithmic grid gives every period well inside its band back at
// its amplitude: from two octaves above the finest scale's period (the finest scales roll off as
// the window's grid does: about 0.64 at 1.5 times scale 1's period) to one octave below the
// coarsest's (0.63 at the coarsest's own). A scale s answers most to periods near 4.44 s (the
// kernel's spectrum peaks at sqrt(2) / s radians per sample).
struct ResponseCase {
    int voices;
    double finest, coarsest;
};
class LogGridResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(LogGridResponse, IsFlatWellInsideTheBand) {
    const ResponseCase c = GetParam();
    const StreamGrid grid = logStreamGrid(c.finest, c.coarsest, c.voices);
    const double lowest = 4.44 * c.finest * 4, highest = 4.44 * c.coarsest / 2;
    std::vector<double> periods;
    for (double p = lowest; p <= highest * 1.0001; p *= std::sqrt(2.0))
        periods.push_back(p);
    ASSERT_GE(periods.size(), 3u);
    // The middle half lies a kernel and more from the ends.
    const int n = static_cast<int>(std::ceil(4 * 10 * c.coarsest + 8 * highest));
    const std::vector<double> gains = fullReconstructionGains(n, periods, grid);
    for (size_t p = 0; p < periods.size(); ++p) {
        EXPECT_GE(gains[p], 0.95) << "period " << periods[p];
        EXPECT_LE(gains[p], 1.10) << "period " << periods[p];
    }
}

INSTANTIATE_TEST_SUITE_P(VoicesAndBands, LogGridResponse,
                         ::testing::Values(ResponseCase{16, 1, 256}, ResponseCase{4, 1, 128},
                                           ResponseCase{8, 1, 128}, ResponseCase{32, 1, 100},
                                           ResponseCase{48, 1, 64}, ResponseCase{16, 3, 400},
                                           ResponseCase{12, 1.5, 200}));

// The streamed reconstruction over a logarithmic grid, whole and in blocks, against direct sums
// whose weights come from the fine-scale rule: the window's fine scale f on a grid of step h
// contributes (16 h / 49) f^(-5/2) (f ln(9/8) / h) = (16 / 49) f^(-3/2) ln(9/8); a logarithmic
// row of ratio r, (16 / 49) s^(-3/2) ln r.
TEST(LogGrid, ReconstructionEqualsDirectSums) {
    const int n = 1500;
    const std::vector<double> x = testSignal(n);
    for (const int voices : {3, 16}) {
        StreamGrid blocks = logStreamGrid(1.0, 30.0, voices);
        blocks.blockRows = 170;
        StreamGrid whole = blocks;
        whole.blockRows = n;
        const CoefficientExtremes e = streamedExtremes(x, whole);
        const double largest = std::max(std::abs(e.min), std::abs(e.max));
        for (const Sliders& s : {Sliders{0, 0, 100}, {20, 10, 50}, {60, 0, 100}, {35, 0, 5}}) {
            SCOPED_TRACE(testing::Message() << voices << " voices, " << s.threshold << " % " << s.lo
                                            << "-" << s.hi << " %");
            const ScaleBounds b = logScaleBounds(whole.scales, s.lo, s.hi);
            const double threshold = largest * s.threshold / 100.0;
            // The sliders' places along the index range, counted here from the rows' indices.
            const int last = static_cast<int>(whole.scales.size()) - 1;
            std::vector<DirectTerm> terms;
            for (int k = 0; k <= last; ++k)
                if ((s.lo == 0 || 100 * k >= s.lo * last) && (s.hi == 100 || 100 * k < s.hi * last))
                    terms.push_back(
                        {whole.scales[k], 16.0 / 49.0 * std::pow(whole.scales[k], -1.5) *
                                              std::log(std::pow(2.0, 1.0 / voices))});
            double magnitude = 0;
            std::vector<double> direct = directSum(x, terms, threshold, magnitude);
            const cv::Mat b1 = streamedReconstruction(x, blocks, b.minScale, b.maxScale, threshold);
            const cv::Mat w1 = streamedReconstruction(x, whole, b.minScale, b.maxScale, threshold);
            EXPECT_TRUE(closeRows(w1, ref::toRow(direct), magnitude));
            EXPECT_TRUE(closeRows(b1, ref::toRow(direct), magnitude));
        }
    }
}

namespace {

// An ECG-like signal: a narrow spike every `beat` samples on a slow wave, with a little noise.
std::vector<double> beats(int n, int beat, unsigned seed) {
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) {
        const double d = (i % beat - beat / 3) / 4.0;
        x[i] = std::exp(-d * d) + 0.3 * std::sin(i / 150.0) +
               0.05 * (static_cast<int>((i * 7919u + seed * 104729u) % 101) - 50) / 50.0;
    }
    return x;
}

// The longest kernel among the terms that `grid` sums between the sliders, in samples.
int longestTermKernel(const StreamGrid& grid, const SliderSettings& s) {
    const ReconstructionWindow w = sliderWindow(grid, 0, 0, s);
    int longest = 0;
    for (const ReconstructionTerm& t : streamGridTerms(grid, w.minScale, w.maxScale))
        longest = std::max(longest, mexicanHatKernelLength(t.scale));
    return longest;
}

// Largest |a[i] - b[i]| over [from, to).
double largestDifference(const cv::Mat& a, const cv::Mat& b, int from, int to) {
    double d = 0;
    for (int i = from; i < to; ++i)
        d = std::max(d, std::abs(a.at<double>(0, i) - b.at<double>(0, i)));
    return d;
}

struct CarriedGrid {
    const char* name;
    StreamGrid grid;
    SliderSettings sliders;
};

std::vector<CarriedGrid> carriedGrids() {
    return {
        {"the window's grid of a 10 s piece at 250 Hz", streamGrid(2500, kScaleCount), {10, 0, 30}},
        {"a logarithmic grid, 16 voices", logStreamGrid(1.0, 64.0, 16), {10, 0, 100}}};
}

} // namespace

// A threshold fixed beforehand (a reference piece's, or a value) does not depend on the rest of the
// recording: a saturation changes the result only within the reach of the longest kernel summed,
// on each side of it; a threshold in percent of the recording's own largest coefficient moves
// with it everywhere.
TEST(CarriedThreshold, ASaturationChangesOnlyItsSurroundings) {
    const int n = 40000, from = 20000, to = 20500; // 2 s saturated at 250 Hz
    const std::vector<double> clean = beats(n, 200, 1);
    std::vector<double> saturated = clean;
    for (int i = from; i < to; ++i)
        saturated[i] = 8.0;
    const std::vector<double> piece(clean.begin(), clean.begin() + 2500);
    double scale = 0;
    for (const double v : clean)
        scale = std::max(scale, std::abs(v));
    for (const CarriedGrid& c : carriedGrids()) {
        SCOPED_TRACE(c.name);
        const int reach = longestTermKernel(c.grid, c.sliders) - 1;
        for (const double threshold :
             {referenceThreshold(piece, c.grid, c.sliders.threshold), 0.05}) {
            const cv::Mat a = streamedDenoise(clean, c.sliders, c.grid, nullptr, threshold);
            const cv::Mat b = streamedDenoise(saturated, c.sliders, c.grid, nullptr, threshold);
            EXPECT_LE(largestDifference(a, b, 0, from - reach), 1e-12 * scale);
            EXPECT_LE(largestDifference(a, b, to + reach, n), 1e-12 * scale);
            EXPECT_GT(largestDifference(a, b, from, to), 0.5); // the test sees the artifact
        }
        // In percent of the recording's own largest coefficient, the artifact is felt throughout.
        const cv::Mat a = streamedDenoise(clean, c.sliders, c.grid);
        const cv::Mat b = streamedDenoise(saturated, c.sliders, c.grid);
        EXPECT_GT(largestDifference(a, b, 0, from - reach), 0.05 * scale);
    }
}

// A recording that contains the piece gives, over the piece's span and farther than the longest
// kernel from its ends, the piece's own result with the piece's threshold.
TEST(CarriedThreshold, ARecordingThatContainsThePieceGivesThePiecesResult) {
    const int before = 7000, after = 9000, length = 2500;
    const std::vector<double> piece = beats(length, 180, 2);
    std::vector<double> recording = beats(before, 230, 3);
    recording.insert(recording.end(), piece.begin(), piece.end());
    const std::vector<double> tail = beats(after, 210, 4);
    recording.insert(recording.end(), tail.begin(), tail.end());
    double scale = 0;
    for (const double v : recording)
        scale = std::max(scale, std::abs(v));
    for (const CarriedGrid& c : carriedGrids()) {
        SCOPED_TRACE(c.name);
        const double threshold = referenceThreshold(piece, c.grid, c.sliders.threshold);
        const cv::Mat own = streamedDenoise(piece, c.sliders, c.grid, nullptr, threshold);
        const cv::Mat whole = streamedDenoise(recording, c.sliders, c.grid, nullptr, threshold);
        const int reach = longestTermKernel(c.grid, c.sliders) - 1;
        ASSERT_LT(2 * reach, length);
        double worst = 0;
        for (int i = reach; i < length - reach; ++i)
            worst =
                std::max(worst, std::abs(own.at<double>(0, i) - whole.at<double>(0, before + i)));
        EXPECT_LE(worst, 1e-9 * scale);
    }
}

// The reference's threshold is the window's: P % of the largest coefficient magnitude that the
// in-memory analysis of the piece reports.
TEST(CarriedThreshold, IsTheWindowsThresholdOnThePiece) {
    const std::vector<double> piece = beats(1800, 170, 5);
    const Analysis a = analyseSignal(piece);
    for (const int percent : {0, 7, 100})
        EXPECT_EQ(referenceThreshold(piece, streamGrid(1800, kScaleCount), percent),
                  reconstructionWindow(a.scales, a.coefMin, a.coefMax, percent, 0, 100).threshold);
}
