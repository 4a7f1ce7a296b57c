// SPDX-License-Identifier: GPL-3.0-or-later
// The window's rules around the engine: slider percentages to a scale window and a threshold,
// the whole analysis of a signal, its refusal of values that overflow, and the memory it needs
// and may take.

#include "analysis.h"
#include "analysis_state.h"
#include "available_memory.h"
#include "reference.h"
#include "wavelet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sys/resource.h>

namespace {

// Checks each rule against a second route to the same result: worked arithmetic, the transform
// called directly, or kernel files written by hand. Analysis tests pass a signal through
// analyseSignal and hand the scales and extremes of that same result to reconstructionWindow and
// reconstructSignal. One test also sets the global state first, to tell analysing apart from
// installing. The memory cases each build a small folder tree and give its path as the root, so
// the expected figure follows from the case's own files and limits.
struct PercentCase {
    int threshold, lo, hi;
    double expectMin, expectMax, expectThresholdFraction;
};

TEST(ReconstructionWindow, TurnsPercentagesIntoScalesAndThreshold) {
    const std::vector<double> scales = makeScales(1000, 800); // 1 .. 100.875
    const double range = 99.875;
    // With 800 scales from 1 to 100.875 the step is 0.125. For {20, 10, 50} the window is 1 +
    // 9.9875 = 10.9875 to 1 + 49.9375 = 50.9375. The two ends are special: 0 as lower percentage
    // gives 0.0, below the smallest scale, and 100 as upper percentage gives 101.875, one above
    // the largest.
    const PercentCase cases[] = {
        {0, 0, 100, 0.0, 101.875, 0.0},                       // start-up: everything
        {0, 0, 0, 0.0, 1.0, 0.0},                             // empty: upper bound is sMin itself
        {0, 100, 100, 1.0 + 100 * range / 100, 101.875, 0.0}, // only the largest scale
        {20, 10, 50, 1.0 + 10 * range / 100, 1.0 + 50 * range / 100, 0.2},
        {50, 30, 30, 1.0 + 30 * range / 100, 1.0 + 30 * range / 100, 0.5},
    };
    for (const PercentCase& c : cases) {
        // The extremes -3 and 2 have their larger magnitude on the negative side, so the threshold
        // is a share of 3: 20 % gives 0.6, where the maximum alone would give 0.4.
        const ReconstructionWindow w =
            reconstructionWindow(scales, -3.0, 2.0, c.threshold, c.lo, c.hi);
        // Compared exactly, without a tolerance: the expectations use the same order of operations
        // as the rule, so a reordered formula shows up even when it differs in the last bit.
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
    // Strides of about 1e-7 keep this to some ten million candidates at most, where visiting each
    // double between 1 and 2 would take far too long. If none is found the result is 0.0, which
    // the caller asserts against.
    for (double x = 1.0; x < 2.0; x = std::nextafter(x, 2.0) + 1e-7)
        if (x * 100 / 100 > x)
            return x;
    return 0.0;
}

// For such an x the plain formula at 100 % gives a threshold just above the largest magnitude,
// which no coefficient reaches. The result must therefore be x itself, whether the largest
// magnitude comes from the minimum or from the maximum.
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
    // The transform is linear, so scaling the signal by this factor brings its largest coefficient
    // magnitude close to x, up to rounding.
    const double toX = x / std::max(std::abs(a.coefMin), std::abs(a.coefMax));
    double scaledLargest = 0.0;
    std::vector<double> signal;
    // Each try raises the amplitude by another 1e-9 of itself, so even the last one, k = 199, is
    // only about 2e-7 above the first. The signal is rebuilt from `base` each time, so the factors
    // do not accumulate.
    for (int k = 0; k < 200; ++k) {
        signal = base;
        for (double& v : signal)
            v *= toX * (1.0 + k * 1e-9);
        a = analyseSignal(signal);
        scaledLargest = std::max(std::abs(a.coefMin), std::abs(a.coefMax));
        // Leaving here keeps `signal` and `a` as a matching pair; the reconstruction below needs
        // both from the same try.
        if (scaledLargest * 100 / 100 > scaledLargest)
            break;
    }
    ASSERT_GT(scaledLargest * 100 / 100, scaledLargest) << "scaling did not reach a rounding case";

    const ReconstructionWindow w =
        reconstructionWindow(a.scales, a.coefMin, a.coefMax, 100, 0, 100);
    const cv::Mat r =
        reconstructSignal(signal, a.coefs, a.scales, w.minScale, w.maxScale, w.threshold);
    // A threshold rounded above the largest magnitude would remove every coefficient and leave a
    // reconstruction of zeros.
    EXPECT_GT(cv::norm(r, cv::NORM_INF), 0.0) << "100 % dropped the largest coefficient";
}

TEST(AnalyseSignal, ComputesGridCoefficientsAndImageWithoutTouchingTheState) {
    // Marker values: a single sample and zero extremes differ from what this signal's analysis
    // yields, so a write to the globals by analyseSignal would be seen in the checks further down.
    sgnlData = {1.0};
    coefMin = coefMax = 0.0;
    const std::vector<double> signal = {1.0, -2.0, 3.0, 0.5, 0.0, 4.0, -1.0};
    const Analysis a = analyseSignal(signal);
    EXPECT_EQ(a.scales, makeScales(7, 800));
    ASSERT_EQ(a.coefs.size(), 800u);
    const std::vector<cv::Mat> expected = waveletTransform(signal, a.scales);
    // A norm of exactly 0 asks for the same values as a direct transform, not merely close ones.
    for (size_t i = 0; i < 800; ++i)
        ASSERT_EQ(cv::norm(a.coefs[i], expected[i], cv::NORM_INF), 0.0);
    double lo = 0, hi = 0;
    EXPECT_EQ(cv::norm(a.image, coefficientImage(expected, lo, hi), cv::NORM_INF), 0.0);
    EXPECT_EQ(a.coefMin, lo);
    EXPECT_EQ(a.coefMax, hi);
    EXPECT_EQ(sgnlData.size(), 1u);
    EXPECT_EQ(coefMin, 0.0);

    // Copies are handed over so that `signal` and `a` are still there to compare with the globals
    // afterwards.
    installAnalysis(std::vector<double>(signal), Analysis(a));
    EXPECT_EQ(sgnlData, signal);
    EXPECT_EQ(scaleData, a.scales);
    EXPECT_EQ(waveCoefs.size(), 800u);
    EXPECT_EQ(coefMin, lo);
    EXPECT_EQ(coefMax, hi);
}

TEST(AnalysisMemory, EstimateCoversCoefficientsAndImage) {
    // The coefficients and the image each hold 800 doubles per sample, 6.4 million bytes apiece
    // for 1000 samples. The estimate must cover both, 12.8 million bytes, and stay within half as
    // much again, 19.2 million.
    EXPECT_GE(analysisBytes(1000), 2u * 800 * 1000 * sizeof(double));
    EXPECT_LE(analysisBytes(1000), 3u * 800 * 1000 * sizeof(double));
    const uint64_t gib = uint64_t(1) << 30;
    EXPECT_GE(longestAnalysableSignal(20 * gib), 1000000u)
        << "a million samples must fit in 20 GiB";
    // At 12800 bytes per sample or more, 20 GiB holds fewer than 1.7 million samples. A result
    // near a hundred million would mean that the estimate had lost a large factor.
    EXPECT_LT(longestAnalysableSignal(20 * gib), 100000000u);
    // Together with the next line this pins the exact boundary: the longest length fits and one
    // sample more does not, so the two functions must stay inverse to each other.
    EXPECT_LE(analysisBytes(longestAnalysableSignal(20 * gib)), 20 * gib);
    EXPECT_GT(analysisBytes(longestAnalysableSignal(20 * gib) + 1), 20 * gib);
    EXPECT_GT(availableMemoryBytes(), 0u);
}

// --- values that overflow ------------------------------------------------------------------

struct OverflowCase {
    const char* name;
    int n;
    double magnitude;
    int shape; // 0: constant, 1: a sine of that amplitude, 2: one sample of it among ones
};

// In shape 2 the large sample sits a third of the way in, index 100 of 300. The sine of shape 1
// has a period of about 57 samples, so 300 samples hold some five periods.
std::vector<double> overflowSignal(const OverflowCase& c) {
    std::vector<double> x(c.n);
    for (int i = 0; i < c.n; ++i)
        x[i] = c.shape == 0   ? c.magnitude
               : c.shape == 1 ? c.magnitude * std::sin(i / 9.0)
                              : (i == c.n / 3 ? c.magnitude : 1.0);
    return x;
}

bool allFinite(const cv::Mat& m) {
    // The quiet flag makes checkRange return false instead of throwing; without explicit bounds it
    // looks for NaN and infinity.
    return cv::checkRange(m, true);
}

// Finite samples of large magnitude whose coefficients are not all finite are refused with the
// reason; the same shapes a little smaller are analysed as before. Whether a case overflows is
// told by the transform itself, independently of the check.
TEST(AnalyseSignal, RefusesSignalsWhoseCoefficientsAreNotFinite) {
    // The samples are all finite, below the double limit of about 1.8e308; it is the sums over
    // many samples that overflow. Shape and length therefore matter as much as magnitude: 1e305
    // overflows as a sine but not as one sample among ones, and the constant 1e304 is tried on
    // 1000 samples.
    const OverflowCase cases[] = {
        {"constant 1e306", 300, 1e306, 0},      {"sine 1e305", 300, 1e305, 1},
        {"one sample of 1e306", 300, 1e306, 2}, {"constant 1e304, longer", 1000, 1e304, 0},
        {"constant 1e302", 300, 1e302, 0},      {"one sample of 1e305", 300, 1e305, 2},
    };
    int refused = 0;
    for (const OverflowCase& c : cases) {
        const std::vector<double> x = overflowSignal(c);
        const std::vector<cv::Mat> rows = waveletTransform(x, makeScales(c.n, kScaleCount));
        bool finite = true;
        for (const cv::Mat& r : rows)
            finite = finite && allFinite(r);
        if (finite) {
            EXPECT_NO_THROW(analyseSignal(x)) << c.name;
            continue;
        }
        ++refused;
        try {
            analyseSignal(x);
            // Reached only when nothing was thrown. It records the failure without ending the
            // test, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": analysed although its coefficients are not finite";
        } catch (const ValuesTooLarge& e) {
            EXPECT_EQ(e.stage, ValuesTooLarge::Stage::Analysis) << c.name;
            EXPECT_STREQ(e.what(), "The signal's values are too large to analyse.") << c.name;
        }
    }
    // Guards the test itself: if a changed transform no longer overflowed, the loop would take the
    // finite branch for every case and pass without having seen a refusal.
    EXPECT_EQ(refused, 4) << "the first four cases overflow in the transform";
}

// The check itself, on rows made by hand: one value that is not finite anywhere in any row, and
// extremes whose difference overflows although both are finite.
TEST(RequireFiniteCoefficients, FindsEveryValueThatIsNotFinite) {
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    std::vector<cv::Mat> rows(kScaleCount);
    // Ordinary values within [-1, 1], one per row, so the untouched rows must pass before any bad
    // value is placed.
    for (int i = 0; i < kScaleCount; ++i)
        rows[i] = cv::Mat(1, 5, CV_64F, cv::Scalar(std::sin(i)));
    EXPECT_NO_THROW(requireFiniteCoefficients(rows));
    for (const int threads : {1, 3}) { // one row per task, and rows shared among threads
        setWorkerThreads(threads);
        for (int i = 0; i < kScaleCount; ++i) {
            // Column and bad value cycle with periods 5 and 3, so any fifteen consecutive rows
            // pair every column with every kind of bad value. Row 7, for example, gets plus
            // infinity in column 2.
            const int j = i % 5;
            const double v = bad[i % 3];
            const double kept = rows[i].at<double>(0, j);
            rows[i].at<double>(0, j) = v;
            EXPECT_THROW(requireFiniteCoefficients(rows), ValuesTooLarge)
                << "row " << i << ", column " << j << ", " << v << ", threads " << threads;
            // Putting the old value back leaves exactly one bad value for each check; otherwise an
            // earlier row could cause the throw and hide a row that is not examined.
            rows[i].at<double>(0, j) = kept;
        }
    }
    setWorkerThreads(0);
    const double largest = std::numeric_limits<double>::max();
    // The other entries are at most 1 in magnitude, far below the spacing of doubles at this size,
    // so the difference of the extremes rounds back to `largest`. Adding -largest doubles it to
    // infinity. The two values lie in different rows, so the extremes have to be combined over all
    // rows to notice it.
    rows[10].at<double>(0, 1) = largest;
    EXPECT_NO_THROW(requireFiniteCoefficients(rows)); // max - min is still finite
    rows[700].at<double>(0, 3) = -largest;
    EXPECT_THROW(requireFiniteCoefficients(rows), ValuesTooLarge); // max - min is not
}

// A reconstruction that is not finite is refused with its own reason; a finite one passes.
TEST(RequireFiniteReconstruction, RefusesAReconstructionThatOverflowed) {
    // A sine of amplitude 1e304 over 300 samples: finite coefficients, an overflowing
    // reconstruction (as the engine computes it; checked below before the refusal is).
    const std::vector<double> x = overflowSignal({"sine 1e304", 300, 1e304, 1});
    // If the coefficients themselves overflowed, this call would throw and the test would fail
    // here, so reaching the next line shows that only the reconstruction is at issue.
    const Analysis a = analyseSignal(x);
    // The full range of scales with a threshold of 0 lets all coefficients contribute to the sum.
    const ReconstructionWindow w = reconstructionWindow(a.scales, a.coefMin, a.coefMax, 0, 0, 100);
    const cv::Mat reco =
        reconstructSignal(x, a.coefs, a.scales, w.minScale, w.maxScale, w.threshold);
    ASSERT_FALSE(allFinite(reco)) << "the engine no longer overflows here: choose another case";
    try {
        requireFiniteReconstruction(reco);
        ADD_FAILURE() << "an overflowing reconstruction passed";
    } catch (const ValuesTooLarge& e) {
        EXPECT_EQ(e.stage, ValuesTooLarge::Stage::Reconstruction);
        EXPECT_STREQ(e.what(), kTooLargeToReconstructReason);
    }
    for (const double v :
         {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
        // The bad value goes into the last of nine columns, so a check that stops short of the end
        // of the row would miss it. The row of zeros is checked first to show that the value alone
        // causes the refusal.
        cv::Mat one = cv::Mat::zeros(1, 9, CV_64F);
        EXPECT_NO_THROW(requireFiniteReconstruction(one));
        one.at<double>(0, 8) = v;
        EXPECT_THROW(requireFiniteReconstruction(one), ValuesTooLarge) << v;
    }
}

// --- memory that may be taken --------------------------------------------------------------

// A folder laid out like / with the files the kernel would offer, made by the test.
class FakeRoot {
public:
    FakeRoot() {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/tarvex-memory-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("cannot make a folder for the fixture");
        root = pattern;
    }
    ~FakeRoot() {
        std::error_code ec;
        // The error_code form reports a failed removal through `ec` instead of throwing, which
        // would end the process from a destructor.
        std::filesystem::remove_all(root, ec);
    }
    // A copy would name the same folder, and the first of the two to be destroyed would delete it
    // under the other.
    FakeRoot(const FakeRoot&) = delete;
    FakeRoot& operator=(const FakeRoot&) = delete;

    void write(const std::string& path, const std::string& text) const {
        // The strings are joined by plain concatenation because `path` begins with a slash.
        // Joining with the path operator / would let the absolute path replace the root and write
        // to the real file system.
        const std::filesystem::path p = root + path;
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before anything reads it.
        std::ofstream(p) << text;
    }
    const std::string& path() const { return root; }

private:
    std::string root;
};

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kGiB = uint64_t(1) << 30;

struct MemoryCase {
    const char* name;
    std::map<std::string, std::string> files; // path under the root -> content
    ProcessMemoryLimits limits;
    uint64_t expected;
};

// MemAvailable is 8388608 kB, exactly 8 GiB. The other two lines carry different figures, so
// taking the wrong one changes the result.
const char* const kMeminfo8G = "MemTotal:       16000000 kB\n"
                               "MemFree:         1000000 kB\n"
                               "MemAvailable:    8388608 kB\n";
// VmSize is 512 MiB and VmData 100 MiB, the amounts the cases subtract from the address space and
// data limits.
const char* const kStatus = "Name:\ttarvex-batch\nVmPeak:\t  700000 kB\n"
                            "VmSize:\t  524288 kB\nVmData:\t  102400 kB\n";
// In a mountinfo line the fourth field is the part of the hierarchy that is mounted and the fifth
// the mount point; the file system type follows the lone dash.
const char* const kMountsV2 =
    "24 1 0:22 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 "
    "rw,nsdelegate,memory_recursiveprot\n";
// Version 1 mounts controllers separately, so the memory hierarchy must be picked by the `memory`
// option at the end of its line rather than by taking the first cgroup mount, which here is the
// one for cpu. The last line adds a version 2 hierarchy beside them.
const char* const kMountsV1 =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

// The smallest of the system's free memory, the process's limits less its use, and every
// cgroup's limit less its usage from the process's own up to the root of the hierarchy, with the
// files laid out as the kernel lays them out for cgroup versions 1 and 2.
TEST(AvailableMemory, TakesTheSmallestOfSystemProcessAndCgroupLimits) {
    ProcessMemoryLimits none;
    ProcessMemoryLimits as2G;
    // Less the 512 MiB of VmSize this leaves 1.5 GiB, which is under the 8 GiB of the system.
    as2G.addressSpace = 2 * kGiB;
    ProcessMemoryLimits data1G;
    // Less the 100 MiB of VmData this leaves 924 MiB.
    data1G.data = kGiB;
    // Subtracting 512 MiB from 256 MiB in unsigned arithmetic would wrap round to a huge figure;
    // the case with this limit expects 0.
    ProcessMemoryLimits below;
    below.addressSpace = 256 * kMiB; // under the 512 MiB already mapped
    // The mount point of the version 1 memory hierarchy followed by the path that
    // /proc/self/cgroup gives for the process.
    const std::string slurm = "/sys/fs/cgroup/memory/slurm/uid_1000/job_7";
    // The cgroup files count bytes while meminfo and status count kB. In the case of inactive
    // pages under version 2, the own cgroup has a limit of 300 MiB, usage of 290 and 270 inactive,
    // so 20 are used and 280 are free. Its parent leaves 4096 - (3072 - 1536) = 2560 MiB, so the
    // own cgroup decides. With active pages under version 1, 900 - 100 - 500 = 300 MiB are used of
    // 1024, leaving 724.
    const MemoryCase cases[] = {
        {"MemAvailable only", {{"/proc/meminfo", kMeminfo8G}}, none, 8 * kGiB},
        {"address space limit less VmSize",
         {{"/proc/meminfo", kMeminfo8G}, {"/proc/self/status", kStatus}},
         as2G,
         2 * kGiB - 512 * kMiB},
        {"data limit less VmData",
         {{"/proc/meminfo", kMeminfo8G}, {"/proc/self/status", kStatus}},
         data1G,
         kGiB - 100 * kMiB},
        {"a limit already passed",
         {{"/proc/meminfo", kMeminfo8G}, {"/proc/self/status", kStatus}},
         below,
         0},
        {"v2: the limit of a parent, the own cgroup unlimited",
         {{"/proc/meminfo", kMeminfo8G},
          {"/proc/self/cgroup", "0::/system.slice/job.service\n"},
          {"/proc/self/mountinfo", kMountsV2},
          {"/sys/fs/cgroup/system.slice/memory.max", "4294967296\n"},
          {"/sys/fs/cgroup/system.slice/memory.current", "1073741824\n"},
          {"/sys/fs/cgroup/system.slice/job.service/memory.max", "max\n"},
          {"/sys/fs/cgroup/system.slice/job.service/memory.current", "536870912\n"}},
         none,
         3 * kGiB},
        {"v2: the own cgroup's limit, tighter than its parent's",
         {{"/proc/meminfo", kMeminfo8G},
          {"/proc/self/cgroup", "0::/a/b\n"},
          {"/proc/self/mountinfo", kMountsV2},
          {"/sys/fs/cgroup/a/memory.max", "4294967296\n"},
          {"/sys/fs/cgroup/a/memory.current", "1073741824\n"},
          {"/sys/fs/cgroup/a/b/memory.max", "1073741824\n"},
          {"/sys/fs/cgroup/a/b/memory.current", "805306368\n"}},
         none,
         256 * kMiB},
        {"v2 in a container: the namespace's root is the mount's",
         {{"/proc/meminfo", kMeminfo8G},
          {"/proc/self/cgroup", "0::/\n"},
          {"/proc/self/mountinfo", kMountsV2},
          {"/sys/fs/cgroup/memory.max", "2147483648\n"},
          {"/sys/fs/cgroup/memory.current", "1610612736\n"}},
         none,
         512 * kMiB},
        {"v2 without mountinfo: the usual mount point",
         {{"/proc/meminfo", kMeminfo8G},
          {"/proc/self/cgroup", "0::/job\n"},
          {"/sys/fs/cgroup/job/memory.max", "3221225472\n"},
          {"/sys/fs/cgroup/job/memory.current", "1073741824\n"}},
         none,
         2 * kGiB},
        {"v1: a Slurm job's limit, its ancestors unlimited",
         {{"/proc/meminfo", kMeminfo8G},
          {"/proc/self/cgroup",
           "9:pids:/\n4:memory:/slurm/uid_1000/job_7\n1:cpu,cpuacct:/\n0::/\n"},
          {"/proc/self/mountinfo", kMountsV1},
          {slurm + "/memory.limit_in_bytes", "2147483648\n"},
          {slurm + "/memory.usage_in_bytes", "1610612736\n"},
          {"/sys/fs/cgroup/memory/slurm/memory.limit_in_bytes", "9223372036854771712\n"},
          {"/sys/fs/cgroup/memory/slurm/memory.usage_in_bytes", "8589934592\n"},
          {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "12884901888\n"}},
         none,
         512 * kMiB},
        {"v1 in a container: the mount shows the container's cgroup at its top",
         {{"/proc/meminfo", kMeminfo8G},
          {"/proc/self/cgroup", "4:memory:/docker/0123abcd\n"},
          {"/proc/self/mountinfo",
           "35 31 0:32 /docker/0123abcd /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup "
           "rw,memory\n"},
          {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "1073741824\n"},
          {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "268435456\n"}},
         none,
         768 * kMiB},
        {"v1 and v2 together, with the address space limit: the smallest counts",
         {{"/proc/meminfo", kMeminfo8G},
          {"/proc/self/status", kStatus},
          {"/proc/self/cgroup", "4:memory:/u\n0::/u\n"},
          {"/proc/self/mountinfo", kMountsV1},
          {"/sys/fs/cgroup/memory/u/memory.limit_in_bytes", "6442450944\n"},
          {"/sys/fs/cgroup/memory/u/memory.usage_in_bytes", "1073741824\n"},
          {"/sys/fs/cgroup/unified/u/memory.max", "1342177280\n"},
          {"/sys/fs/cgroup/unified/u/memory.current", "268435456\n"}},
         as2G,
         1024 * kMiB},
        {"v2: inactive file pages are not counted as used, in the own cgroup or a parent's",
         {{"/proc/meminfo", kMeminfo8G},
          {"/proc/self/cgroup", "0::/a/b\n"},
          {"/proc/self/mountinfo", kMountsV2},
          {"/sys/fs/cgroup/a/memory.max", "4294967296\n"},
          {"/sys/fs/cgroup/a/memory.current", "3221225472\n"},
          {"/sys/fs/cgroup/a/memory.stat", "anon 1073741824\nfile 2147483648\n"
                                           "active_file 536870912\ninactive_file 1610612736\n"},
          {"/sys/fs/cgroup/a/b/memory.max", "314572800\n"},
          {"/sys/fs/cgroup/a/b/memory.current", "304087040\n"},
          {"/sys/fs/cgroup/a/b/memory.stat", "anon 10485760\nactive_file 0\n"
                                             "inactive_file 283115520\n"}},
         none,
         280 * kMiB},
        {"v1: the hierarchy's inactive file pages, not the cgroup's own",
         {{"/proc/meminfo", kMeminfo8G},
          {"/proc/self/cgroup", "4:memory:/job\n"},
          {"/proc/self/mountinfo", kMountsV1},
          {"/sys/fs/cgroup/memory/job/memory.limit_in_bytes", "1073741824\n"},
          {"/sys/fs/cgroup/memory/job/memory.usage_in_bytes", "1006632960\n"},
          {"/sys/fs/cgroup/memory/job/memory.stat", "cache 805306368\ninactive_file 1048576\n"
                                                    "total_inactive_file 536870912\n"}},
         none,
         576 * kMiB},
        {"v1: a file just read, cached as active pages, is not counted as used either",
         {{"/proc/meminfo", kMeminfo8G},
          {"/proc/self/cgroup", "4:memory:/job\n"},
          {"/proc/self/mountinfo", kMountsV1},
          {"/sys/fs/cgroup/memory/job/memory.limit_in_bytes", "1073741824\n"},
          {"/sys/fs/cgroup/memory/job/memory.usage_in_bytes", "943718400\n"},
          {"/sys/fs/cgroup/memory/job/memory.stat", "total_rss 314572800\n"
                                                    "total_inactive_file 104857600\n"
                                                    "total_active_file 524288000\n"}},
         none,
         724 * kMiB},
        {"more inactive file pages than usage: nothing is used",
         {{"/proc/meminfo", kMeminfo8G},
          {"/proc/self/cgroup", "0::/c\n"},
          {"/proc/self/mountinfo", kMountsV2},
          {"/sys/fs/cgroup/c/memory.max", "1073741824\n"},
          {"/sys/fs/cgroup/c/memory.current", "1048576\n"},
          {"/sys/fs/cgroup/c/memory.stat", "inactive_file 2097152\n"}},
         none,
         kGiB},
        {"usage above the limit",
         {{"/proc/meminfo", kMeminfo8G},
          {"/proc/self/cgroup", "0::/full\n"},
          {"/proc/self/mountinfo", kMountsV2},
          {"/sys/fs/cgroup/full/memory.max", "1073741824\n"},
          {"/sys/fs/cgroup/full/memory.current", "1073745920\n"}},
         none,
         0},
    };
    for (const MemoryCase& c : cases) {
        // A new folder for each case, removed at the end of the pass, so that files from one case
        // cannot serve as limits in the next.
        FakeRoot root;
        for (const auto& [path, text] : c.files)
            root.write(path, text);
        EXPECT_EQ(availableMemoryBytesFrom(root.path(), c.limits), c.expected) << c.name;
    }
}

TEST(AvailableMemory, TheProcessLimitsAreThoseOfTheSystem) {
    const ProcessMemoryLimits limits = currentMemoryLimits();
    rlimit r{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &r), 0);
    // The soft limit is the one the kernel enforces, hence rlim_cur. Its marker for no limit has
    // to arrive as kNoLimit.
    EXPECT_EQ(limits.addressSpace, r.rlim_cur == RLIM_INFINITY ? kNoLimit : r.rlim_cur);
    ASSERT_EQ(getrlimit(RLIMIT_DATA, &r), 0);
    EXPECT_EQ(limits.data, r.rlim_cur == RLIM_INFINITY ? kNoLimit : r.rlim_cur);
    // The real figures never exceed the system's free memory. Other processes (the tests beside
    // this one) change that figure between two reads: the check reads it before and after, and
    // allows 1 % for a moment in between when more was free than at either read.
    const uint64_t before = availableMemoryBytesFrom("", ProcessMemoryLimits());
    const uint64_t available = availableMemoryBytes();
    const uint64_t after = availableMemoryBytesFrom("", ProcessMemoryLimits());
    // The larger of the two readings is the bound, so memory being freed or taken steadily during
    // the test does not fail it.
    const uint64_t system = std::max(before, after);
    // With 8 GiB free the margin is about 82 MiB.
    EXPECT_LE(available, system + system / 100);
    EXPECT_GT(available, 0u);
}

} // namespace
