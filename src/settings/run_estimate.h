// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What denoising over the window's grid for the whole signal will cost, said before it starts.
// That grid's kernels grow with the signal (its coarsest scale is a tenth of it), so every one of
// its 800 rows is a convolution over the whole signal: the time grows faster than the length and
// the memory with it, where a grid of fixed length (a grid length, a reference piece) or a
// logarithmic grid bounded by its lowest frequency take time in proportion to the length and
// bounded memory. A user who did not choose a grid hears of it once, with the estimate.

#include "grid_choice.h"
#include "setting_words.h"
#include "threshold_choice.h"

#include <cstdint>
#include <string>

// The warning for denoising n samples (>= 1) with the threshold `t` over `grid`, the grid gridFor
// made for `g`, when that grid is the whole signal's that nobody chose (no grid length, no
// reference, not logarithmic, not the threshold from the noise) and the run is estimated to take
// longer than a minute or more than 1 GB; else empty. `exact`: the text result has 17 digits.
// One sentence in the caller's words, without a file's name, naming the grid length, the
// reference and the logarithmic grid, with the estimate: the bytes are commandBytes'; the time
// is 800 rows of n log2(n) at a rate measured on this kind of machine (see the .cpp), shared
// evenly between the engine's worker threads, within a factor of two.
std::string longRunWarning(const GridChoice& g, const ThresholdChoice& t, const StreamGrid& grid,
                           uint64_t n, bool exact, const SettingWords& words);
