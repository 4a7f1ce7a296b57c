// SPDX-License-Identifier: GPL-3.0-or-later
// Engine tests: every result is checked against a computation written here from the
// definitions (direct sums, exact integer arithmetic), never against the engine itself.

#include "analysis_state.h"
#include "length_plan.h"
#include "reference.h"
#include "scale_frequency.h"
#include "support/response.h"
#include "support/sweeps.h"
#include "wavelet.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// DFT-based results differ from direct sums by rounding that grows with log(L) times the
// magnitude of the terms summed; 1e-12 of that magnitude leaves a wide margin for L < 1e7.
constexpr double kDftTol = 1e-12;

std::vector<double> randomSignal(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x)
        v = dist(gen);
    return x;
}

void expectRowsNear(const std::vector<double>& actual, const std::vector<double>& expected,
                    double magnitude, double tol) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        ASSERT_TRUE(ref::nearRel(actual[i], expected[i], magnitude, tol))
            << "at " << i << ": " << actual[i] << " vs " << expected[i] << " (magnitude "
            << magnitude << ")";
}

// --- makeTestSignal -------------------------------------------------------------------------

TEST(MakeTestSignal, IsBaseWavePlusBurstPlusQuantisedNoise) {
    const std::vector<double> x = makeTestSignal();
    ASSERT_EQ(x.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        double clean = std::sin(i / 27.0);
        if (i >= 400 && i < 600)
            clean += std::sin((i - 400) / 3.0);
        const double noise = (x[i] - clean) * 20000.0;
        const double steps = std::round(noise);
        EXPECT_NEAR(noise, steps, 1e-6) << "noise at " << i << " is not a multiple of 1/20000";
        EXPECT_GE(steps, -5000.0);
        EXPECT_LT(steps, 5000.0);
    }
}

// --- makeScales -----------------------------------------------------------------------------

TEST(MakeScales, StartUpGridRunsFromOneInEighths) {
    const std::vector<double> s = makeScales(1000, 800);
    ASSERT_EQ(s.size(), 800u);
    for (int i = 0; i < 800; ++i)
        EXPECT_EQ(s[i], 1.0 + i * 0.125); // exact: eighths are representable
    EXPECT_EQ(s.back(), 100.875);
}

TEST(MakeScales, DegenerateCounts) {
    EXPECT_TRUE(makeScales(1000, 0).empty());
    EXPECT_TRUE(makeScales(1000, -3).empty());
    const std::vector<double> ones = makeScales(0, 800);
    ASSERT_EQ(ones.size(), 800u);
    for (double v : ones)
        EXPECT_EQ(v, 1.0);
}

// The two naive forms of the grid: step rounded twice through the upper bound, and the product
// rounded before adding 1.
double naiveStep(int n, int count) {
    return ((1.0 + n / 10.0) - 1.0) / count;
}
double naiveScale(int i, double step) {
    const double product = i * step;
    return product + 1.0;
}

