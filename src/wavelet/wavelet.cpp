#include "wavelet.h"

#include "analysis_state.h"

#include <opencv2/core/hal/hal.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdlib>
#include <cstring>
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
    // Real transforms of odd length cannot use the half-length complex transform and run up to
    // ten times slower (6075 against 6144); multiples of 4 with factors 2, 3 and 5 only are fast.
    for (int length = std::max(4, minimum);; ++length) {
        if (length % 4 != 0)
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

// The FFT length shared by the scales of a grid: long enough for the linear convolution of the
// signal with the longest kernel, so that no circular product wraps around. (Shorter lengths for
// the smaller scales save nothing here: the lengths in between transform slower per sample.)
int commonDftLength(int n, const std::vector<double>& scales, const std::vector<int>& indices) {
    int longest = 1;
    for (const int i : indices)
        longest = std::max(longest, mexicanHatKernelLength(scales[i]));
    return fastDftLength(n + longest - 1);
}

// OpenCV's DFT allocates scratch buffers of the transform's size on every call. With glibc's
// defaults, buffers of a few megabytes are mapped fresh from the system each time and every page
// faults again on first touch, which costs more than the transform itself at 100,000 samples.
// Keeping such buffers in the heap lets later calls reuse pages that are already mapped.
void keepLargeBuffersInTheHeap() {
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    });
#endif
}

// Writes the kernel of scale s into the real row `out` (1 x L), rotated left by
// w = (K - 1) / 2, so that the circular convolution of a zero-padded signal with it has the
// centred convolution in its first N columns: sample l of the kernel goes to (l - w) mod L.
// The samples are those of mexicanHatKernel(s), computed in place.
void rotatedKernel(double s, cv::Mat& out) {
    const int length = out.cols;
    const int size = mexicanHatKernelLength(s);
    const int w = (size - 1) / 2;
    const double c = 5.0 * s;
    double* dst = out.ptr<double>(0);
    // Samples w .. size - 1 go to 0 .. size - 1 - w, samples 0 .. w - 1 to the end of the row.
    for (int l = w; l < size; ++l)
        dst[l - w] = kernelSample(l, c, s);
    std::fill(dst + (size - w), dst + (length - w), 0.0);
    for (int l = 0; l < w; ++l)
        dst[length - w + l] = kernelSample(l, c, s);
}

// Forward (to CCS-packed spectrum) and inverse (scaled, real output) transforms of one real row
// of a fixed length, prepared once: cv::dft works out factors and twiddles and allocates its
// scratch anew on every call, which costs a third of the transform at these lengths. The results
// are those of cv::dft with the same flags. Input and output must be different rows. One
// instance per thread.
class RealDft {
public:
    explicit RealDft(int length)
        : step(static_cast<size_t>(length) * sizeof(double)),
          forward(cv::hal::DFT2D::create(length, 1, CV_64F, 1, 1, 0, 1)),
          inverse(cv::hal::DFT2D::create(
              length, 1, CV_64F, 1, 1,
              CV_HAL_DFT_INVERSE | CV_HAL_DFT_SCALE | CV_HAL_DFT_REAL_OUTPUT, 1)) {}
    void toSpectrum(const cv::Mat& in, cv::Mat& out) {
        forward->apply(in.data, step, out.data, step);
    }
    void toSignal(const cv::Mat& in, cv::Mat& out) {
        inverse->apply(in.data, step, out.data, step);
    }

private:
    size_t step;
    cv::Ptr<cv::hal::DFT2D> forward, inverse;
};

// One thread's buffers for convolutions at one length: its prepared DFTs, the rotated kernel and
// its spectrum, and two rows of scratch. Made on the thread's first task and reused after.
struct Workspace {
    explicit Workspace(int length) : dft(length) {
        for (cv::Mat* m : {&kernel, &kernelSpectrum, &row, &rowSpectrum})
            m->create(1, length, CV_64F);
    }
    // Leaves the spectrum of the rotated kernel of scale s in kernelSpectrum.
    void transformKernel(double s) {
        rotatedKernel(s, kernel);
        dft.toSpectrum(kernel, kernelSpectrum);
    }

    RealDft dft;
    cv::Mat kernel, kernelSpectrum, row, rowSpectrum;
};

// Per-thread workspaces, each made when its thread first asks for it.
class Workspaces {
public:
    Workspaces(int workers, int length) : length(length), spaces(workers) {}
    Workspace& of(int worker) {
        if (!spaces[worker])
            spaces[worker] = std::make_unique<Workspace>(length);
        return *spaces[worker];
    }

private:
    int length;
    std::vector<std::unique_ptr<Workspace>> spaces;
};

// acc += weight * a * b for CCS-packed spectra of real rows of length L (OpenCV's layout for a
// single row: Re0, then Re and Im of each frequency up to the middle, then Re(L/2) when L is even).
void multiplyAccumulateCcs(double* acc, const double* a, const double* b, double weight,
                           int length) {
    acc[0] += weight * a[0] * b[0];
    const int pairsEnd = (length % 2 == 0) ? length - 1 : length;
    for (int j = 1; j < pairsEnd; j += 2) {
        const double re = a[j] * b[j] - a[j + 1] * b[j + 1];
        const double im = a[j] * b[j + 1] + a[j + 1] * b[j];
        acc[j] += weight * re;
        acc[j + 1] += weight * im;
    }
    if (length % 2 == 0)
        acc[length - 1] += weight * a[length - 1] * b[length - 1];
}

