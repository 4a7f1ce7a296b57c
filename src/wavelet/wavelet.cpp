#include "wavelet.h"

#include "analysis_state.h"

#include "real_fft.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdint>
#include <cstdlib>
#include <cstring>
#ifdef TARVEX_HAVE_LIBMVEC
#include <immintrin.h>
#endif
#include <mutex>
#include <sys/mman.h>
#include <thread>

std::vector<double> makeTestSignal() {
    const int n = 1000;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = std::sin(i / 27.0);
    for (int j = 0; j < 200; ++j)
        x[400 + j] += std::sin(j / 3.0);
    for (int k = 0; k < n; ++k) {
        const int r = std::rand(); // never negative
        x[k] += (r % 10000 - 5000) / 20000.0;
    }
    return x;
}

std::vector<double> makeScales(int n, int count) {
    std::vector<double> scales;
    if (count <= 0)
        return scales;
    // n / (10 * count) divided once; (1 + n / 10 - 1) / count would round twice.
    const double step = static_cast<double>(n) / (10.0 * count);
    scales.reserve(count);
    for (int i = 0; i < count; ++i)
        scales.push_back(std::fma(static_cast<double>(i), step, 1.0));
    return scales;
}

double reconstructionGain(int samples, int scaleCount) {
    const double step = static_cast<double>(samples) / (10.0 * scaleCount); // as makeScales
    return 16.0 * step / 49.0;
}

int mexicanHatKernelLength(double s) {
    // floor of the exact product 10 * s: p is the product rounded to a double and e the
    // rounding error, so the exact value is p + e. It can only fall below floor(p) when p is a
    // whole number that was rounded up.
    const double p = 10.0 * s;
    const double e = std::fma(10.0, s, -p);
    double m = std::floor(p);
    if (m == p && e < 0.0)
        m -= 1.0;
    return static_cast<int>(m) + 1;
}

namespace {
// Sample l of the kernel at scale s; c = 5 s is the wavelet's centre in samples.
inline double kernelSample(int l, double c, double s) {
    const double t = (l - c) / s;
    return std::exp(-(t * t) / 2.0) * (1.0 - t * t);
}
} // namespace

cv::Mat mexicanHatKernel(double s) {
    const int length = mexicanHatKernelLength(s);
    cv::Mat kernel = cv::Mat::zeros(1, length, CV_64F);
    double* k = kernel.ptr<double>(0);
    const double c = 5.0 * s;
    for (int l = 0; l < length; ++l)
        k[l] = kernelSample(l, c, s);
    return kernel;
}

cv::Mat convolveDft(const cv::Mat& signal, const cv::Mat& kernel) {
    CV_Assert(signal.rows == 1);
    CV_Assert(signal.cols > 0 && kernel.rows == 1 && kernel.cols > 0);
    const int n = signal.cols;
    const int k = kernel.cols;
    const int length = cv::getOptimalDFTSize(n + k - 1);

    cv::Mat a = cv::Mat::zeros(1, length, CV_64F);
    cv::Mat b = cv::Mat::zeros(1, length, CV_64F);
    signal.copyTo(a.colRange(0, n));
    kernel.copyTo(b.colRange(0, k));
    cv::dft(a, a, cv::DFT_COMPLEX_OUTPUT | cv::DFT_ROWS);
    cv::dft(b, b, cv::DFT_COMPLEX_OUTPUT | cv::DFT_ROWS);
    cv::Mat c;
    cv::mulSpectrums(a, b, c, 0, false);
    cv::Mat d;
    cv::idft(c, d, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_ROWS | cv::DFT_REAL_OUTPUT);

    const int w = (k - 1) / 2;
    return d.colRange(w, w + n);
}

