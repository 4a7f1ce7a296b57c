// The engine's transform, image and reconstruction against the same computations done step by
// step (one convolveDft per scale), on short and long signals and on grids with even and odd
// kernel lengths.

#include "reference.h"
#include "support/stepwise.h"
#include "wavelet.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Both sides round differently (other FFT lengths, sums grouped differently): they agree to
// within 1e-12 of the largest magnitude involved, that of the terms summed (|signal| times
// |kernel|, weighted), not of the result, which cancellation makes smaller.
constexpr double kTol = 1e-12;

class FastPaths : public ::testing::TestWithParam<int> {};

TEST_P(FastPaths, AgreeWithTheStepByStepDefinitions) {
    const int n = GetParam();
    std::mt19937 gen(n);
    std::uniform_real_distribution<double> dist(-2.0, 2.0);
    std::vector<double> x(n);
    for (double& v : x)
        v = dist(gen);
    const std::vector<double> scales = makeScales(n, 800);
    int even = 0, odd = 0;
    for (double s : scales)
        (mexicanHatKernelLength(s) % 2 == 0 ? even : odd)++;
    ASSERT_GT(odd, 0);
    if (n > 1) { // every kernel of the grid for one sample has 11 samples
        ASSERT_GT(even, 0);
    }

    const std::vector<cv::Mat> fast = waveletTransform(x, scales);
    const std::vector<cv::Mat> slow = stepwise::waveletTransform(x, scales);
    ASSERT_EQ(fast.size(), slow.size());
    const double largestSample = cv::norm(cv::Mat(x), cv::NORM_INF);
    for (size_t i = 0; i < fast.size(); ++i) {
        ASSERT_EQ(fast[i].cols, n);
        const double magnitude = largestSample *
                                 cv::norm(mexicanHatKernel(scales[i]), cv::NORM_L1) /
                                 std::sqrt(scales[i]);
        ASSERT_LE(cv::norm(fast[i], slow[i], cv::NORM_INF), kTol * magnitude) << "row " << i;
    }

    double fastLo = 0, fastHi = 0, slowLo = 0, slowHi = 0;
    const cv::Mat fastImage = coefficientImage(slow, fastLo, fastHi);
    const cv::Mat slowImage = stepwise::coefficientImage(slow, slowLo, slowHi);
    EXPECT_EQ(fastLo, slowLo);
    EXPECT_EQ(fastHi, slowHi);
    EXPECT_EQ(cv::norm(fastImage, slowImage, cv::NORM_INF), 0.0); // same arithmetic per element

    const double largest = std::max(std::abs(slowLo), std::abs(slowHi));
    struct Setting {
        double lo, hi, threshold;
    };
    const Setting settings[] = {{0.0, scales.back() + 1, 0.0},
                                {scales[80], scales[400], 0.2 * largest},
                                {scales.back(), scales.back() + 1, 0.0},
                                {scales[10], scales[10], 0.0}};
    for (const Setting& st : settings) {
        const cv::Mat a = reconstructSignal(slow, scales, st.lo, st.hi, st.threshold);
        const cv::Mat b = stepwise::reconstructSignal(slow, scales, st.lo, st.hi, st.threshold);
        ASSERT_EQ(a.cols, n);
        // Magnitude of the terms summed: every weighted row convolved with |kernel|.
        double magnitude = 0.0;
        for (size_t i = 0; i < scales.size(); ++i)
            if (st.lo <= scales[i] && scales[i] < st.hi)
                magnitude += std::pow(scales[i], -2.5) * cv::norm(slow[i], cv::NORM_INF) *
                             cv::norm(mexicanHatKernel(scales[i]), cv::NORM_L1);
        magnitude *= kReconstructionGain;
        EXPECT_LE(cv::norm(a, b, cv::NORM_INF), kTol * std::max(magnitude, 1e-300))
            << "window [" << st.lo << ", " << st.hi << "), threshold " << st.threshold;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, FastPaths, ::testing::Values(1, 7, 1000, 4097));

// Rows of a long signal share one mapping behind the scenes; each must still behave as a matrix
// of its own, and outlive the others.
TEST(FastPathsRows, RowsOfALongSignalOwnTheirBuffersAndOutliveTheRest) {
    const int n = 11000; // 800 rows of 11,000 doubles: 70 MB
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = std::sin(i * 0.003) + 0.2 * std::cos(i * 0.41);
    const std::vector<double> scales = makeScales(n, 800);
    cv::Mat kept, keptCopy;
    {
        std::vector<cv::Mat> rows = waveletTransform(x, scales);
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_TRUE(rows[i].isContinuous());
            ASSERT_EQ(rows[i].u->refcount, 1) << "row " << i;
            ASSERT_EQ(rows[i].step[0], n * sizeof(double));
        }
        const cv::Mat expected = stepwise::waveletTransform(x, {scales[700]}).front();
        const double magnitude = cv::norm(cv::Mat(x), cv::NORM_INF) *
                                 cv::norm(mexicanHatKernel(scales[700]), cv::NORM_L1) /
                                 std::sqrt(scales[700]);
        EXPECT_LE(cv::norm(rows[700], expected, cv::NORM_INF), kTol * magnitude);

        kept = rows[700];
        keptCopy = kept.clone();
        rows[699].setTo(1.0);
        rows[701].setTo(2.0);
        EXPECT_EQ(cv::norm(kept, keptCopy, cv::NORM_INF), 0.0);
    }
    EXPECT_EQ(kept.u->refcount, 1);
    EXPECT_EQ(cv::norm(kept, keptCopy, cv::NORM_INF), 0.0);
    kept.setTo(3.0);
    EXPECT_EQ(cv::sum(kept)[0], 3.0 * n);
}

TEST(FastPathsDeterminism, ResultsDoNotDependOnRunOrThreads) {
    std::vector<double> x(3000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(i * 0.01) + 0.3 * std::cos(i * 0.37);
    const std::vector<double> scales = makeScales(3000, 800);
    const std::vector<cv::Mat> rows = waveletTransform(x, scales);
    const cv::Mat first = reconstructSignal(rows, scales, 0.0, 1e9, 0.0);
    for (int run = 0; run < 3; ++run) {
        const cv::Mat again = reconstructSignal(rows, scales, 0.0, 1e9, 0.0);
        ASSERT_EQ(cv::norm(first, again, cv::NORM_INF), 0.0);
    }
}

} // namespace
