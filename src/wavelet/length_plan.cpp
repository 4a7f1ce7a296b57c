// SPDX-License-Identifier: GPL-3.0-or-later
#include "length_plan.h"

#include "mexican_hat.h"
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

} // namespace engine