int fastDftLength(int minimum) {
    // The real transform runs as a complex one of half the length M. A multiple of 8 makes M a
    // multiple of 4: the first stage is then radix 4 and leaves four interleaved sub-transforms,
    // which the later stages run four at a time. With M twice an odd number the second stage has
    // only two, and such lengths take longer than the next multiple of 8. Multiples of 4096 and
    // 5120 are passed over: their radix-4 and radix-5 stages read and write streams 4 KiB apart,
    // which share their cache sets and run up to half again as long.
    for (int length = (std::max(8, minimum) + 7) / 8 * 8;; length += 8) {
        if (length % 4096 == 0 || length % 5120 == 0)
            continue;
        int rest = length;
        for (const int p : {2, 3, 5})
            while (rest % p == 0)
                rest /= p;
        if (rest == 1)
            return length;
    }
}

namespace {

// Runs fn(task, worker) for task = 0 .. count - 1 on up to `workers` threads, the calling thread
// among them as worker 0; tasks are handed out in order. Returns when all have run, or when
// *stop has become true and the running tasks have ended. The first exception thrown by a task is
// rethrown here after the others have stopped.
void parallelFor(int count, int workers, const std::function<void(int, int)>& fn,
                 const std::atomic<bool>* stop = nullptr) {
    workers = std::max(1, std::min(workers, count));
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto run = [&](int worker) {
        try {
            for (int task = next++; task < count && !(stop && *stop); task = next++)
                fn(task, worker);
        } catch (...) {
            next = count;
            std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    try {
        for (int w = 1; w < workers; ++w)
            threads.emplace_back(run, w);
    } catch (...) {
        // Could not start a thread: the ones started and this one share the work.
    }
    run(0);
    for (std::thread& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

// Counts finished steps from any thread and reports them through the caller's callback on the
// calling thread (worker 0) only. Once the callback has asked to stop, cancelled() is true for
// every thread.
class ProgressTicker {
public:
    ProgressTicker(const ProgressCallback& callback, int total)
        : callback(callback), total(total) {}
    void tick(int worker) {
        const int now = ++done;
        if (worker == 0 && callback && !stop && !callback(now, total))
            stop = true;
    }
    bool cancelled() const { return stop; }
    const std::atomic<bool>* stopFlag() const { return &stop; }
    void throwIfCancelled() const {
        if (stop)
            throw AnalysisCancelled();
    }

private:
    const ProgressCallback& callback;
    const int total;
    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
};

int workerCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

// The shortest circular convolution that gives the N centred samples of the convolution with a
// kernel of K samples exactly: nothing of the full linear convolution may wrap onto them
// (L >= N + K - 1 - w, w = (K - 1) / 2: the kernel's samples past its alignment reach only that far
// beyond the signal), and the kernel, rotated by w, must not overlap itself (L >= K).
int exactConvolutionLength(int n, int kernelLength) {
    const int w = (kernelLength - 1) / 2;
    return std::max(n + kernelLength - 1 - w, kernelLength);
}

// The FFT lengths for a set of scales: each scale is convolved at the shortest fast length that
// is exact for its kernel, so small scales cost less than large ones (on a grid the needed
// lengths run from N to about 1.5 N). Scales of one length form a group; `order` lists the
// scale indices group by group, in their given order within a group, and group[k] is the group
// of order[k].
struct LengthPlan {
    std::vector<int> lengths; // ascending
    std::vector<int> order;
    std::vector<int> group;
};

LengthPlan planLengths(int n, const std::vector<double>& scales, const std::vector<int>& indices) {
    std::vector<int> needed(indices.size());
    int lastExact = -1, lastFast = -1; // neighbouring scales mostly share their fast length
    for (size_t k = 0; k < indices.size(); ++k) {
        const int exact = exactConvolutionLength(n, mexicanHatKernelLength(scales[indices[k]]));
        if (!(lastExact <= exact && exact <= lastFast))
            lastFast = fastDftLength(exact);
        lastExact = exact;
        needed[k] = lastFast;
    }
    LengthPlan plan;
    plan.lengths = needed;
    std::sort(plan.lengths.begin(), plan.lengths.end());
    plan.lengths.erase(std::unique(plan.lengths.begin(), plan.lengths.end()), plan.lengths.end());
    std::vector<std::pair<int, int>> byGroup(indices.size()); // (group, position in indices)
    for (size_t k = 0; k < indices.size(); ++k) {
        const auto at = std::lower_bound(plan.lengths.begin(), plan.lengths.end(), needed[k]);
        byGroup[k] = {static_cast<int>(at - plan.lengths.begin()), static_cast<int>(k)};
    }
    std::sort(byGroup.begin(), byGroup.end());
    for (const auto& [g, k] : byGroup) {
        plan.order.push_back(indices[k]);
        plan.group.push_back(g);
    }
    return plan;
}

// Blocks from this size on are mapped from the system by the allocator (see
// keepLargeBuffersInTheHeap) and so come fresh, page-faulting on first touch, every time; the
// engine maps such memory itself, on huge pages. Smaller blocks come from the heap, which hands
// freed memory out again without faults.
constexpr size_t kMappedFrom = 32 * 1024 * 1024;

// Every call allocates buffers of a few megabytes for a long signal: per-thread work rows, the
// signal's spectrum at each length, partial sums. With glibc's defaults such buffers are mapped
// fresh from the system each time and every page faults again on first touch, which costs as
// much as the transforms at 100,000 samples. Keeping them in the heap lets later calls reuse
// pages that are already mapped.
void keepLargeBuffersInTheHeap() {
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedFrom));
        mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * kMappedFrom));
    });