// The exact grid: step is n / (10 count) correctly rounded, each scale i * step + 1 rounded once.
void expectExactGrid(int n) {
    const int count = 800;
    const std::vector<double> s = makeScales(n, count);
    ASSERT_EQ(s.size(), static_cast<size_t>(count));
    const double step = static_cast<double>(n) / (10.0 * count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(s[i], ref::exactScale(i, step)) << "n = " << n << ", i = " << i;
    EXPECT_LT(s.back(), 1.0 + n / 10.0);
}

TEST(MakeScales, MatchesExactArithmeticOnChosenLengths) {
    for (int n : {1, 5, 800, 1000, 4097})
        expectExactGrid(n);
    // n = 5, i = 224: the rounded product plus one lands on a different double.
    const double step = 5.0 / 8000.0;
    EXPECT_NE(naiveScale(224, step), ref::exactScale(224, step));
    EXPECT_EQ(makeScales(5, 800)[224], ref::exactScale(224, step));
}

TEST(MakeScales, MatchesExactArithmeticWhereNaiveFormsDepart) {
    // Search lengths above 3000 for the first ones where each naive form departs from the exact
    // grid, and check makeScales there.
    int stepDiffers = 0, productDiffers = 0;
    for (int n = 3001; n < 20000 && (stepDiffers == 0 || productDiffers == 0); ++n) {
        const double step = n / 8000.0;
        if (stepDiffers == 0 && naiveStep(n, 800) != step)
            stepDiffers = n;
        for (int i = 0; productDiffers == 0 && i < 800; ++i)
            if (naiveScale(i, step) != ref::exactScale(i, step))
                productDiffers = n;
    }
    ASSERT_NE(stepDiffers, 0);
    ASSERT_NE(productDiffers, 0);
    expectExactGrid(stepDiffers);
    expectExactGrid(productDiffers);
    EXPECT_NE(naiveStep(1, 800), 1.0 / 8000.0); // n = 1 is such a length too
}

// --- mexicanHatKernel -----------------------------------------------------------------------

struct LengthCase {
    double s;
    int length;
};

TEST(MexicanHatKernel, LengthIsFloorOfExactTenfoldPlusOne) {
    const LengthCase cases[] = {
        {1.0, 11},
        {1.125, 12},
        {100.875, 1009},
        // Doubles just below x.y whose product 10 * s rounds up to a whole number.
        {1.2, 12},
        {1.7, 17},
        {1.9, 19}};
    for (const LengthCase& c : cases) {
        EXPECT_EQ(mexicanHatKernelLength(c.s), c.length) << "s = " << c.s;
        EXPECT_EQ(mexicanHatKernel(c.s).cols, c.length) << "s = " << c.s;
        EXPECT_EQ(ref::exactFloorTenTimes(c.s) + 1, c.length) << "s = " << c.s;
    }
    EXPECT_EQ(10.0 * 1.2, 12.0); // the rounded product would give 13 samples
}

TEST(MexicanHatKernel, LengthMatchesExactArithmeticOnGridScales) {
    int roundedUp = 0;
    for (int n : {800, 1000, 3001, 4097, 12345}) {
        for (double s : makeScales(n, 800)) {
            ASSERT_EQ(mexicanHatKernelLength(s), ref::exactFloorTenTimes(s) + 1) << "s = " << s;
            if (std::floor(10.0 * s) != static_cast<double>(ref::exactFloorTenTimes(s)))
                ++roundedUp;
        }
    }
    EXPECT_GT(roundedUp, 0) << "no grid scale exercised the rounded-up product";
}

TEST(MexicanHatKernel, SamplesMatchTheWavelet) {
    for (double s : {1.0, 1.125, 1.2, 7.3, 100.875}) {
        const cv::Mat k = mexicanHatKernel(s);
        const std::vector<double> expected = ref::kernel(s);
        ASSERT_EQ(k.rows, 1);
        ASSERT_EQ(k.type(), CV_64F);
        ASSERT_TRUE(k.isContinuous());
        expectRowsNear(ref::toVector(k), expected, 1.0, 1e-15);
        EXPECT_DOUBLE_EQ(k.at<double>(0, 0), std::exp(-12.5) * (1.0 - 25.0));
    }
}

// The frequency of a scale is where the spectrum of the sampled kernel peaks: the largest |DFT|
// bin of the kernel zero-padded to M samples lies within one bin (1 / M cycles per sample) of
// it, at fine and coarse scales alike; in hertz it scales with the rate. M is about 4500 s, so
// that a bin is about 1/1000 of the frequency: coarser than what sampling and the kernel's cut
// at 5 s move the peak by (under 4e-4 of it at scale 1, less above), finer than any other
// constant.
TEST(ScaleFrequency, IsThePeakOfTheSampledKernelsSpectrum) {
    for (const double s : {1.0, 1.5, 2.0, 3.25, 12.5, 40.0, 125.0, 400.0}) {
        const int m = cv::getOptimalDFTSize(static_cast<int>(4500 * s));
        cv::Mat padded = cv::Mat::zeros(1, m, CV_64F);
        const cv::Mat kernel = mexicanHatKernel(s);
        kernel.copyTo(padded(cv::Rect(0, 0, kernel.cols, 1)));
        cv::Mat spectrum;
        cv::dft(padded, spectrum, cv::DFT_COMPLEX_OUTPUT | cv::DFT_ROWS);
        int peak = 0;
        double largest = -1.0;
        for (int j = 0; j <= m / 2; ++j) {
            const cv::Vec2d x = spectrum.at<cv::Vec2d>(0, j);
            const double magnitude = std::hypot(x[0], x[1]);
            if (magnitude > largest) {
                largest = magnitude;
                peak = j;
            }
        }
        const double f = scaleFrequency(s);
        const double bin = 1.0 / m;
        EXPECT_NEAR(static_cast<double>(peak) * bin / f, 1.0, bin / f) << "scale " << s;
        EXPECT_NEAR(scaleFrequency(s, 250.0) / (250.0 * f), 1.0, 1e-15) << "scale " << s;
    }
    const std::vector<double> scales = {1.0, 2.5, 80.0};
    const std::vector<double> hertz = scaleFrequencies(scales, 44100.0);
    ASSERT_EQ(hertz.size(), scales.size());
    for (size_t i = 0; i < scales.size(); ++i)
        EXPECT_EQ(hertz[i], scaleFrequency(scales[i], 44100.0));
}

// --- the wavelet's description (mexican_hat.h) ------------------------------------------------

// The closed-form spectrum is the sampled kernel's: a direct DFT of mexicanHatKernel(s) at w,
// |sum_l k[l] exp(-i w l)| / sqrt(s), against mexicanHatSpectrum(w, s). By Poisson's summation the
// samples of the uncut kernel have the closed form's spectrum plus its copies shifted by 2 pi,
// which for s >= 2 and |w| <= pi are below 1e-6 of the peak. The cut leaves out samples beyond
// |t| = 5 on each side: at most |psi(5)| = 24 exp(-12.5) for the nearest and s int_5^inf |psi| =
// 5 s exp(-12.5) for the rest (|psi| falls beyond t = sqrt(3)). Relative to the peak,
// 2 s sqrt(2 pi) / e before the division by sqrt(s), that bound is the tolerance.
TEST(MexicanHat, SpectrumIsTheSampledKernelsDft) {
    for (const double s : {2.0, 3.7, 12.5, 40.0}) {
        const cv::Mat kernel = mexicanHatKernel(s);
        const double peak = 2.0 * std::sqrt(2 * M_PI * s) / std::exp(1.0);
        const double cut = (2 * 24.0 + 10.0 * s) * std::exp(-12.5) / std::sqrt(s);
        const double tol = (cut / peak) + 1e-6;
        for (const double a : {0.1, 0.5, 1.0, std::sqrt(2.0), 2.0, 3.0, 4.5, 6.0}) {
            const double w = a / s;
            if (w > M_PI)
                continue;
            double re = 0.0, im = 0.0;
            for (int l = 0; l < kernel.cols; ++l) {
                re += kernel.at<double>(0, l) * std::cos(w * l);
                im -= kernel.at<double>(0, l) * std::sin(w * l);
            }
            const double dft = std::hypot(re, im) / std::sqrt(s);
            EXPECT_TRUE(ref::nearRel(mexicanHatSpectrum(w, s), dft, peak, tol))
                << "scale " << s << ", w = " << w << ": " << mexicanHatSpectrum(w, s) << " vs "
                << dft;
            EXPECT_EQ(mexicanHatSpectrum(-w, s), mexicanHatSpectrum(w, s));
        }
        EXPECT_EQ(mexicanHatSpectrum(0.0, s), 0.0); // the wavelet has no mean
    }
}

// The peak frequency is sqrt(2) / (2 pi) / s cycles per sample, to the last bit, and the spectrum
// is largest there: 2 sqrt(2 pi s) / e at the peak, less a relative 1e-6 either side (where it is
// 2e-12 lower, a thousand times the rounding of its few operations). A constant rounded to 0.2251
// misses the peak by 9e-5 and fails both checks.
TEST(MexicanHat, PeakFrequencyIsWhereTheSpectrumIsLargest) {
    EXPECT_EQ(kMexicanHatPeakFrequency, std::sqrt(2.0) / (2 * M_PI));
    for (const double s : {1.0, 2.5, 40.0, 1000.0}) {
        const double f = mexicanHatPeakFrequency(s);
        EXPECT_TRUE(ref::nearRel(f, std::sqrt(2.0) / (2 * M_PI * s), f, 1e-15)) << "scale " << s;
        EXPECT_TRUE(ref::nearRel(mexicanHatPeakScale(f), s, s, 1e-15)) << "scale " << s;
        EXPECT_EQ(scaleFrequency(s), kMexicanHatPeakFrequency / s);
        EXPECT_TRUE(ref::nearRel(frequencyScale(scaleFrequency(s, 250.0), 250.0), s, s, 1e-15));
        const double w = 2 * M_PI * f;
        const double peak = mexicanHatSpectrum(w, s);
        EXPECT_TRUE(ref::nearRel(peak, 2.0 * std::sqrt(2 * M_PI * s) / std::exp(1.0), peak, 1e-14))
            << "scale " << s;
        EXPECT_LT(mexicanHatSpectrum(w * (1 + 1e-6), s), peak) << "scale " << s;
        EXPECT_LT(mexicanHatSpectrum(w * (1 - 1e-6), s), peak) << "scale " << s;
    }
}

// The admissibility constant int_0^inf H_1(w)^2 / w dw is pi (Simpson's rule on [0, 12], where
// the integrand 2 pi w^3 exp(-w^2) has fallen below 1e-59; its error at a step of 1e-3 is far
// under 1e-12). The reconstruction's gain per unit strip is within 3 % of 1 / C, and the cut
// kernel's last sample lies under 1e-4 of its peak.
// The amplitude view's factor is the reciprocal of the spectrum's peak at each scale, and a
// tone's rows multiplied by it peak, across scales, on the row labelled with the tone's
// frequency, at the tone's amplitude. Tones of 40 to 2000 periods' worth of samples through the
// engine's transform on a grid of ratio 2^(1/32) (a spacing of 2.2 %); the ridge is read at the
// middle of the signal, far from its ends (each kernel's reach is under a quarter of it). The
// height is within 3 %: the sampled kernel's spectrum departs from H_s by under 2e-5 of its peak
// at these scales, the grid's step moves the ridge's row by under half a step (a relative
// 3e-4 off the peak of the flat top (s w)^2 exp(1 - (s w)^2 / 2) / 2); the tones have whole
// periods and no phase, so that their crests fall on samples and the rows' crests with them.
TEST(MexicanHat, AmplitudeViewReadsToneAmplitudeAtItsFrequency) {
    for (const double s : {1.0, 3.0, 100.0})
        EXPECT_TRUE(ref::nearRel(mexicanHatAmplitudeFactor(s) *
                                     mexicanHatSpectrum(2 * M_PI * mexicanHatPeakFrequency(s), s),
                                 1.0, 1.0, 1e-14))
            << "scale " << s;
    std::vector<double> scales;
    for (double s = 1.5; s < 60.0; s *= std::pow(2.0, 1.0 / 32))
        scales.push_back(s);
    const double spacing = std::pow(2.0, 1.0 / 32) - 1;
    const int n = 4096;
    for (const double period : {8.0, 25.0, 90.0})
        for (const double amplitude : {0.5, 3.0}) {
            std::vector<double> x(n);
            for (int i = 0; i < n; ++i)
                x[i] = amplitude * std::cos(2 * M_PI * i / period);
            const std::vector<cv::Mat> rows = waveletTransform(x, scales);
            size_t ridge = 0;
            double height = 0.0;
            for (size_t r = 0; r < rows.size(); ++r) {
                double largest = 0.0;
                for (int b = n / 2 - 64; b < n / 2 + 64; ++b)
                    largest = std::max(largest, std::abs(rows[r].at<double>(0, b)));
                largest *= mexicanHatAmplitudeFactor(scales[r]);
                if (largest > height) {
                    height = largest;
                    ridge = r;
                }
            }
            const double f = scaleFrequency(scales[ridge]);
            EXPECT_TRUE(ref::nearRel(f, 1.0 / period, 1.0 / period, spacing))
                << "period " << period << ": ridge at " << 1.0 / f;
            EXPECT_TRUE(ref::nearRel(height, amplitude, amplitude, 0.03))
                << "period " << period << ", amplitude " << amplitude << ": " << height;
        }
}

TEST(MexicanHat, AdmissibilityGainAndSupport) {
    const int steps = 12000;
    const double h = 12.0 / steps;
    double sum = 0.0;
    for (int i = 1; i < steps; ++i) {
        const double w = i * h;
        sum += (i % 2 ? 4.0 : 2.0) * std::pow(mexicanHatSpectrum(w, 1.0), 2) / w;
    }
    const double c = sum * h / 3.0; // both ends contribute 0
    EXPECT_TRUE(ref::nearRel(c, M_PI, M_PI, 1e-12)) << c;
    EXPECT_EQ(kMexicanHatAdmissibility, M_PI);
    EXPECT_NEAR(mexicanHatInverseGain(1.0) * kMexicanHatAdmissibility, 1.0, 0.03);
    EXPECT_EQ(mexicanHatInverseGain(0.125), 2.0 / 49.0);
    EXPECT_TRUE(ref::nearRel(mexicanHatInverseWeight(4.0), 1.0 / 32.0, 1.0, 1e-16));
    EXPECT_LT(std::abs(mexicanHat(kMexicanHatHalfWidth)), 1e-4);
    EXPECT_EQ(mexicanHat(0.0), 1.0);
    for (const double s : {1.0, 1.125, 7.3}) {
        EXPECT_EQ(mexicanHatReach(s), 5.0 * s);
        EXPECT_EQ(mexicanHatKernelLength(s), ref::exactFloorTenTimes(s) + 1);
    }
}

// The peak frequency's closed form, sqrt(2) / (2 pi s) cycles per sample: the constant and the
// division each round once, so 4 units in the last place (1e-15 of the value) bound the
// difference; a constant written to four or eight digits is off by 4e-5 or 3e-9 of it.
TEST(ScaleFrequency, IsTheClosedForm) {
    const double factor = std::sqrt(2.0) / (2.0 * M_PI);
    EXPECT_TRUE(ref::nearRel(kMexicanHatPeakFrequency, factor, factor, 1e-15));
    for (const double s : {1.0, 1.5, 3.25, 12.5, 400.0, 1e6})
        for (const double rate : {1.0, 250.0, 44100.0}) {
            const double expected = std::sqrt(2.0) * rate / (2.0 * M_PI * s);
            EXPECT_TRUE(ref::nearRel(scaleFrequency(s, rate), expected, expected, 1e-15))
                << "scale " << s << ", rate " << rate << ": " << scaleFrequency(s, rate);
        }
}

TEST(MexicanHatKernel, UnitScaleIsSymmetricAboutItsPeak) {
    const cv::Mat k = mexicanHatKernel(1.0);
    EXPECT_EQ(k.at<double>(0, 5), 1.0);
    EXPECT_EQ(k.at<double>(0, 4), 0.0);
    EXPECT_EQ(k.at<double>(0, 6), 0.0);
    for (int l = 0; l < 11; ++l) {
        EXPECT_EQ(k.at<double>(0, l), k.at<double>(0, 10 - l));
        if (l != 4 && l != 5 && l != 6) {
            EXPECT_LT(k.at<double>(0, l), 0.0);
        }
    }
    // Off-centre kernel: at s = 1.125 the centre 5.625 is not a sample; the peak is at l = 6.
    const cv::Mat k2 = mexicanHatKernel(1.125);
    cv::Point maxAt;
    cv::minMaxLoc(k2, nullptr, nullptr, nullptr, &maxAt);
    EXPECT_EQ(maxAt.x, 6);
}

// --- convolveDft ----------------------------------------------------------------------------

struct ConvCase {
    int n;
    int k;
};

TEST(ConvolveDft, EqualsCentredDirectSum) {
    // Odd and even kernels, kernels longer than the signal, one-sample signals and kernels.
    const ConvCase cases[] = {{1, 11}, {11, 11},   {1, 1},       {5, 1},       {7, 12},
                              {5, 40}, {1000, 12}, {1000, 1009}, {4097, 1009}, {4097, 2}};
    unsigned seed = 1;
    for (const ConvCase& c : cases) {
        std::vector<double> x = randomSignal(c.n, seed++);
        std::vector<double> k = randomSignal(c.k, seed++);
        double magnitude = 0.0;
        const std::vector<double> expected = ref::convolve(x, k, &magnitude);
        const cv::Mat y = convolveDft(ref::toRow(x), ref::toRow(k));
        ASSERT_EQ(y.rows, 1);
        ASSERT_EQ(y.cols, c.n);
        ASSERT_EQ(y.type(), CV_64F);
        SCOPED_TRACE(testing::Message() << "N = " << c.n << ", K = " << c.k);
        expectRowsNear(ref::toVector(y), expected, magnitude, kDftTol);
    }
}

TEST(ConvolveDft, ImpulsePlacesKernelSampleWOnIt) {
    // 12-sample kernel (scale 1.125), w = 5: an impulse at 7 puts sample 0 at 2 and 11 at 13.
    std::vector<double> x(20, 0.0);
    x[7] = 1.0;
    const cv::Mat k = mexicanHatKernel(1.125);
    ASSERT_EQ(k.cols, 12);
    const cv::Mat y = convolveDft(ref::toRow(x), k);
    for (int col = 0; col < 20; ++col) {
        const int q = col - 7 + 5;
        const double expected = (q >= 0 && q < 12) ? k.at<double>(0, q) : 0.0;
        EXPECT_NEAR(y.at<double>(0, col), expected, 1e-14) << "column " << col;
    }
}

TEST(ConvolveDft, OneSampleKernelScalesTheSignal) {
    std::vector<double> x = randomSignal(33, 9);
    std::vector<double> k = {-2.5};
    const cv::Mat y = convolveDft(ref::toRow(x), ref::toRow(k));
    for (int i = 0; i < 33; ++i)
        EXPECT_NEAR(y.at<double>(0, i), -2.5 * x[i], 1e-14);
}

TEST(ConvolveDft, OneSampleSignalPicksTheMiddleSample) {
    std::vector<double> x = {3.0};
    const cv::Mat k = mexicanHatKernel(1.0);
    const cv::Mat y = convolveDft(ref::toRow(x), k);
    ASSERT_EQ(y.cols, 1);
    EXPECT_NEAR(y.at<double>(0, 0), 3.0, 1e-14);
}

TEST(ConvolveDft, LeavesInputsUntouchedAndRejectsBadShapes) {
    std::vector<double> x = randomSignal(50, 3);
    const std::vector<double> copy = x;
    const cv::Mat k = mexicanHatKernel(2.0);
    const cv::Mat kCopy = k.clone();
    convolveDft(ref::toRow(x), k);
    EXPECT_EQ(x, copy);
    EXPECT_EQ(cv::norm(k, kCopy, cv::NORM_INF), 0.0);

    EXPECT_THROW(convolveDft(cv::Mat(1, 0, CV_64F), k), cv::Exception);
    EXPECT_THROW(convolveDft(cv::Mat::zeros(2, 5, CV_64F), k), cv::Exception);
}

// --- waveletTransform -----------------------------------------------------------------------

TEST(WaveletTransform, RowsEqualWeightedDirectSums) {
    // All 800 rows are computed; the direct sum is checked on a spread of rows (every row for the
    // short signals), since a full direct transform of 4097 samples costs billions of products.
    for (int n : {1, 11, 1000, 4097}) {
        const std::vector<double> x = randomSignal(n, 100 + n);
        const std::vector<double> scales = makeScales(n, 800);
        const std::vector<cv::Mat> rows = waveletTransform(x, scales);
        ASSERT_EQ(rows.size(), 800u);
        const size_t stride = n > 1000 ? 53 : (n > 100 ? 7 : 1);
        for (size_t i = 0; i < rows.size(); i += stride) {
            ASSERT_EQ(rows[i].rows, 1);
            ASSERT_EQ(rows[i].cols, n);
            double magnitude = 0.0;
            std::vector<double> expected = ref::convolve(x, ref::kernel(scales[i]), &magnitude);
            const double f = 1.0 / std::sqrt(scales[i]);
            for (double& v : expected)
                v *= f;
            SCOPED_TRACE(testing::Message() << "N = " << n << ", row " << i);
            expectRowsNear(ref::toVector(rows[i]), expected, magnitude * f, kDftTol);
        }
    }
}

TEST(WaveletTransform, EqualsDirectSumsOnALengthWhereNaiveArithmeticDeparts) {
    // The first length above 3000 whose naive scale step differs from the exact one and whose
    // grid has scales for which the rounded product 10 * s would give the wrong kernel length.
    auto roundedUpScales = [](int len) {
        int count = 0;
        for (double s : makeScales(len, 800))
            count += std::floor(10.0 * s) != static_cast<double>(ref::exactFloorTenTimes(s));
        return count;
    };
    int n = 3001;
    while (naiveStep(n, 800) == n / 8000.0 || roundedUpScales(n) == 0)
        ++n;
    const std::vector<double> x = randomSignal(n, 77);
    const std::vector<double> scales = makeScales(n, 800);
    const std::vector<cv::Mat> rows = waveletTransform(x, scales);
    std::vector<size_t> check;
    for (size_t i = 0; i < scales.size(); ++i)
        if (i % 97 == 0 ||
            std::floor(10.0 * scales[i]) != static_cast<double>(ref::exactFloorTenTimes(scales[i])))
            check.push_back(i);
    ASSERT_GT(check.size(), 9u) << "no row with a rounded-up tenfold scale on this grid";
    double largest = 0.0;
    for (const cv::Mat& r : rows)
        largest = std::max(largest, cv::norm(r, cv::NORM_INF));
    for (size_t i : check) {
        std::vector<double> expected = ref::convolve(x, ref::kernel(scales[i]));
        for (double& v : expected)
            v /= std::sqrt(scales[i]);
        SCOPED_TRACE(testing::Message() << "N = " << n << ", row " << i);
        expectRowsNear(ref::toVector(rows[i]), expected, largest, kDftTol);
    }
}

TEST(WaveletTransform, RowsOwnTheirBuffers) {
    const std::vector<double> x = randomSignal(64, 5);
    std::vector<cv::Mat> rows = waveletTransform(x, makeScales(64, 800));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(rows[i].isContinuous());
        ASSERT_NE(rows[i].u, nullptr);
        EXPECT_EQ(rows[i].u->refcount, 1) << "row " << i << " shares its buffer";
        EXPECT_EQ(rows[i].total(), 64u);
        EXPECT_EQ(rows[i].step[0], 64 * sizeof(double)) << "row " << i << " is a view";
    }
    const cv::Mat before = rows[1].clone();
    rows[0].setTo(42.0);
    EXPECT_EQ(cv::norm(rows[1], before, cv::NORM_INF), 0.0);
}

