// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's transform, image and reconstruction against the same computations done step by
// step (one convolveDft per scale), on short and long signals and on grids with even and odd
// kernel lengths; and the engine's FFT against the DFT's and the circular convolution's direct
// sums.

#include "parallel.h"
#include "real_fft.h"
#include "reference.h"
#include "support/stepwise.h"
#include "support/sweeps.h"
#include "wavelet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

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
                                {scales[10], scales[10], 0.0},
                                // From between two fine scales to the middle of the grid.
                                {1.3, scales[400], 0.1 * largest}};
    for (const Setting& st : settings) {
        const cv::Mat a = reconstructSignal(x, slow, scales, st.lo, st.hi, st.threshold);
        double magnitude = 0.0;
        const cv::Mat b =
            stepwise::reconstructSignal(x, slow, scales, st.lo, st.hi, st.threshold, &magnitude);
        ASSERT_EQ(a.cols, n);
        EXPECT_LE(cv::norm(a, b, cv::NORM_INF), kTol * std::max(magnitude, 1e-300))
            << "window [" << st.lo << ", " << st.hi << "), threshold " << st.threshold;
    }
}

// One sample, a few, the start-up grid's 1000, the fine scales past it, and a long signal; the
// sanitizer trees leave out 2000, a second length with the fine scales.
INSTANTIATE_TEST_SUITE_P(Lengths, FastPaths,
                         ::testing::ValuesIn(sweep<int>({1, 7, 1000, 1500, 2000, 4097},
                                                        {1, 7, 1000, 1500, 4097})));

// Multiples of 8 with factors 2, 3 and 5 only, past the multiples of 4096 and 5120.
TEST(FastDftLength, IsTheSmallestFastLengthAtOrAboveTheMinimum) {
    const std::pair<int, int> cases[] = {
        {1, 8},       {5, 8},       {9, 16},        {1000, 1000},     {1001, 1024},    {4096, 4320},
        {4097, 4320}, {5120, 5184}, {10240, 10368}, {112500, 115200}, {131072, 135000}};
    for (const auto& [minimum, length] : cases)
        EXPECT_EQ(fastDftLength(minimum), length) << minimum;
}

// The real FFT against the DFT's direct sum in long double, the angle of each term reduced
// exactly (j k mod L) before its sine and cosine. An FFT's rounding error grows with the log of
// the length times the size of the terms summed; 1e-14 of sum |x| leaves a margin of about a
// hundred over what these lengths show.
class RealFftLengths : public ::testing::TestWithParam<int> {};

TEST_P(RealFftLengths, ForwardIsTheDftAndInverseUndoesIt) {
    const int length = GetParam();
    const RealFft fft(length);
    ASSERT_EQ(fft.length(), length);
    const int bins = length / 2 + 1;
    std::mt19937 gen(length);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(length), re(bins), im(bins), scratch(fft.scratchSize()), back(length);
    for (double& v : x)
        v = dist(gen);
    fft.forward(x.data(), re.data(), im.data(), scratch.data());

    double magnitude = 0.0;
    for (double v : x)
        magnitude += std::abs(v);
    const long double pi = 3.141592653589793238462643383279502884L;
    // The direct sums cost length^2: the sanitizer trees check about 40 bins spread over all,
    // the last included, of a transform that still runs whole.
    const int step = kShortSweeps ? std::max(1, bins / 40) : 1;
    std::vector<int> checked;
    for (int k = 0; k < bins; k += step)
        checked.push_back(k);
    if (checked.back() != bins - 1)
        checked.push_back(bins - 1);
    for (const int k : checked) {
        long double sumRe = 0, sumIm = 0;
        for (int j = 0; j < length; ++j) {
            const long double angle = -2 * pi * ((static_cast<long long>(j) * k) % length) / length;
            sumRe += x[j] * std::cos(angle);
            sumIm += x[j] * std::sin(angle);
        }
        ASSERT_NEAR(re[k], static_cast<double>(sumRe), 1e-14 * magnitude) << "bin " << k;
        ASSERT_NEAR(im[k], static_cast<double>(sumIm), 1e-14 * magnitude) << "bin " << k;
    }

    // The imaginary parts of the first and last bins are zero for a real row and are ignored. The
    // samples are at most 1 in size, and a round trip loses a few ulp per stage.
    im[0] = 5.0;
    im[bins - 1] = -7.0;
    fft.inverse(re.data(), im.data(), back.data(), scratch.data());
    for (int j = 0; j < length; ++j)
        ASSERT_NEAR(back[j], x[j], 1e-13) << "sample " << j;
}

// Every radix alone and mixed, first and later stages, and lengths the engine uses.
INSTANTIATE_TEST_SUITE_P(Lengths, RealFftLengths,
                         ::testing::Values(2, 4, 6, 10, 16, 18, 50, 120, 600, 1024, 1536, 4500));

