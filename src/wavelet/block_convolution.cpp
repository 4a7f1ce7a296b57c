// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_convolution.h"

#include "coefficient_threshold.h"
#include "kernel_samples.h"
#include "mexican_hat.h"
#include "ordered_fold.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

// Convolves a long signal with a grid of kernels in overlapping FFT blocks, and sums thresholded
// rows back into a signal the same way. The layout comes first; a whole one has no FFT length, so
// the block functions must not be given it. A pass then builds the kernel spectra once, shares
// them between workers, and transforms a block's stretch of signal before its task asks for rows.
// Workers reuse their buffers, so a task must take what it needs from a row before computing the
// next.
Layout layoutFor(int n, const StreamGrid& grid) {
    Layout l;
    l.n = n;
    l.longest = mexicanHatKernelLength(grid.scales.back());
    l.pad = l.longest - 1 - (l.longest - 1) / 2;
    // Blocks of about seven kernels: (F log F) / (F - K) per row is near its least from F = 8 K.
    const int64_t wanted =
        grid.blockRows > 0 ? int64_t(grid.blockRows) + 2 * l.pad : 8 * int64_t(l.longest);
    if (wanted >= int64_t(n) + l.longest || wanted > std::numeric_limits<int>::max() / 2)
        return l;
    l.fft = fastDftLength(static_cast<int>(wanted));
    l.rows = l.fft - 2 * l.pad;
    // Rounding up to a fast length can make one block hold the whole signal; clearing both fields
    // gives the same state as the early return above.
    if (l.rows >= n) {
        l.fft = l.rows = 0;
        return l;
    }
    // Rounds up, so the last block may be short: 1000 samples in blocks of 300 rows make 4 blocks,
    // the last with 100.
    l.blocks = static_cast<int>((int64_t(n) + l.rows - 1) / l.rows);
    return l;
}

namespace {

// Kernel sample l of scale s at row position (l - shift) mod length, in the FFT's split form.
void splitShiftedKernel(double s, int length, int shift, double* even, double* odd) {
    const int half = length / 2;
    std::fill(even, even + half, 0.0);
    std::fill(odd, odd + half, 0.0);
    const int size = mexicanHatKernelLength(s);
    // The remainder of a negative number is negative in C++, hence the second step: length 16 and
    // shift 5 give -5, then 11.
    const int p0 = ((-shift) % length + length) % length;
    // Row positions p0 .. p0 + len - 1 take kernel samples l0 .. l0 + len - 1.
    auto place = [&](int l0, int first, int len) {
        for (const int parity : {0, 1}) {
            // First position in the run with this parity. A run of 5 from 11 puts 12 and 14 in the
            // even half, and 11, 13 and 15 in the odd half, at index p / 2.
            const int p = first + ((first ^ parity) & 1);
            if (p >= first + len)
                continue;
            kernelSamples(l0 + p - first, (first + len - p + 1) / 2, 2, s,
                          (parity ? odd : even) + p / 2);
        }
    };
    // A kernel that starts near the end of the row wraps to position 0: 7 samples from 11 in a row
    // of 16 split into 5 and 2.
    const int head = std::min(size, length - p0);
    place(0, p0, head);
    if (head < size)
        place(head, 0, size - head);
}

} // namespace

KernelSpectra kernelSpectra(const RealFft& fft, const Layout& l, const std::vector<double>& scales,
                            int workers) {
    KernelSpectra k;
    k.bins = fft.bins();
    const int count = static_cast<int>(scales.size());
    k.re.resize(size_t(count) * k.bins);
    k.im.resize(size_t(count) * k.bins);
    const int half = l.fft / 2;
    struct Buffers {
        std::vector<double> row, even, odd, scratch;
    };
    std::vector<Buffers> buffers(workers);
    parallelFor(count, workers, [&](int i, int worker) {
        Buffers& b = buffers[worker];
        // Sized on a worker's first scale and then reused, so a worker that gets no scale
        // allocates nothing.
        if (b.row.empty()) {
            b.row.resize(l.fft);
            b.even.resize(half);
            b.odd.resize(half);
            b.scratch.resize(fft.scratchSize());
        }
        const double s = scales[i];
        const int w = (mexicanHatKernelLength(s) - 1) / 2;
        splitShiftedKernel(s, l.fft, l.pad + w, b.even.data(), b.odd.data());
        for (int m = 0; m < half; ++m) {
            b.row[2 * m] = b.even[m];
            b.row[2 * m + 1] = b.odd[m];
        }
        // Each scale writes its own slice of the shared arrays, so the workers need no lock.
        double* re = k.re.data() + size_t(i) * k.bins;
        double* im = k.im.data() + size_t(i) * k.bins;
        fft.forward(b.row.data(), re, im, b.scratch.data());
        const double factor = mexicanHatRowFactor(s);
        for (int m = 0; m < k.bins; ++m) {
            re[m] *= factor;
            im[m] *= factor;
        }
    });
    return k;
}

void segmentSpectrum(const RealFft& fft, const std::vector<double>& x, const Layout& l, int a,
                     BlockSpace& sp) {
    const int64_t from = int64_t(a) - l.pad;
    for (int q = 0; q < l.fft; ++q) {
        // Negative in the first block, where the stretch starts pad samples before the signal;
        // those positions become zeros.
        const int64_t j = from + q;
        sp.row[q] = (j >= 0 && j < l.n) ? x[j] : 0.0;
    }
    fft.forward(sp.row.data(), sp.segment.re.data(), sp.segment.im.data(), sp.scratch.data());
}