#endif
}

#ifdef TARVEX_HAVE_LIBMVEC
// glibc's vector exp for AVX2 (libmvec): four doubles at a time, within 4 ulp of exp.
extern "C" __m256d _ZGVdN4v_exp(__m256d);

// kernelSample for l = first, first + stride, ... (count samples), four at a time. The
// exponential is taken from glibc's vector exp only every kRestart vectors and carried between by
// the Gaussian's recurrence, g(t + d) = g(t) * exp(-d t - d^2 / 2) with d = 4 stride / s: two
// products per step, whose rounding stays within about a hundred ulp (2e-14) until the next
// restart. No FMA target: the products and differences of (1 - t^2) round as kernelSample's do.
__attribute__((target("avx2"))) void kernelSamplesAvx2(int first, int count, int stride, double c,
                                                       double s, double* out) {
    constexpr int kRestart = 16;
    const double d = 4.0 * stride / s;
    const __m256d centre = _mm256_set1_pd(c), scale = _mm256_set1_pd(s);
    const __m256d one = _mm256_set1_pd(1.0), minusHalf = _mm256_set1_pd(-0.5);
    const __m256d minusD = _mm256_set1_pd(-d), minusHalfDD = _mm256_set1_pd(-0.5 * d * d);
    // Each step's ratio shrinks by exp(-d^2) from one step to the next.
    const __m256d ratioStep = _mm256_set1_pd(std::exp(-d * d));
    const __m256d lanes = _mm256_set_pd(3.0 * stride, 2.0 * stride, stride, 0.0);
    int m = 0;
    while (m + 4 <= count) {
        __m256d index =
            _mm256_add_pd(_mm256_set1_pd(first + static_cast<double>(m) * stride), lanes);
        __m256d t = _mm256_div_pd(_mm256_sub_pd(index, centre), scale);
        __m256d g = _ZGVdN4v_exp(_mm256_mul_pd(_mm256_mul_pd(t, t), minusHalf));
        __m256d ratio = _ZGVdN4v_exp(_mm256_add_pd(_mm256_mul_pd(minusD, t), minusHalfDD));
        for (const int end = std::min(count, m + 4 * kRestart); m + 4 <= end; m += 4) {
            index = _mm256_add_pd(_mm256_set1_pd(first + static_cast<double>(m) * stride), lanes);
            t = _mm256_div_pd(_mm256_sub_pd(index, centre), scale);
            _mm256_storeu_pd(out + m, _mm256_mul_pd(g, _mm256_sub_pd(one, _mm256_mul_pd(t, t))));
            g = _mm256_mul_pd(g, ratio);
            ratio = _mm256_mul_pd(ratio, ratioStep);
        }
    }
    for (; m < count; ++m)
        out[m] = kernelSample(first + m * stride, c, s);
}
#endif