// The fused convolutions against the circular convolution's direct sum. Lengths with an even
// and an odd half (the middle bin is its own pair only when the half is even).
class RealFftConvolutions : public ::testing::TestWithParam<int> {};

// A real row in the FFT's split form: even samples, then odd samples.
struct SplitRow {
    std::vector<double> even, odd;
    explicit SplitRow(const std::vector<double>& r) : even(r.size() / 2), odd(r.size() / 2) {
        for (size_t i = 0; i < r.size() / 2; ++i) {
            even[i] = r[2 * i];
            odd[i] = r[2 * i + 1];
        }
    }
};

TEST_P(RealFftConvolutions, ConvolveAndAccumulateProductAreCircularConvolutions) {
    const int length = GetParam();
    const RealFft fft(length);
    const int bins = fft.bins();
    std::mt19937 gen(length + 1);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> a(length), b(length), scratch(fft.scratchSize());
    for (double& v : b)
        v = dist(gen);
    const int aCount = length / 3 + 1; // samples past aCount are zero
    for (int j = 0; j < aCount; ++j)
        a[j] = dist(gen);
    // Each output sums `length` products of numbers of at most 1.
    const double tol = 1e-14 * length;
    auto circular = [&](int j) {
        long double sum = 0;
        for (int m = 0; m < aCount; ++m)
            sum += static_cast<long double>(a[m]) * b[((j - m) % length + length) % length];
        return static_cast<double>(sum);
    };

    std::vector<double> aRe(bins), aIm(bins), out(length, 99.0);
    fft.forward(a.data(), aRe.data(), aIm.data(), scratch.data());
    const int count = length - 1; // the last sample is left alone
    SplitRow bSplit(b);
    fft.convolve(bSplit.even.data(), bSplit.odd.data(), aRe.data(), aIm.data(), 0.5, out.data(),
                 count, scratch.data());
    for (int j = 0; j < count; ++j)
        ASSERT_NEAR(out[j], 0.5 * circular(j), tol) << "convolve, sample " << j;
    EXPECT_EQ(out[count], 99.0);

    std::vector<double> sumRe(bins, 0.0), sumIm(bins, 0.0), back(length);
    for (const double weight : {2.0, -1.5}) { // the inputs are used as work space: fresh each time
        SplitRow aSplit(a), bAgain(b);
        fft.accumulateProduct(aSplit.even.data(), aSplit.odd.data(), bAgain.even.data(),
                              bAgain.odd.data(), weight, sumRe.data(), sumIm.data(),
                              scratch.data());
    }
    fft.inverse(sumRe.data(), sumIm.data(), back.data(), scratch.data());
    for (int j = 0; j < length; ++j)
        ASSERT_NEAR(back[j], 0.5 * circular(j), tol) << "accumulateProduct, sample " << j;
}

INSTANTIATE_TEST_SUITE_P(Lengths, RealFftConvolutions,
                         ::testing::Values(2, 4, 6, 10, 12, 30, 120, 1000, 1536));

TEST(RealFftSpectra, RefusesLengthsItCannotTransform) {
    for (const int length : {0, 1, 3, 14, 22, -4})
        EXPECT_THROW(RealFft{length}, std::invalid_argument) << length;
}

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
    const cv::Mat first = reconstructSignal(x, rows, scales, 0.0, 1e9, 0.0);
    for (int run = 0; run < 3; ++run) {
        const cv::Mat again = reconstructSignal(x, rows, scales, 0.0, 1e9, 0.0);
        ASSERT_EQ(cv::norm(first, again, cv::NORM_INF), 0.0);
    }
}

// The worker counts the engine's results must not depend on: one, two, counts that do not divide
// the 800 rows evenly, and more threads than cores.
constexpr int kThreadCounts[] = {1, 2, 3, 5, 16};

// Restores the default worker count however a test ends.
struct WorkerThreads {
    explicit WorkerThreads(int n) { setWorkerThreads(n); }
    ~WorkerThreads() { setWorkerThreads(0); }
};

bool sameBits(const cv::Mat& a, const cv::Mat& b) {
    return a.size == b.size && a.type() == b.type() && a.isContinuous() && b.isContinuous() &&
           std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
}

// The image's extremes are found wherever they lie: a largest and a smallest value planted in
// each row in turn (rows are shared among workers in chunks, and a chunk's first and last rows
// are where a miscount would skip one), under worker counts that cut the rows into 4, 12 and 20
// chunks of unequal boundaries.
TEST(FastPathsImage, FindsTheExtremesInEveryRowPosition) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<cv::Mat> rows(800);
    for (cv::Mat& r : rows) {
        r = cv::Mat(1, 3, CV_64F);
        for (int j = 0; j < 3; ++j)
            r.at<double>(0, j) = dist(gen);
    }
    for (const int threads : {1, 3, 5}) {
        const WorkerThreads workers(threads);
        for (int i = 0; i < 800; ++i) {
            const int k = (i + 400) % 800; // the smallest value's row
            const cv::Mat keptI = rows[i].clone(), keptK = rows[k].clone();
            rows[i].at<double>(0, i % 3) = 7.0;
            rows[k].at<double>(0, k % 3) = -5.0;
            double lo = 0.0, hi = 0.0;
            const cv::Mat image = coefficientImage(rows, lo, hi);
            ASSERT_EQ(hi, 7.0) << "largest in row " << i << ", " << threads << " threads";
            ASSERT_EQ(lo, -5.0) << "smallest in row " << k << ", " << threads << " threads";
            ASSERT_EQ(image.at<double>(i, i % 3), 1.0);
            ASSERT_EQ(image.at<double>(k, k % 3), 0.0);
            keptI.copyTo(rows[i]);
            keptK.copyTo(rows[k]);
        }
    }
}