TEST(WaveletTransform, IsLinearAndEmptyCasesBehave) {
    const std::vector<double> x = randomSignal(200, 8);
    std::vector<double> x2 = x;
    for (double& v : x2)
        v *= 2.0;
    const std::vector<double> scales = makeScales(200, 800);
    const std::vector<cv::Mat> a = waveletTransform(x, scales);
    const std::vector<cv::Mat> b = waveletTransform(x2, scales);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_LE(cv::norm(b[i], 2.0 * a[i], cv::NORM_INF),
                  1e-12 * (1.0 + cv::norm(b[i], cv::NORM_INF)));

    const std::vector<cv::Mat> zeros = waveletTransform(std::vector<double>(30, 0.0), scales);
    for (const cv::Mat& row : zeros)
        ASSERT_EQ(cv::norm(row, cv::NORM_INF), 0.0);

    EXPECT_TRUE(waveletTransform(x, {}).empty());
    EXPECT_THROW(waveletTransform({}, scales), cv::Exception);
}

// --- coefficientImage -----------------------------------------------------------------------

// A scale is bounded by the working length the engine plans and by the memory its buffers take,
// before anything is allocated; the bound named is exact: it passes, the next double refuses.
TEST(ScaleBounds, AreNamedExactlyAndRefusedBeforeAllocating) {
    const auto boundIn = [](const std::string& text) {
        const std::string words = " is ";
        const size_t at = text.find(words, text.find("the largest scale"));
        EXPECT_NE(at, std::string::npos) << text;
        return at == std::string::npos ? 0.0 : std::stod(text.substr(at + words.size()));
    };
    const auto refusal = [](int n, double s, uint64_t available) -> std::string {
        try {
            engine::requireScalesInReach(n, {s}, {0}, 2, available);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    for (const int n : {1000, 1200000000}) {
        SCOPED_TRACE(n);
        // The working length of a kernel of K = 10 s + 1 samples is max(n + (K - 1) / 2, K), at
        // most 1.5 * 2^30: K < 1.5 * 2^30 for short signals, n + 5 s below it for long ones.
        const double longest = double(int64_t(3) << 29);
        const double expected = std::min(longest / 10, (longest - n) / 5 + 0.1);
        const std::string text = refusal(n, 1e9, UINT64_MAX);
        const double bound = boundIn(text);
        EXPECT_NEAR(bound, expected, 0.2) << text;
        EXPECT_EQ(refusal(n, bound, UINT64_MAX), "");
        EXPECT_NE(refusal(n, std::nextafter(bound, HUGE_VAL), UINT64_MAX), "");
        EXPECT_THROW(engine::requireScalesInReach(n, {1e9}, {0}, 2, UINT64_MAX), ScaleTooLarge);
    }
    // Memory for 2^20 samples of working length: the scale named as fitting fits, the next not.
    const uint64_t available = engine::workingBytes(int64_t(1) << 20, 2);
    EXPECT_THROW(engine::requireScalesInReach(1000, {1e6}, {0}, 2, available),
                 ScaleNeedsMoreMemory);
    const double fitting = boundIn(refusal(1000, 1e6, available));
    EXPECT_GT(fitting, 50000); // about 2^20 / 10
    EXPECT_EQ(refusal(1000, fitting, available), "");
    EXPECT_NE(refusal(1000, std::nextafter(fitting, HUGE_VAL), available), "");
    EXPECT_LE(
        engine::workingBytes(fastDftLength(int(engine::exactWorkingLength(1000, fitting))), 2),
        available);

    // Through the engine's entry points, scales beyond every machine's reach.
    const std::vector<double> signal = makeTestSignal();
    EXPECT_THROW(waveletTransform(signal, {2.0, 1e9}), ScaleTooLarge);
    EXPECT_THROW(waveletTransform(signal, {1e10}), ScaleTooLarge);
    std::vector<double> into(2 * signal.size());
    EXPECT_THROW(waveletTransformInto(signal, {1e11, 2.0}, into.data()), ScaleTooLarge);
    const std::vector<cv::Mat> rows = waveletTransform(signal, {2.0, 3.0});
    EXPECT_THROW(reconstructSignal(signal, rows, {2.0, 3e8}, 0, 4e8, 0), ScaleTooLarge);
}

TEST(CoefficientImage, StacksRowsRecordsExtremesAndNormalises) {
    const std::vector<double> x = randomSignal(300, 11);
    const std::vector<cv::Mat> rows = waveletTransform(x, makeScales(300, 800));
    double lo = 0.0, hi = 0.0;
    const cv::Mat image = coefficientImage(rows, lo, hi);
    ASSERT_EQ(image.rows, 800);
    ASSERT_EQ(image.cols, 300);
    ASSERT_EQ(image.type(), CV_64F);

    double expectLo = rows[0].at<double>(0, 0), expectHi = expectLo;
    for (const cv::Mat& r : rows)
        for (int j = 0; j < r.cols; ++j) {
            expectLo = std::min(expectLo, r.at<double>(0, j));
            expectHi = std::max(expectHi, r.at<double>(0, j));
        }
    EXPECT_EQ(lo, expectLo);
    EXPECT_EQ(hi, expectHi);
    for (int i = 0; i < image.rows; ++i)
        for (int j = 0; j < image.cols; ++j) {
            const double v = rows[i].at<double>(0, j);
            ASSERT_EQ(image.at<double>(i, j), (v - expectLo) * (1.0 / (expectHi - expectLo)));
        }
    double imin = 0.0, imax = 0.0;
    cv::minMaxLoc(image, &imin, &imax);
    EXPECT_EQ(imin, 0.0);
    EXPECT_NEAR(imax, 1.0, 1e-15);
    EXPECT_NE(image.data, rows[0].data);

    // The one-argument form records the same extremes in the analysis state, every time.
    const cv::Mat again = coefficientImage(rows);
    EXPECT_EQ(coefMin, lo);
    EXPECT_EQ(coefMax, hi);
    EXPECT_EQ(cv::norm(again, image, cv::NORM_INF), 0.0);
}

TEST(CoefficientImage, EqualCoefficientsGiveZerosAndSingleRowsWork) {
    std::vector<cv::Mat> rows(3, cv::Mat());
    for (cv::Mat& r : rows)
        r = cv::Mat(1, 4, CV_64F, cv::Scalar(2.5));
    double lo = 0.0, hi = 0.0;
    const cv::Mat image = coefficientImage(rows, lo, hi);
    EXPECT_EQ(lo, 2.5);
    EXPECT_EQ(hi, 2.5);
    EXPECT_EQ(cv::norm(image, cv::NORM_INF), 0.0);

    std::vector<double> v = {1.0, -3.0, 5.0};
    const cv::Mat single = coefficientImage({ref::toRow(v).clone()}, lo, hi);
    ASSERT_EQ(single.rows, 1);
    ASSERT_EQ(single.cols, 3);
    EXPECT_EQ(single.at<double>(0, 0), 0.5);
    EXPECT_EQ(single.at<double>(0, 1), 0.0);
    EXPECT_EQ(single.at<double>(0, 2), 1.0);
}

// --- reconstructSignal ----------------------------------------------------------------------

// The reconstruction's gain written out as the grid step makes it: 2/49 for the 1000 samples and
// 800 scales of the start-up grid (step 1/8), in proportion to the step otherwise.
double referenceGain(size_t samples, size_t scaleCount) {
    return (2.0 / 49.0) * (samples / 1000.0) * (800.0 / scaleCount);
}

// The reconstruction written from its definition with direct sums. Where the grid's step exceeds
// 1/8, the grid rows below 8 steps give way to rows at 1, 9/8, (9/8)^2, ... computed from `x`
// and weighted for their strip of that finer grid (ln(9/8) s wide) in units of the step.
std::vector<double> referenceReconstruction(const std::vector<double>& x,
                                            const std::vector<cv::Mat>& rows,
                                            const std::vector<double>& scales, double lo, double hi,
                                            double threshold, double* magnitude) {
    const size_t n = rows.front().cols;
    const double step = (n / 1000.0) * (800.0 / rows.size()) / 8.0;
    const double fineBelow = 8 * step > 1 ? 8 * step : 0.0;
    std::vector<std::pair<double, std::vector<double>>> terms; // (scale, weighted row)
    for (int k = 0; std::pow(1.125, k) < fineBelow; ++k) {
        const double f = std::pow(1.125, k);
        std::vector<double> row = ref::convolve(x, ref::kernel(f));
        for (double& v : row)
            v *= std::pow(f, -0.5);
        terms.emplace_back(f, std::move(row));
    }
    for (size_t i = 0; i < scales.size(); ++i)
        if (!(scales[i] < fineBelow))
            terms.emplace_back(scales[i], ref::toVector(rows[i]));
    std::vector<double> sum(n, 0.0);
    double mag = 0.0;
    for (size_t t = 0; t < terms.size(); ++t) {
        const double s = terms[t].first;
        if (!(lo <= s && s < hi))
            continue;
        std::vector<double> c = terms[t].second;
        for (double& v : c)
            if (std::abs(v) < threshold)
                v = 0.0;
        double m = 0.0;
        const std::vector<double> y = ref::convolve(c, ref::kernel(s), &m);
        const bool fine = s < fineBelow;
        const double w = std::pow(s, -2.5) * (fine ? s * std::log(1.125) / step : 1.0);
        for (size_t j = 0; j < n; ++j)
            sum[j] += w * y[j];
        mag += w * m;
    }
    const double gain = referenceGain(n, rows.size());
    for (double& v : sum)
        v *= gain;
    *magnitude = mag * gain;
    return sum;
}

struct WindowCase {
    const char* name;
    double lo, hi, thresholdFraction;
};

// A random signal of n samples with its grid, rows and largest coefficient magnitude.
struct Analysed {
    std::vector<double> x, scales;
    std::vector<cv::Mat> rows;
    double largest = 0.0;
};

Analysed analysedRandomSignal(int n, unsigned seed) {
    Analysed a;
    a.x = randomSignal(n, seed);
    a.scales = makeScales(n, 800);
    a.rows = waveletTransform(a.x, a.scales);
    double lo = 0, hi = 0;
    coefficientImage(a.rows, lo, hi);
    a.largest = std::max(std::abs(lo), std::abs(hi));
    return a;
}

TEST(ReconstructSignal, EqualsDirectDefinitionForWindowsAndThresholds) {
    for (int n : {1, 11, 257}) {
        const auto [x, scales, rows, largest] = analysedRandomSignal(n, 500 + n);
        const double sMin = scales.front(), sMax = scales.back();
        const WindowCase cases[] = {
            {"everything", 0.0, sMax + 1.0, 0.0},
            {"band", scales[80], scales[400], 0.0},
            {"thresholded", 0.0, sMax + 1.0, 0.2},
            {"thresholded band", scales[80], scales[400], 0.2},
            {"largest scale only", sMax, sMax + 1.0, 0.0},
            {"empty window", sMin, sMin, 0.0},
            {"reversed window", sMax, sMin, 0.0},
            {"threshold above every magnitude", 0.0, sMax + 1.0, 1.5},
        };
        for (const WindowCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "N = " << n << ", " << c.name);
            const double threshold = c.thresholdFraction * largest;
            const cv::Mat r = reconstructSignal(x, rows, scales, c.lo, c.hi, threshold);
            ASSERT_EQ(r.rows, 1);
            ASSERT_EQ(r.cols, n);
            double magnitude = 0.0;
            const std::vector<double> expected =
                referenceReconstruction(x, rows, scales, c.lo, c.hi, threshold, &magnitude);
            expectRowsNear(ref::toVector(r), expected, magnitude, kDftTol);
        }
    }
}

// 800 rows of `n` zeros: a grid fine enough (step n / 8000 <= 1/8) that the reconstruction uses
// the given rows only, so hand-made rows can be placed in front.
std::vector<cv::Mat> zeroRows(int n) {
    std::vector<cv::Mat> rows;
    for (int i = 0; i < 800; ++i)
        rows.push_back(cv::Mat::zeros(1, n, CV_64F));
    return rows;
}

// Up to 1000 samples (step 1/8) the sum is the grid's rows in the window, weighted s^(-5/2), as
// it always was; one sample more and scale 1's row gives way to the first fine scale, 1 itself.
// At 1125 samples the cut 8 steps = 9/8 is itself a fine scale, which stays out: the fine scales
// are those below the cut, and the grid rows from it on (1 + 1/8 + 1/64 the first of them).
TEST(ReconstructionTerms, FineScalesOnlyWhereTheGridIsCoarserThanOneEighth) {
    struct Case {
        int n;
        std::vector<double> fine; // expected fine scales
        size_t terms;             // fine scales and grid rows from the cut on
    };
    const Case cases[] = {
        {1000, {}, 800},
        {1001, {1.0}, 1 + 799},
        {1125, {1.0}, 1 + 799},
        {2000, {1.0, 1.125, 1.265625, 1.423828125, 1.601806640625, 1.802032470703125}, 6 + 796}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "N = " << c.n);
        const std::vector<double> scales = makeScales(c.n, 800);
        const double step = c.n / 8000.0;
        const std::vector<ReconstructionTerm> terms =
            reconstructionTerms(scales, scaleGridStep(c.n, 800), 0.0, 1e9);
        ASSERT_EQ(scaleGridStep(c.n, 800), step);
        size_t t = 0;
        for (; t < c.fine.size(); ++t) {
            ASSERT_LT(t, terms.size());
            EXPECT_EQ(terms[t].row, -1);
            EXPECT_EQ(terms[t].scale, c.fine[t]);
            EXPECT_NEAR(terms[t].weight, std::pow(c.fine[t], -1.5) * std::log(1.125) / step,
                        1e-15 / step);
        }
        // Then every grid row from 8 steps on (all of them where that is at most 1).
        for (size_t i = 0; i < scales.size(); ++i) {
            if (8 * step > 1 && scales[i] < 8 * step)
                continue;
            ASSERT_LT(t, terms.size());
            EXPECT_EQ(terms[t].row, static_cast<int>(i));
            EXPECT_EQ(terms[t].weight, 1.0 / (scales[i] * std::sqrt(scales[i]) * scales[i]));
            ++t;
        }
        EXPECT_EQ(t, terms.size());
        EXPECT_EQ(terms.size(), c.terms);
        for (const ReconstructionTerm& term : terms)
            EXPECT_FALSE(term.row < 0 && term.scale >= 8 * step) << "fine scale " << term.scale;
    }
}

