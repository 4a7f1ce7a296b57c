// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The frequency response of a full reconstruction (threshold 0, every scale of a grid), measured
// as a user would: a signal made of sinusoids, analysed and rebuilt.

#include "streaming.h"

#include <vector>

// The gain at each of `periods` (in samples, each > 2) for a signal of `n` samples: the amplitude
// that the sinusoid of that period has in the reconstruction of the sum of all of them (unit
// amplitudes, phases 0, 1, 2, ...), fitted by least squares over the middle half of the signal,
// away from the ends where kernels reach past the signal, together with the others and a
// constant. The window's 800-scale grid, in memory: needs memory for 800 rows of n doubles.
std::vector<double> fullReconstructionGains(int n, const std::vector<double>& periods);

// The same over a streamed grid (every row of `grid`, streamedReconstruction): memory for the
// signal and a working set. The middle half must lie farther than the grid's longest kernel from
// the ends for the gains to be the grid's own.
std::vector<double> fullReconstructionGains(int n, const std::vector<double>& periods,
                                            const StreamGrid& grid);