// Kernel samples l = first, first + stride, ... of scale s into out[0 .. count - 1]: the values
// of mexicanHatKernel(s), to within about a hundred ulp where the vector exp is used.
void kernelSamples(int first, int count, int stride, double s, double* out) {
    const double c = 5.0 * s;
#ifdef TARVEX_HAVE_LIBMVEC
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        kernelSamplesAvx2(first, count, stride, c, s, out);
        return;
    }
#endif
    for (int m = 0; m < count; ++m)
        out[m] = kernelSample(first + m * stride, c, s);
}

// Writes the kernel of scale s, rotated left by w = (K - 1) / 2 in a row of `length` samples, in
// the FFT's split form (see RealFft): even[i] and odd[i] receive row samples 2 i and 2 i + 1,
// i < length / 2. Rotated, the circular convolution of a zero-padded signal with it has the
// centred convolution in its first N samples: kernel sample l goes to row sample
// (l - w) mod length. length >= K, even.
void splitRotatedKernel(double s, int length, double* even, double* odd) {
    const int size = mexicanHatKernelLength(s);
    const int w = (size - 1) / 2;
    const int half = length / 2;
    // Row samples 0 .. size - w - 1 hold kernel samples w .. size - 1, samples length - w ..
    // length - 1 hold 0 .. w - 1, and the rest are zero.
    for (const int parity : {0, 1}) {
        double* out = parity ? odd : even;
        const int head = std::max(0, (size - w - parity + 1) / 2);
        const int tail = (length - w - parity + 1) / 2; // first i with 2 i + parity >= length - w
        kernelSamples(w + parity, head, 2, s, out);
        std::fill(out + head, out + tail, 0.0);
        kernelSamples(2 * tail + parity - (length - w), half - tail, 2, s, out + tail);
    }
}

// The coefficients c[0 .. n - 1] with those below the threshold in magnitude set to zero, as a
// row of 2 half samples (zeros past n) in the FFT's split form: even[i] = c[2 i], odd[i] =
// c[2 i + 1]. Returns how many were kept.
int splitThresholded(const double* c, int n, double threshold, int half, double* even,
                     double* odd) {
    int kept = 0;
    auto keep = [&](double v) {
        const bool below = std::abs(v) < threshold;
        kept += below ? 0 : 1;
        return below ? 0.0 : v;
    };
    const int pairs = n / 2;
    for (int i = 0; i < pairs; ++i) {
        even[i] = keep(c[2 * i]);
        odd[i] = keep(c[2 * i + 1]);
    }
    int i = pairs;
    if (n % 2 != 0) {
        even[i] = keep(c[n - 1]);
        odd[i] = 0.0;
        ++i;
    }
    std::fill(even + i, even + half, 0.0);
    std::fill(odd + i, odd + half, 0.0);
    return kept;
}

// The FFTs of a call, one per length of its LengthPlan, each made by the first thread that needs
// it, then shared, and dropped when the last of its `users` (tasks of that length) is done, so
// that only the lengths in use hold their tables.
class FftPlans {
public:
    FftPlans(const LengthPlan& plan, const std::vector<int>& users)
        : lengths(plan.lengths), made(plan.lengths.size()), ffts(plan.lengths.size()),
          remaining(plan.lengths.size()) {
        for (size_t g = 0; g < users.size(); ++g)
            remaining[g] = users[g];
    }
    const RealFft& of(int group) {
        std::call_once(made[group],
                       [&] { ffts[group] = std::make_unique<RealFft>(lengths[group]); });
        return *ffts[group];
    }
    // One user of the group is done with its FFT; returns whether it was the last.
    bool done(int group) {
        if (--remaining[group] != 0)
            return false;
        ffts[group].reset();
        return true;
    }

private:
    std::vector<int> lengths;
    std::vector<std::once_flag> made;
    std::vector<std::unique_ptr<RealFft>> ffts;
    std::vector<std::atomic<int>> remaining;
};