void blockRow(const RealFft& fft, const KernelSpectra& k, int i, BlockSpace& sp) {
    const double *kr = k.reOf(i), *ki = k.imOf(i);
    const double *xr = sp.segment.re.data(), *xi = sp.segment.im.data();
    double *pr = sp.product.re.data(), *pi = sp.product.im.data();
    // Complex product of the two spectra, which is a circular convolution. The first rows
    // positions of the result do not wrap, because rows + 2 pad fits in the FFT length. The
    // segment's spectrum stays intact for the next kernel.
    for (int m = 0; m < k.bins; ++m) {
        pr[m] = xr[m] * kr[m] - xi[m] * ki[m];
        pi[m] = xr[m] * ki[m] + xi[m] * kr[m];
    }
    fft.inverse(pr, pi, sp.row.data(), sp.scratch.data());
}

void forEachBlock(const std::vector<double>& x, const Layout& l, const std::vector<double>& scales,
                  const ProgressCallback& progress, const std::function<void(const Block&)>& task) {
    const int workers = workerCount();
    const RealFft fft(l.fft);
    const KernelSpectra kernels = kernelSpectra(fft, l, scales, workers);
    BlockSpaces spaces(workers, fft);
    ProgressTicker ticker(progress, l.blocks);
    parallelFor(
        l.blocks, workers,
        [&](int b, int worker) {
            BlockSpace& sp = spaces.of(worker);
            const int a = b * l.rows;
            // Done once per block, before the task, since every row the task computes multiplies
            // this spectrum.
            segmentSpectrum(fft, x, l, a, sp);
            task(Block{fft, kernels, sp, ticker, worker, b, a, std::min(l.rows, l.n - a)});
            ticker.tick(worker);
        },
        &ticker);
    // A cancelled pass may have skipped blocks or cut them short, so it must end in an exception
    // and not in a normal return.
    ticker.throwIfCancelled();
}

cv::Mat reconstructBlocks(const std::vector<double>& x, const Layout& l,
                          const std::vector<ReconstructionTerm>& terms, double threshold,
                          const ProgressCallback& progress) {
    const int n = l.n;
    std::vector<double> termScales;
    for (const ReconstructionTerm& t : terms)
        termScales.push_back(t.scale);
    cv::Mat result = cv::Mat::zeros(1, n, CV_64F);
    double* out = result.ptr<double>(0);
    // Block b's sum covers the result's stretch [b rows - pad, b rows - pad + fft).
    OrderedFold<std::vector<double>> fold(l.blocks, [&](int b, const std::vector<double>& u) {
        const int64_t from = int64_t(b) * l.rows - l.pad;
        // Trims what lies outside the signal: block 0 starts at -pad, so its first pad values are
        // dropped. Neighbouring blocks overlap by 2 pad samples, which is why the values are added
        // and not assigned.
        const int q0 = static_cast<int>(std::max<int64_t>(0, -from));
        const int q1 = static_cast<int>(std::min<int64_t>(l.fft, n - from));
        for (int q = q0; q < q1; ++q)
            out[from + q] += u[q];
    });
    forEachBlock(x, l, termScales, progress, [&](const Block& block) {
        BlockSpace& sp = block.space;
        const RealFft& fft = block.fft;
        const KernelSpectra& kernels = block.kernels;
        const int bins = kernels.bins;
        double *sr = sp.sum.re.data(), *si = sp.sum.im.data();
        std::fill_n(sr, bins, 0.0);
        std::fill_n(si, bins, 0.0);
        // Stopping early leaves a partial sum, which is still handed to the fold; the pass then
        // throws, so it is never returned.
        for (int t = 0; t < static_cast<int>(terms.size()) && !block.cancelled(); ++t) {
            block.computeRow(t);
            // A row with no coefficient left adds nothing, so its forward transform is saved.
            if (thresholdRow(sp.row.data(), block.rows, threshold) == 0)
                continue;
            // Positions past the block's rows hold values that belong to other blocks or have
            // wrapped; left in, they would be counted again in the sum.
            std::fill(sp.row.begin() + block.rows, sp.row.end(), 0.0);
            fft.forward(sp.row.data(), sp.product.re.data(), sp.product.im.data(),
                        sp.scratch.data());
            // The kernel spectra carry the row factor 1 / sqrt(s); the way back takes the kernel
            // itself.
            const double weight = terms[t].weight * std::sqrt(terms[t].scale);
            const double *kr = kernels.reOf(t), *ki = kernels.imOf(t);
            const double *pr = sp.product.re.data(), *pi = sp.product.im.data();
            // Terms are added up as spectra, so one inverse transform serves the whole block
            // however many terms there are.
            for (int m = 0; m < bins; ++m) {
                sr[m] += weight * (pr[m] * kr[m] - pi[m] * ki[m]);
                si[m] += weight * (pr[m] * ki[m] + pi[m] * kr[m]);
            }
        }
        fft.inverse(sr, si, sp.row.data(), sp.scratch.data());
        // The kernels were rotated by pad + w for the way forward; the way back needs w - pad,
        // that is 2 pad further: the sum comes out 2 pad samples early, circularly.
        std::vector<double> mine(l.fft);
        const int shift = 2 * l.pad;
        // With pad 4 and length 32, position 8 takes row[0] and position 0 takes row[24]; adding
        // the length keeps the index from going negative.
        for (int q = 0; q < l.fft; ++q)
            mine[q] = sp.row[(q - shift + l.fft) % l.fft];
        // The sum goes over in a vector of its own, because the worker's row is overwritten by its
        // next block, while the fold adds blocks in index order.
        fold.put(block.index, std::move(mine));
    });
    return result;
}

} // namespace engine
