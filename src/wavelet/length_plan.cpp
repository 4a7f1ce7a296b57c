// SPDX-License-Identifier: GPL-3.0-or-later
#include "length_plan.h"

#include "available_memory.h"
#include "mexican_hat.h"
#include "parallel.h"
#include "wavelet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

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
// beyond the signal), and the kernel, rotated by w, must not overlap itself (L >= K). In 64 bits,
// so that a kernel of any scale is measured without overflow.
int64_t workingLengthOfKernel(int64_t n, int64_t kernelLength) {
    const int64_t w = (kernelLength - 1) / 2;
    return std::max(n + kernelLength - 1 - w, kernelLength);
}

// The largest kernel length whose working length, rounded up to a fast length when `fast`, is at
// most `longest`; 0 when none is.
int64_t longestKernelWithin(int64_t n, int64_t longest, bool fast) {
    const auto fits = [&](int64_t k) {
        const int64_t exact = workingLengthOfKernel(n, k);
        return exact <= longest && (!fast || (exact <= kLongestWorkingLength &&
                                              fastDftLength(static_cast<int>(exact)) <= longest));
    };
    if (!fits(1))
        return 0;
    int64_t lo = 1, hi = 2 * kLongestWorkingLength; // fits(lo), !fits(hi)
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    return lo;
}

std::string shortest(double v) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

// The largest scale whose kernel has at most `kernel` samples: floor(10 s) + 1 <= kernel, that is
// 10 s < kernel for the exact product.
double largestScaleOfKernel(int64_t kernel) {
    const auto within = [kernel](double s) {
        const double p = 10.0 * s;
        const double e = std::fma(10.0, s, -p);
        return p < double(kernel) || (p == double(kernel) && e < 0);
    };
    double s = double(kernel) / 10;
    while (!within(s))
        s = std::nextafter(s, 0.0);
    while (within(std::nextafter(s, HUGE_VAL)))
        s = std::nextafter(s, HUGE_VAL);
    return s;
}

} // namespace

int64_t exactWorkingLength(int64_t n, double s) {
    const double kernel = std::floor(10.0 * s) + 1; // exact enough far past any bound
    if (!(kernel <= double(4 * kLongestWorkingLength)))
        return 4 * kLongestWorkingLength; // beyond every bound; no overflow
    const int64_t k = s < 2e8 ? mexicanHatKernelLength(s) : static_cast<int64_t>(kernel);
    return workingLengthOfKernel(n, k);
}

uint64_t workingBytes(int64_t length, int workers) {
    return uint64_t(length) * sizeof(double) * (6 * uint64_t(std::max(1, workers)) + 4);
}

void requireScalesInReach(int n, const std::vector<double>& scales, const std::vector<int>& indices,
                          int workers, uint64_t availableBytes) {
    double largest = 0;
    for (const int i : indices)
        if (scales[i] > largest) // NaN passed over
            largest = scales[i];
    if (largest == 0)
        return;
    const int64_t exact = exactWorkingLength(n, largest);
    if (exact > kLongestWorkingLength)
        throw ScaleTooLarge(
            "the scale " + shortest(largest) + " needs a working length of " +
            (exact >= 4 * kLongestWorkingLength ? "more than " : "") + std::to_string(exact) +
            " samples for a signal of " + std::to_string(n) +
            " samples, beyond the longest the engine plans (" +
            std::to_string(kLongestWorkingLength) + "): " + "the largest scale it takes is " +
            shortest(largestScaleOfKernel(longestKernelWithin(n, kLongestWorkingLength, false))));
    const int64_t length = fastDftLength(static_cast<int>(exact));
    const uint64_t needed = workingBytes(length, workers);
    if (needed > availableBytes) {
        const int64_t fitting = int64_t(std::min<uint64_t>(
            availableBytes / workingBytes(1, workers), uint64_t(kLongestWorkingLength)));
        const int64_t kernel = longestKernelWithin(n, fitting, true);
        throw ScaleNeedsMoreMemory(
            "the scale " + shortest(largest) + " needs " + std::to_string(needed / 1000000) +
            " MB of working buffers (a length of " + std::to_string(length) + " samples on " +
            std::to_string(std::max(1, workers)) + " threads), more than the " +
            std::to_string(availableBytes / 1000000) + " MB of memory available: " +
            (kernel == 0
                 ? "no scale fits for a signal of " + std::to_string(n) + " samples"
                 : "the largest scale that fits is " + shortest(largestScaleOfKernel(kernel))));
    }
}

LengthPlan planLengths(int n, const std::vector<double>& scales, const std::vector<int>& indices) {
    // parallelFor runs no more workers than tasks, and each holds its workspace.
    const int workers = std::max(1, std::min(workerCount(), static_cast<int>(indices.size())));
    requireScalesInReach(n, scales, indices, workers, availableMemoryBytes());
    std::vector<int> needed(indices.size());
    int lastExact = -1, lastFast = -1; // neighbouring scales mostly share their fast length
    for (size_t k = 0; k < indices.size(); ++k) {
        const int exact = static_cast<int>(exactWorkingLength(n, scales[indices[k]]));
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

} // namespace engine