// Grids coarser than 1/8 (over 1000 samples): the fine scales below 8 steps, band and threshold
// applied to them as to the grid's rows. Bands of small scales keep the direct sums short.
TEST(ReconstructSignal, FineScalesOfCoarseGridsEqualDirectSums) {
    for (int n : {1500, 2000}) {
        const auto [x, scales, rows, largest] = analysedRandomSignal(n, 700 + n);
        const WindowCase cases[] = {
            {"small scales", 0.0, scales[30], 0.0},
            {"small scales thresholded", 0.0, scales[30], 0.2},
            {"from between two fine scales", 1.3, scales[40], 0.1},
        };
        for (const WindowCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "N = " << n << ", " << c.name);
            const double threshold = c.thresholdFraction * largest;
            double magnitude = 0.0;
            const std::vector<double> expected =
                referenceReconstruction(x, rows, scales, c.lo, c.hi, threshold, &magnitude);
            const cv::Mat r = reconstructSignal(x, rows, scales, c.lo, c.hi, threshold);
            expectRowsNear(ref::toVector(r), expected, magnitude, kDftTol);
        }
    }
}

// Fine rows are steps of the work like the grid's: counted, and a stop request ends the call.
TEST(ReconstructSignal, CountsEveryTermAndStopsWhenAsked) {
    const int n = 2000;
    const auto [x, scales, rows, largest] = analysedRandomSignal(n, 3);
    const size_t terms = reconstructionTerms(scales, scaleGridStep(n, 800), 0.0, 1e9).size();
    ASSERT_GT(terms, 800u); // six fine rows in place of four grid rows
    int lastDone = 0, lastTotal = 0;
    reconstructSignal(x, rows, scales, 0.0, 1e9, 0.0, [&](int done, int total) {
        lastDone = std::max(lastDone, done);
        lastTotal = total;
        return true;
    });
    EXPECT_EQ(lastTotal, static_cast<int>(terms));
    EXPECT_EQ(lastDone, lastTotal); // the last report is the full count, whoever ran the last term
    int calls = 0;
    EXPECT_THROW(
        reconstructSignal(x, rows, scales, 0.0, 1e9, 0.0, [&](int, int) { return ++calls < 3; }),
        AnalysisCancelled);
}