// Allocates large matrices on transparent huge pages where the system offers them (madvise
// mode): the first touch of fresh memory is what writing a coefficient image of hundreds of
// megabytes costs most, and huge pages take one fault per 2 MiB instead of one per 4 KiB.
// Matrices under 2 MiB, and every matrix where mmap is not available, use OpenCV's allocator.
class HugePageAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = 0; i < dims; ++i)
            total *= sizes[i];
        if (data0 || total < kHugePage)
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
        munmap(u->origdata, mappedSize(u->size));
        delete u;
    }

    // Never destroyed: matrices of the analysis state live until after static destructors run.
    static cv::MatAllocator* instance() {
        static cv::MatAllocator* const allocator = new HugePageAllocator;
        return allocator;
    }

private:
    static constexpr size_t kHugePage = 2 * 1024 * 1024;
    static size_t mappedSize(size_t bytes) {
        return (bytes + kHugePage - 1) / kHugePage * kHugePage;
    }
};

// A new rows x cols CV_64F matrix, on huge pages when it is large.
cv::Mat largeMatrix(int rows, int cols) {
    cv::Mat m;
    m.allocator = HugePageAllocator::instance();
    m.create(rows, cols, CV_64F);
    return m;
}

} // namespace

// The transform computes every row as the step-by-step definition does (centred convolution
// with the scale's kernel, times 1 / sqrt(s)), but transforms the signal once at a length that
// suits every kernel, convolves with real-to-real spectra, reuses per-thread buffers and spreads
// the scales over the processor's cores. Each row is computed by one thread alone, so results do
// not depend on the number of threads.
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
    const int length = commonDftLength(n, scales, all);
    cv::Mat spectrum = cv::Mat::zeros(1, length, CV_64F);
    std::copy(signal.begin(), signal.end(), spectrum.ptr<double>(0));
    cv::dft(spectrum, spectrum);

    const int workers = workerCount();
    Workspaces workspaces(workers, length);
    ProgressTicker ticker(progress, count);
    parallelFor(
        count, workers,
        [&](int i, int worker) {
            Workspace& ws = workspaces.of(worker);
            const double s = scales[i];
            ws.transformKernel(s);
            cv::mulSpectrums(spectrum, ws.kernelSpectrum, ws.rowSpectrum, 0);
            ws.dft.toSignal(ws.rowSpectrum, ws.row);
            cv::Mat row = largeMatrix(1, n);
            const double f = 1.0 / std::sqrt(s);
            const double* y = ws.row.ptr<double>(0);
            double* r = row.ptr<double>(0);
            for (int j = 0; j < n; ++j)
                r[j] = y[j] * f;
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
// domain and transforms back once. The used scales are split into a fixed number of contiguous
// groups, each summed in scale order by one thread, and the groups are added in order, so the
// result does not depend on the number of threads.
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

    const int length = commonDftLength(n, scales, used);
    constexpr int kGroups = 16;
    const int groups = std::min<int>(kGroups, static_cast<int>(used.size()));
    const int workers = workerCount();
    std::vector<cv::Mat> sums(groups);
    Workspaces workspaces(workers, length);
    ProgressTicker ticker(progress, static_cast<int>(used.size()));
    parallelFor(
        groups, workers,
        [&](int g, int worker) {
            Workspace& ws = workspaces.of(worker);
            cv::Mat sum = cv::Mat::zeros(1, length, CV_64F);
            const int first = g * static_cast<int>(used.size()) / groups;
            const int last = (g + 1) * static_cast<int>(used.size()) / groups;
            for (int u = first; u < last && !ticker.cancelled(); ++u) {
                const int i = used[u];
                const double s = scales[i];
                const double w = 1.0 / (s * std::sqrt(s) * s);
                const double* c = rows[i].ptr<double>(0);
                double* x = ws.row.ptr<double>(0);
                for (int j = 0; j < n; ++j)
                    x[j] = std::abs(c[j]) < threshold ? 0.0 : c[j];
                std::fill(x + n, x + length, 0.0);
                ws.dft.toSpectrum(ws.row, ws.rowSpectrum);
                ws.transformKernel(s);
                multiplyAccumulateCcs(sum.ptr<double>(0), ws.rowSpectrum.ptr<double>(0),
                                      ws.kernelSpectrum.ptr<double>(0), w, length);
                ticker.tick(worker);
            }
            sums[g] = std::move(sum);
        },
        ticker.stopFlag());
    ticker.throwIfCancelled();
    for (int g = 1; g < groups; ++g)
        sums[0] += sums[g];
    cv::Mat full;
    cv::idft(sums[0], full, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    cv::Mat result = full.colRange(0, n).clone();
    result *= kReconstructionGain;
    return result;
}