// A spectrum in the FFT's split form: real and imaginary parts of bins 0 .. M.
struct Spectrum {
    std::vector<double> re, im;
    void resize(int bins) {
        re.resize(bins);
        im.resize(bins);
    }
};

// One thread's buffers for convolutions, allocated once for the longest length of the call: a
// real row, two rows in the FFT's split form (the kernel, and the reconstruction's thresholded
// coefficients), a spectrum sum and the FFT's scratch. use() selects the FFT (and so the length)
// of the next convolutions.
class Workspace {
public:
    explicit Workspace(int capacity)
        : row(capacity), kernelEven(capacity / 2), kernelOdd(capacity / 2), rowEven(capacity / 2),
          rowOdd(capacity / 2), scratch(2 * static_cast<size_t>(capacity)) {
        sum.resize(capacity / 2 + 1);
    }
    void use(const RealFft& f) { current = &f; }
    const RealFft& fft() const { return *current; }
    int length() const { return current->length(); }
    double* scratchSpace() { return scratch.data(); }

    // Leaves the kernel of scale s, rotated for the current length, in kernelEven and kernelOdd.
    void splitKernel(double s) {
        splitRotatedKernel(s, length(), kernelEven.data(), kernelOdd.data());
    }

    std::vector<double> row, kernelEven, kernelOdd, rowEven, rowOdd;
    Spectrum sum;

private:
    const RealFft* current = nullptr;
    std::vector<double> scratch;
};

// Per-thread workspaces, each made when its thread first asks for it.
class Workspaces {
public:
    Workspaces(int workers, int capacity) : capacity(capacity), spaces(workers) {}
    Workspace& of(int worker, const RealFft& fft) {
        if (!spaces[worker])
            spaces[worker] = std::make_unique<Workspace>(capacity);
        spaces[worker]->use(fft);
        return *spaces[worker];
    }

private:
    int capacity;
    std::vector<std::unique_ptr<Workspace>> spaces;
};

// Rows of one transform, carved from one mapping on huge pages: written once each, hundreds of
// rows of a long signal would otherwise take one page fault per 4 KiB, which costs more than
// their convolutions. Each row still has its own buffer and its own reference count; the mapping
// goes when the last of its rows goes (the transform's own reference ends when it returns).
class RowArena {
public:
    static constexpr size_t kHugePage = 2 * 1024 * 1024;