TEST(ReconstructSignal, WindowIncludesLowerBoundAndExcludesUpperBound) {
    // Rows of one impulse each, so that a used scale leaves its kernel in the sum.
    const std::vector<double> scales = {1.0, 2.0, 3.0};
    std::vector<cv::Mat> rows = zeroRows(64);
    for (int i = 0; i < 3; ++i)
        rows[i].at<double>(0, 32) = 1.0;
    const cv::Mat onlyTwo = reconstructSignal({}, rows, scales, 2.0, 3.0, 0.0);
    const cv::Mat expectTwo = reconstructSignal({}, rows, {1e9, 2.0}, 0.0, 1e8, 0.0);
    EXPECT_LE(cv::norm(onlyTwo, expectTwo, cv::NORM_INF), 1e-15);
    EXPECT_GT(cv::norm(onlyTwo, cv::NORM_INF), 0.0);

    const std::vector<double> nanScales = {std::nan(""), std::nan(""), std::nan("")};
    EXPECT_EQ(cv::norm(reconstructSignal({}, rows, nanScales, 0.0, 1e9, 0.0), cv::NORM_INF), 0.0);
}

TEST(ReconstructSignal, ThresholdKeepsCoefficientsEqualToIt) {
    // One coefficient of magnitude exactly the threshold, one just below it.
    std::vector<cv::Mat> rows = zeroRows(40);
    cv::Mat& row = rows.front();
    row.at<double>(0, 10) = -0.75;
    row.at<double>(0, 30) = std::nextafter(0.75, 0.0);
    const cv::Mat before = row.clone();
    const cv::Mat r = reconstructSignal({}, rows, {1.0}, 0.0, 2.0, 0.75);
    EXPECT_EQ(cv::norm(row, before, cv::NORM_INF), 0.0) << "stored coefficients were changed";
    // Scale 1: kernel peak 1 at w = 5, weight 1.
    EXPECT_NEAR(r.at<double>(0, 10), -0.75 * referenceGain(40, 800), 1e-15);
    EXPECT_NEAR(r.at<double>(0, 30), 0.0, 1e-15);
}

