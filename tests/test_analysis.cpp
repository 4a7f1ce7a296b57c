// SPDX-License-Identifier: GPL-3.0-or-later
// The window's rules around the engine: slider percentages to a scale window and a threshold,
// the whole analysis of a signal, and the memory it needs.

#include "analysis.h"
#include "analysis_state.h"
#include "reference.h"
#include "wavelet.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct PercentCase {
    int threshold, lo, hi;
    double expectMin, expectMax, expectThresholdFraction;
};

TEST(ReconstructionWindow, TurnsPercentagesIntoScalesAndThreshold) {
    const std::vector<double> scales = makeScales(1000, 800); // 1 .. 100.875
    const double range = 99.875;
    const PercentCase cases[] = {
        {0, 0, 100, 0.0, 101.875, 0.0},                       // start-up: everything
        {0, 0, 0, 0.0, 1.0, 0.0},                             // empty: upper bound is sMin itself
        {0, 100, 100, 1.0 + 100 * range / 100, 101.875, 0.0}, // only the largest scale
        {20, 10, 50, 1.0 + 10 * range / 100, 1.0 + 50 * range / 100, 0.2},
        {50, 30, 30, 1.0 + 30 * range / 100, 1.0 + 30 * range / 100, 0.5},
    };
    for (const PercentCase& c : cases) {
        const ReconstructionWindow w =
            reconstructionWindow(scales, -3.0, 2.0, c.threshold, c.lo, c.hi);
        EXPECT_EQ(w.minScale, c.expectMin) << c.lo;
        EXPECT_EQ(w.maxScale, c.expectMax) << c.hi;
        EXPECT_EQ(w.threshold, 3.0 * c.threshold / 100.0) << c.threshold;
    }
    // The product comes before the division: 7 * 99.875 / 100 differs from 7 * (99.875 / 100).
    const ReconstructionWindow w = reconstructionWindow(scales, 0.0, 1.0, 0, 7, 93);
    EXPECT_EQ(w.minScale, 1.0 + 7 * range / 100);
    EXPECT_EQ(w.maxScale, 1.0 + 93 * range / 100);
}

// Finds x whose x * 100 / 100 rounds above x, by scaling a start value.
double magnitudeThatRoundsUp() {
    for (double x = 1.0; x < 2.0; x = std::nextafter(x, 2.0) + 1e-7)
        if (x * 100 / 100 > x)
            return x;
    return 0.0;
}

TEST(ReconstructionWindow, ThresholdAtHundredPercentKeepsTheLargestMagnitude) {
    const double x = magnitudeThatRoundsUp();
    ASSERT_GT(x, 0.0);
    const std::vector<double> scales = makeScales(1000, 800);
    EXPECT_EQ(reconstructionWindow(scales, -x, 0.5, 100, 0, 100).threshold, x);
    EXPECT_EQ(reconstructionWindow(scales, -0.5, x, 100, 0, 100).threshold, x);

    // A real signal, scaled near x and then by slightly different factors until its largest
    // coefficient magnitude is such a value. Such values cluster in parts of each binade (none lie
    // in [2, 2.56), for instance), so the search stays near x.
    std::vector<double> base = ref::toVector(mexicanHatKernel(3.0));
    base.resize(64, 0.0);
    Analysis a = analyseSignal(base);
    const double toX = x / std::max(std::abs(a.coefMin), std::abs(a.coefMax));
    double scaledLargest = 0.0;
    std::vector<double> signal;
    for (int k = 0; k < 200; ++k) {
        signal = base;
        for (double& v : signal)
            v *= toX * (1.0 + k * 1e-9);
        a = analyseSignal(signal);
        scaledLargest = std::max(std::abs(a.coefMin), std::abs(a.coefMax));
        if (scaledLargest * 100 / 100 > scaledLargest)
            break;
    }
    ASSERT_GT(scaledLargest * 100 / 100, scaledLargest) << "scaling did not reach a rounding case";

    const ReconstructionWindow w =
        reconstructionWindow(a.scales, a.coefMin, a.coefMax, 100, 0, 100);
    const cv::Mat r =
        reconstructSignal(signal, a.coefs, a.scales, w.minScale, w.maxScale, w.threshold);
    EXPECT_GT(cv::norm(r, cv::NORM_INF), 0.0) << "100 % dropped the largest coefficient";
}

TEST(AnalyseSignal, ComputesGridCoefficientsAndImageWithoutTouchingTheState) {
    sgnlData = {1.0};
    coefMin = coefMax = 0.0;
    const std::vector<double> signal = {1.0, -2.0, 3.0, 0.5, 0.0, 4.0, -1.0};
    const Analysis a = analyseSignal(signal);
    EXPECT_EQ(a.scales, makeScales(7, 800));
    ASSERT_EQ(a.coefs.size(), 800u);
    const std::vector<cv::Mat> expected = waveletTransform(signal, a.scales);
    for (size_t i = 0; i < 800; ++i)
        ASSERT_EQ(cv::norm(a.coefs[i], expected[i], cv::NORM_INF), 0.0);
    double lo = 0, hi = 0;
    EXPECT_EQ(cv::norm(a.image, coefficientImage(expected, lo, hi), cv::NORM_INF), 0.0);
    EXPECT_EQ(a.coefMin, lo);
    EXPECT_EQ(a.coefMax, hi);
    EXPECT_EQ(sgnlData.size(), 1u);
    EXPECT_EQ(coefMin, 0.0);

    installAnalysis(std::vector<double>(signal), Analysis(a));
    EXPECT_EQ(sgnlData, signal);
    EXPECT_EQ(scaleData, a.scales);
    EXPECT_EQ(waveCoefs.size(), 800u);
    EXPECT_EQ(coefMin, lo);
    EXPECT_EQ(coefMax, hi);
}

TEST(AnalysisMemory, EstimateCoversCoefficientsAndImage) {
    EXPECT_GE(analysisBytes(1000), 2u * 800 * 1000 * sizeof(double));
    EXPECT_LE(analysisBytes(1000), 3u * 800 * 1000 * sizeof(double));
    const uint64_t gib = uint64_t(1) << 30;
    EXPECT_GE(longestAnalysableSignal(20 * gib), 1000000u)
        << "a million samples must fit in 20 GiB";
    EXPECT_LT(longestAnalysableSignal(20 * gib), 100000000u);
    EXPECT_LE(analysisBytes(longestAnalysableSignal(20 * gib)), 20 * gib);
    EXPECT_GT(analysisBytes(longestAnalysableSignal(20 * gib) + 1), 20 * gib);
    EXPECT_GT(availableMemoryBytes(), 0u);
}

} // namespace