    RowArena(int rows, size_t rowBytes) : slotBytes((rowBytes + 63) / 64 * 64) {
        // Mapped one huge page longer so that the rows can start on a huge-page boundary.
        mapped = (slotBytes * rows + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
        base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            CV_Error(cv::Error::StsNoMem, "Failed to map memory for coefficient rows");
        const auto address = reinterpret_cast<uintptr_t>(base);
        first = reinterpret_cast<uchar*>((address + kHugePage - 1) / kHugePage * kHugePage);
        madvise(first, mapped - static_cast<size_t>(first - static_cast<uchar*>(base)),
                MADV_HUGEPAGE);
    }
    RowArena(const RowArena&) = delete;
    RowArena& operator=(const RowArena&) = delete;

    uchar* slot(int i) const { return first + slotBytes * static_cast<size_t>(i); }
    void acquire() { ++references; }
    void release() {
        if (--references == 0) {
            munmap(base, mapped);
            delete this;
        }
    }

private:
    ~RowArena() = default;
    size_t slotBytes;
    size_t mapped = 0;
    void* base = nullptr;
    uchar* first = nullptr;
    std::atomic<int> references{1};
};

// Allocates large matrices on transparent huge pages where the system offers them (madvise
// mode): the first touch of fresh memory is what writing a coefficient image of hundreds of
// megabytes costs most, and huge pages take one fault per 2 MiB instead of one per 4 KiB.
// Matrices under kMappedFrom use OpenCV's allocator, and so the heap.
// It also releases the rows of a RowArena, which arenaRow hands out.
class HugePageAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = 0; i < dims; ++i)
            total *= sizes[i];
        if (data0 || total < kMappedFrom)
            return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data0, step, flags,
                                                        usage);
        size_t rowBytes = CV_ELEM_SIZE(type); // continuous: each step is the size of what it spans
        for (int i = dims - 1; i >= 0; --i) {
            if (step)
                step[i] = rowBytes;
            rowBytes *= sizes[i];
        }
        void* data = mmap(nullptr, mappedSize(total), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED)
            CV_Error(cv::Error::StsNoMem, "Failed to map memory for a large matrix");
        madvise(data, mappedSize(total), MADV_HUGEPAGE);
        cv::UMatData* u = new cv::UMatData(this);
        u->data = u->origdata = static_cast<uchar*>(data);
        u->size = total;
        return u;
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override {
        return u != nullptr;
    }
    void deallocate(cv::UMatData* u) const override {
        if (!u)
            return;
        CV_Assert(u->urefcount == 0 && u->refcount == 0);
        if (u->userdata)
            static_cast<RowArena*>(u->userdata)->release();
        else
            munmap(u->origdata, mappedSize(u->size));
        delete u;
    }

    // Never destroyed: matrices of the analysis state live until after static destructors run.
    static cv::MatAllocator* instance() {
        static cv::MatAllocator* const allocator = new HugePageAllocator;
        return allocator;
    }

private:
    static size_t mappedSize(size_t bytes) {
        return (bytes + RowArena::kHugePage - 1) / RowArena::kHugePage * RowArena::kHugePage;
    }
};

// A new rows x cols CV_64F matrix, on huge pages when it is large.
cv::Mat largeMatrix(int rows, int cols) {
    cv::Mat m;
    m.allocator = HugePageAllocator::instance();
    m.create(rows, cols, CV_64F);
    return m;
}

// Row i of `arena` as a new 1 x n CV_64F matrix that owns its slot, as if it had been allocated
// on its own (reference count 1); the arena lives until its last row is released.
cv::Mat arenaRow(RowArena& arena, int i, int n) {
    uchar* data = arena.slot(i);
    cv::Mat row(1, n, CV_64F, data);
    cv::UMatData* u = new cv::UMatData(HugePageAllocator::instance());
    u->data = u->origdata = data;
    u->size = static_cast<size_t>(n) * sizeof(double);
    u->userdata = &arena;
    u->refcount = 1;
    arena.acquire();
    row.u = u;
    row.allocator = HugePageAllocator::instance();
    return row;
}

} // namespace