TEST(ReconstructionGain, IsTwoFortyNinthsOnTheStartUpGridAndFollowsTheStep) {
    EXPECT_EQ(reconstructionGain(1000, 800), 0.04081632653061224); // bit for bit
    for (const auto& [n, count] : {std::pair{1, 800}, {2000, 800}, {108000, 800}, {40, 1}})
        EXPECT_DOUBLE_EQ(reconstructionGain(n, count), referenceGain(n, count)) << n;
}

// The noise-free start-up signal stretched to n samples: its slow wave and its burst keep their
// place among the scales of a grid made for n samples.
std::vector<double> stretchedTestSignal(int n) {
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) {
        const double u = i * 1000.0 / n;
        x[i] = std::sin(u / 27.0) + (u >= 400 && u < 600 ? std::sin((u - 400) / 3.0) : 0.0);
    }
    return x;
}

// RMS of y over the RMS of x with x's mean taken out (the wavelet cannot carry a mean), and the
// correlation coefficient of the two.
std::pair<double, double> rmsRatioAndCorrelation(const std::vector<double>& x,
                                                 const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    double sx = 0, sy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
    }
    const double mx = sx / n, my = sy / n;
    double sxx = 0, syy = 0, sxy = 0, yy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
        sxy += (x[i] - mx) * (y[i] - my);
        yy += y[i] * y[i];
    }
    return {std::sqrt(yy / sxx), sxy / std::sqrt(sxx * syy)};
}

