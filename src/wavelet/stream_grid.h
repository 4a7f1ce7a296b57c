// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The scale grid of a streamed analysis (see streaming.h), apart from the passes that use it so
// that the engine's block convolutions and the programs can name it without the passes.

#include <vector>

// The scale grid of a streamed analysis: the grid that the window uses for a signal of `length`
// samples, applied to a signal of any length, or a logarithmic grid (log_grid.h; ratio > 0).
struct StreamGrid {
    int length = 0;             // the grid's own signal length L (>= 1; 0 for a logarithmic grid)
    std::vector<double> scales; // makeScales(L, count), ascending
    double step = 0.0;          // scaleGridStep(L, count)
    double gain = 0.0;          // reconstructionGain(L, count)
    double ratio = 0.0;         // a logarithmic grid's ratio of consecutive scales; 0: linear
    // Rows per convolution block: 0 chooses (whole-signal convolutions for signals up to a few
    // kernels long, blocks of about seven kernels beyond); a positive value forces blocks of at
    // least that many rows (rounded up to fill a fast FFT length), for tests.
    int blockRows = 0;
};

// The grid of `count` scales for a signal of `gridLength` samples (both >= 1). Does not throw
// beyond std::bad_alloc.
StreamGrid streamGrid(int gridLength, int count);
