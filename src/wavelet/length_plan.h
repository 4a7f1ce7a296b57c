// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which FFT length each scale of a call is convolved at (the fast lengths themselves,
// fastDftLength of wavelet.h, are chosen in length_plan.cpp).

#include <vector>

namespace engine {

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

LengthPlan planLengths(int n, const std::vector<double>& scales, const std::vector<int>& indices);

} // namespace engine