TEST(ReconstructSignal, RebuildsTheNoiseFreeStartUpSignal) {
    const std::vector<double> x = stretchedTestSignal(1000);
    const std::vector<double> scales = makeScales(1000, 800);
    const cv::Mat r =
        reconstructSignal(x, waveletTransform(x, scales), scales, 0.0, scales.back() + 1.0, 0.0);
    const auto [rmsRatio, corr] = rmsRatioAndCorrelation(x, ref::toVector(r));
    EXPECT_NEAR(rmsRatio, 1.0, 0.01);
    EXPECT_GT(corr, 0.98);
}

// A full reconstruction keeps the signal's amplitude at every length, not only at the 1000
// samples of the start-up grid. The sanitizer trees leave out the longest.
TEST(ReconstructSignal, FullReconstructionKeepsTheAmplitudeAtEveryLength) {
    for (const int n : sweep<int>({1000, 2000, 20000, 100000}, {1000, 2000, 20000})) {
        SCOPED_TRACE(testing::Message() << "N = " << n);
        const std::vector<double> x = stretchedTestSignal(n);
        const std::vector<double> scales = makeScales(n, 800);
        const cv::Mat r = reconstructSignal(x, waveletTransform(x, scales), scales, 0.0,
                                            scales.back() + 1.0, 0.0);
        const auto [rmsRatio, corr] = rmsRatioAndCorrelation(x, ref::toVector(r));
        EXPECT_NEAR(rmsRatio, 1.0, 0.10);
        EXPECT_GT(corr, 0.98);
    }
}

// A full reconstruction gives every period from 15 samples to a quarter of the signal back at
// its amplitude, at every length. Shorter periods roll off as they do at 1000 samples, where scale
// 1 is the finest the wavelet sees (period 10 comes back at 0.91 there), and are never boosted.
// The sanitizer trees leave out the longest.
TEST(ReconstructSignal, FullReconstructionPassesEveryPeriodAtEveryLength) {
    for (const int n : sweep<int>({1500, 2000, 10000, 100000}, {1500, 2000, 10000})) {
        SCOPED_TRACE(testing::Message() << "N = " << n);
        const std::vector<double> periods = {4, 10, 15, 30, 100, n / 4.0};
        const std::vector<double> gains = fullReconstructionGains(n, periods);
        EXPECT_LE(gains[0], 0.6) << "period 4";
        EXPECT_GE(gains[1], 0.90) << "period 10";
        EXPECT_LE(gains[1], 1.10) << "period 10";
        for (size_t p = 2; p < periods.size(); ++p) {
            EXPECT_GE(gains[p], 0.95) << "period " << periods[p];
            EXPECT_LE(gains[p], 1.10) << "period " << periods[p];
        }
    }
}

} // namespace
