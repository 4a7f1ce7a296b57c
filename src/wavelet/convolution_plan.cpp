// SPDX-License-Identifier: GPL-3.0-or-later
#include "convolution_plan.h"

#include "kernel_samples.h"
#include "parallel.h"
#include "wavelet.h"

#include <algorithm>
#include <cmath>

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

namespace engine {

namespace {

// The shortest circular convolution that gives the N centred samples of the convolution with a
// kernel of K samples exactly: nothing of the full linear convolution may wrap onto them
// (L >= N + K - 1 - w, w = (K - 1) / 2: the kernel's samples past its alignment reach only that far
// beyond the signal), and the kernel, rotated by w, must not overlap itself (L >= K).
int exactConvolutionLength(int n, int kernelLength) {
    const int w = (kernelLength - 1) / 2;
    return std::max(n + kernelLength - 1 - w, kernelLength);
}

} // namespace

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

// The signal is transformed once per FFT length, each kernel is made in the FFT's split form and
// multiplied in, and buffers are reused per thread.
void computeRows(const std::vector<double>& signal, const std::vector<double>& scales,
                 const RowDestination& destination, const RowUse& use,
                 const ProgressCallback& progress) {
    const int n = static_cast<int>(signal.size());
    const int count = static_cast<int>(scales.size());
    if (count == 0)
        return;
    std::vector<int> all(count);
    for (int i = 0; i < count; ++i)
        all[i] = i;
    const LengthPlan plan = planLengths(n, scales, all);
    std::vector<int> scalesOfLength(plan.lengths.size(), 0);
    for (const int g : plan.group)
        ++scalesOfLength[g];
    FftPlans ffts(plan, scalesOfLength);
    SignalSpectra spectra(signal, plan.lengths.size());
    const int workers = workerCount();
    Workspaces workspaces(workers, plan.lengths.back());
    ProgressTicker ticker(progress, count);
    parallelFor(
        count, workers,
        [&](int k, int worker) {
            const int i = plan.order[k];
            const int g = plan.group[k];
            Workspace& ws = workspaces.of(worker, ffts.of(g));
            const Spectrum& x = spectra.of(g, ws);
            const double s = scales[i];
            ws.splitKernel(s);
            double* row = destination ? destination(i) : ws.row.data();
            ws.fft().convolve(ws.kernelEven.data(), ws.kernelOdd.data(), x.re.data(), x.im.data(),
                              1.0 / std::sqrt(s), row, n, ws.scratchSpace());
            if (ffts.done(g))
                spectra.drop(g);
            if (use)
                use(worker, i, row);
            ticker.tick(worker);
        },
        &ticker);
    ticker.throwIfCancelled();
}

} // namespace engine
