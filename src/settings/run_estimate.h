// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What denoising over the window's grid for the whole signal will cost, said before it starts.
// That grid's kernels grow with the signal (its coarsest scale is a tenth of it), so every one of
// its 800 rows is a convolution over the whole signal: the time grows faster than the length and
// the memory with it, where a grid of fixed length (a grid length, a reference piece) or a
// logarithmic grid bounded by its lowest frequency take time in proportion to the length and
// bounded memory. A user who did not choose a grid hears of it once, with the estimate.

#include "memory_budget.h"
#include "setting_words.h"

#include <cstdint>
#include <string>

// The estimated cost of a run: wall-clock seconds and bytes at its peak.
struct RunCost {
    double seconds = 0;
    uint64_t bytes = 0;
};

// The cost of denoising n samples (>= 1) with `plan` over the window's grid for the whole signal
// in `passes` passes (1 or 2) on `threads` (>= 1) worker threads: the bytes are commandBytes'; the
// time is 800 rows of n log2(n) at a rate measured on this kind of machine (see the .cpp), shared
// evenly between the threads. An estimate, within a factor of two.
RunCost wholeGridCost(const MemoryPlan& plan, uint64_t n, int passes, int threads);

// The warning for a run of `cost` over the whole signal's grid when it takes longer than a minute
// or more than 1 GB, else empty: one sentence in the caller's words, naming the grid length, the
// reference and the logarithmic grid, without a file's name.
std::string longRunWarning(const RunCost& cost, uint64_t n, const SettingWords& words);