// The transform computes every row as the step-by-step definition does (centred convolution
// with the scale's kernel, times 1 / sqrt(s)), but convolves each scale at the shortest fast
// length that is exact for it, transforms the signal once per length, convolves with real-to-real
// spectra, reuses per-thread buffers and spreads the scales over the processor's cores. Each row
// is computed by one thread alone, so results do not depend on the number of threads.
std::vector<cv::Mat> waveletTransform(const std::vector<double>& signal, std::vector<double> scales,
                                      const ProgressCallback& progress) {
    const int n = static_cast<int>(signal.size());
    CV_Assert(n > 0 || scales.empty());
    const int count = static_cast<int>(scales.size());
    std::vector<cv::Mat> rows(count);
    if (count == 0)
        return rows;
    keepLargeBuffersInTheHeap();

    std::vector<int> all(count);
    for (int i = 0; i < count; ++i)
        all[i] = i;
    const LengthPlan plan = planLengths(n, scales, all);

    std::vector<int> scalesOfLength(plan.lengths.size(), 0);
    for (const int g : plan.group)
        ++scalesOfLength[g];
    FftPlans ffts(plan, scalesOfLength);
    // The signal's spectrum at each length, made by the first task that needs it and dropped
    // with the length's FFT after the last, so that only the lengths in use are held.
    struct SignalSpectrum {
        std::once_flag made;
        Spectrum spectrum;
    };
    std::vector<SignalSpectrum> spectra(plan.lengths.size());

    const size_t rowBytes = static_cast<size_t>(n) * sizeof(double);
    std::unique_ptr<RowArena, void (*)(RowArena*)> arena(nullptr,
                                                         [](RowArena* a) { a->release(); });
    if (rowBytes * count >= kMappedFrom)
        arena.reset(new RowArena(count, rowBytes));

    const int workers = workerCount();
    Workspaces workspaces(workers, plan.lengths.back());
    ProgressTicker ticker(progress, count);
    parallelFor(
        count, workers,
        [&](int k, int worker) {
            const int i = plan.order[k];
            const int g = plan.group[k];
            Workspace& ws = workspaces.of(worker, ffts.of(g));
            SignalSpectrum& x = spectra[g];
            std::call_once(x.made, [&] {
                std::fill(ws.row.begin() + n, ws.row.begin() + ws.length(), 0.0);
                std::copy(signal.begin(), signal.end(), ws.row.begin());
                x.spectrum.resize(ws.fft().bins());
                ws.fft().forward(ws.row.data(), x.spectrum.re.data(), x.spectrum.im.data(),
                                 ws.scratchSpace());
            });
            const double s = scales[i];
            ws.splitKernel(s);
            cv::Mat row = arena ? arenaRow(*arena, i, n) : largeMatrix(1, n);
            ws.fft().convolve(ws.kernelEven.data(), ws.kernelOdd.data(), x.spectrum.re.data(),
                              x.spectrum.im.data(), 1.0 / std::sqrt(s), row.ptr<double>(0), n,
                              ws.scratchSpace());
            if (ffts.done(g))
                x.spectrum = Spectrum();
            rows[i] = std::move(row);
            ticker.tick(worker);
        },
        ticker.stopFlag());
    ticker.throwIfCancelled();
    return rows;
}

// One pass over the rows finds the extremes, a second writes the normalised image directly, so
// the image is written once and never read back; rows are shared among the cores.
cv::Mat coefficientImage(const std::vector<cv::Mat>& rows, double& minOut, double& maxOut) {
    const int n = rows.front().cols;
    const int r = static_cast<int>(rows.size());
    const int workers = workerCount();
    const int chunks = std::min(r, workers * 4);

    std::vector<double> chunkMin(chunks), chunkMax(chunks);
    parallelFor(chunks, workers, [&](int c, int) {
        double lo = 0.0, hi = 0.0;
        cv::minMaxLoc(rows[c * r / chunks], &lo, &hi);
        for (int i = c * r / chunks + 1; i < (c + 1) * r / chunks; ++i) {
            double rowLo = 0.0, rowHi = 0.0;
            cv::minMaxLoc(rows[i], &rowLo, &rowHi);
            lo = std::min(lo, rowLo);
            hi = std::max(hi, rowHi);
        }
        chunkMin[c] = lo;
        chunkMax[c] = hi;
    });
    minOut = *std::min_element(chunkMin.begin(), chunkMin.end());
    maxOut = *std::max_element(chunkMax.begin(), chunkMax.end());

    const double lo = minOut;
    const double factor = (minOut != maxOut) ? 1.0 / (maxOut - minOut) : 1.0;
    cv::Mat image = largeMatrix(r, n);
    parallelFor(chunks, workers, [&](int c, int) {
        for (int i = c * r / chunks; i < (c + 1) * r / chunks; ++i) {
            const double* src = rows[i].ptr<double>(0);
            double* dst = image.ptr<double>(i);
            for (int j = 0; j < n; ++j)
                dst[j] = (src[j] - lo) * factor;
        }
    });
    return image;
}

cv::Mat coefficientImage(const std::vector<cv::Mat>& rows) {
    return coefficientImage(rows, coefMin, coefMax);
}