// Transform, image and reconstruction are the same to the bit whatever the number of workers,
// on a length whose rows share one mapping and on one whose rows come from the heap.
TEST(FastPathsDeterminism, ResultsAreBitIdenticalForEveryWorkerCount) {
    for (const int n : {997, 5300}) {
        std::vector<double> x(n);
        for (int i = 0; i < n; ++i)
            x[i] = std::sin(i * 0.013) + 0.4 * std::cos(i * 0.71) + (i % 17 == 0 ? 0.5 : 0.0);
        const std::vector<double> scales = makeScales(n, 800);
        std::vector<cv::Mat> firstRows;
        cv::Mat firstImage, firstFull, firstBand;
        double firstLo = 0.0, firstHi = 0.0;
        for (const int threads : kThreadCounts) {
            const WorkerThreads workers(threads);
            const std::vector<cv::Mat> rows = waveletTransform(x, scales);
            double lo = 0.0, hi = 0.0;
            const cv::Mat image = coefficientImage(rows, lo, hi);
            const cv::Mat full = reconstructSignal(x, rows, scales, 0.0, scales.back() + 1.0, 0.0);
            const cv::Mat band = reconstructSignal(x, rows, scales, scales[80], scales[500],
                                                   0.3 * std::max(-lo, hi));
            if (threads == kThreadCounts[0]) {
                firstRows = rows;
                firstImage = image;
                firstFull = full;
                firstBand = band;
                firstLo = lo;
                firstHi = hi;
                continue;
            }
            ASSERT_EQ(rows.size(), firstRows.size());
            for (size_t i = 0; i < rows.size(); ++i)
                ASSERT_TRUE(sameBits(rows[i], firstRows[i]))
                    << "row " << i << ", n " << n << ", " << threads << " threads";
            EXPECT_EQ(lo, firstLo);
            EXPECT_EQ(hi, firstHi);
            EXPECT_TRUE(sameBits(image, firstImage)) << n << ", " << threads << " threads";
            EXPECT_TRUE(sameBits(full, firstFull)) << n << ", " << threads << " threads";
            EXPECT_TRUE(sameBits(band, firstBand)) << n << ", " << threads << " threads";
        }
    }
}

// Progress is reported on the calling thread only, yet must hear of steps that other workers
// finish: here worker 0 finishes none, and the last report is still the full count.
TEST(FastPathsProgress, TheCallingThreadReportsOtherWorkersStepsToTheEnd) {
    for (int round = 0; round < 20; ++round) {
        const std::thread::id caller = std::this_thread::get_id();
        bool onlyCaller = true;
        int last = 0;
        const ProgressCallback callback = [&](int done, int) {
            onlyCaller = onlyCaller && std::this_thread::get_id() == caller;
            last = done;
            return true;
        };
        const int tasks = 6;
        std::atomic<int> ticked{0};
        engine::ProgressTicker ticker(callback, tasks);
        engine::parallelFor(
            tasks, 3,
            [&](int, int worker) {
                if (worker == 0)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
                ++ticked;
                ticker.tick(worker);
            },
            &ticker);
        EXPECT_TRUE(onlyCaller);
        EXPECT_EQ(last, ticked.load()) << "round " << round;
    }
}

// A cancel asked while the calling thread waits for the others stops them: without it the task
// below would never end.
TEST(FastPathsProgress, ACancelWhileWaitingStopsTheOtherWorkers) {
    int calls = 0;
    const ProgressCallback callback = [&](int, int) { return ++calls < 3; };
    engine::ProgressTicker ticker(callback, 1000);
    std::atomic<bool> otherStarted{false};
    engine::parallelFor(
        2, 2,
        [&](int, int worker) {
            if (worker == 0) { // hold the second task until the other worker has the first
                while (!otherStarted)
                    std::this_thread::yield();
                return;
            }
            otherStarted = true;
            while (!ticker.cancelled()) {
                ticker.tick(worker);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        &ticker);
    EXPECT_TRUE(ticker.cancelled());
    EXPECT_THROW(ticker.throwIfCancelled(), AnalysisCancelled);
    EXPECT_EQ(calls, 3);
}

} // namespace
