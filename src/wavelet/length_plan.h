// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which FFT length each scale of a call is convolved at (the fast lengths themselves,
// fastDftLength of wavelet.h, are chosen in length_plan.cpp).

#include <cstdint>
#include <vector>

namespace engine {

// The longest working (FFT) length the engine plans, 1.5 * 2^30 samples: the fast length found at
// or above it, and the engine's int arithmetic on lengths, stay below 2^31.
constexpr int64_t kLongestWorkingLength = int64_t(3) << 29;

// The working length a scale s needs for a signal of n samples before it is rounded up to a fast
// length: the shortest exact circular convolution with its kernel of K = floor(10 s) + 1
// samples, max(n + K - 1 - (K - 1) / 2, K). Computed without overflow for any s >= 1.
int64_t exactWorkingLength(int64_t n, double s);

// Bytes the convolutions of a call hold at working length `length` with `workers` threads: each
// thread's Workspace (6 doubles per sample of the length: a row, four half rows, the spectrum
// sum, the FFT's scratch), and the FFT's tables and the signal's spectrum that the threads share
// (4 more).
uint64_t workingBytes(int64_t length, int workers);

// Throws ScaleTooLarge when a scale of `scales` at `indices` needs a working length beyond
// kLongestWorkingLength for a signal of `n` samples, and ScaleNeedsMoreMemory when the buffers of
// the call's longest working length (workingBytes with `workers`) exceed `availableBytes`; each
// names the largest scale within its bound. Scales that are not numbers are passed over (no
// convolution uses them). Allocates nothing; called before anything is.
void requireScalesInReach(int n, const std::vector<double>& scales, const std::vector<int>& indices,
                          int workers, uint64_t availableBytes);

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

// Throws as requireScalesInReach does, with the engine's worker count and the memory the system
// has available, before the plan is made.
LengthPlan planLengths(int n, const std::vector<double>& scales, const std::vector<int>& indices);

} // namespace engine