// The reconstruction sums the weighted products of row and kernel spectra in the frequency
// domain and transforms back once per unit: a run of at most kUnitScales used scales of one FFT
// length. Units are fixed by the scales alone and added in order, each as soon as it and those
// before it are done (so only a few are held at a time), and the result does not depend on the
// number of threads.
cv::Mat reconstructSignal(const std::vector<cv::Mat>& rows, std::vector<double> scales,
                          double minScale, double maxScale, double threshold,
                          const ProgressCallback& progress) {
    const int n = rows.front().cols;
    std::vector<int> used;
    for (size_t i = 0; i < scales.size(); ++i) {
        const double s = scales[i];
        // A scale that is not a number fails both comparisons and is left out.
        if (minScale <= s && s < maxScale)
            used.push_back(static_cast<int>(i));
    }
    if (used.empty())
        return cv::Mat::zeros(1, n, CV_64F);
    keepLargeBuffersInTheHeap();

    const LengthPlan plan = planLengths(n, scales, used);
    constexpr int kUnitScales = 24;
    struct Unit {
        int first, last; // positions in plan.order
    };
    std::vector<Unit> units;
    const int usedCount = static_cast<int>(used.size());
    for (int k = 0; k < usedCount;) {
        int end = k + 1;
        while (end < usedCount && end - k < kUnitScales && plan.group[end] == plan.group[k])
            ++end;
        units.push_back({k, end});
        k = end;
    }

    const int workers = workerCount();
    std::vector<cv::Mat> partial(units.size());
    cv::Mat result = cv::Mat::zeros(1, n, CV_64F);
    size_t folded = 0; // units added to result so far
    std::mutex foldMutex;
    std::vector<int> unitsOfLength(plan.lengths.size(), 0);
    for (const Unit& unit : units)
        ++unitsOfLength[plan.group[unit.first]];
    FftPlans ffts(plan, unitsOfLength);
    Workspaces workspaces(workers, plan.lengths.back());
    ProgressTicker ticker(progress, usedCount);
    parallelFor(
        static_cast<int>(units.size()), workers,
        [&](int u, int worker) {
            Workspace& ws = workspaces.of(worker, ffts.of(plan.group[units[u].first]));
            const int bins = ws.fft().bins();
            std::fill_n(ws.sum.re.begin(), bins, 0.0);
            std::fill_n(ws.sum.im.begin(), bins, 0.0);
            for (int k = units[u].first; k < units[u].last && !ticker.cancelled(); ++k) {
                const int i = plan.order[k];
                const double s = scales[i];
                const double w = 1.0 / (s * std::sqrt(s) * s);
                const int kept =
                    splitThresholded(rows[i].ptr<double>(0), n, threshold, ws.length() / 2,
                                     ws.rowEven.data(), ws.rowOdd.data());
                // A row with every coefficient below the threshold adds nothing.
                if (kept > 0) {
                    ws.splitKernel(s);
                    ws.fft().accumulateProduct(ws.rowEven.data(), ws.rowOdd.data(),
                                               ws.kernelEven.data(), ws.kernelOdd.data(), w,
                                               ws.sum.re.data(), ws.sum.im.data(),
                                               ws.scratchSpace());
                }
                ticker.tick(worker);
            }
            ws.fft().inverse(ws.sum.re.data(), ws.sum.im.data(), ws.row.data(), ws.scratchSpace());
            ffts.done(plan.group[units[u].first]);
            cv::Mat mine = cv::Mat(1, n, CV_64F, ws.row.data()).clone();
            std::lock_guard<std::mutex> lock(foldMutex);
            partial[u] = std::move(mine);
            for (; folded < partial.size() && !partial[folded].empty(); ++folded) {
                result += partial[folded];
                partial[folded].release();
            }
        },
        ticker.stopFlag());
    ticker.throwIfCancelled();
    result *= reconstructionGain(n, static_cast<int>(rows.size()));
    return result;
}
