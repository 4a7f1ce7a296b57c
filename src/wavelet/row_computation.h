// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rows of a set of scales over a whole signal, as the transform computes them.

#include "wavelet.h"

#include <functional>
#include <vector>

namespace engine {

// Computes the row of every scale over the whole signal (at least one sample): the centred
// convolution with the scale's kernel times 1 / sqrt(s), at the scale's shortest exact FFT length,
// on the engine's threads, each row by one thread alone (so results do not depend on their
// number). Row i goes to destination(i), a buffer of signal.size() doubles, or, where no
// destination is given, to the worker's own buffer; it is then handed to use(worker, i, values)
// where given, which may be called from any worker. Progress counts rows; throws
// AnalysisCancelled when the callback asked to stop.
using RowDestination = std::function<double*(int row)>;
using RowUse = std::function<void(int worker, int row, const double* values)>;
void computeRows(const std::vector<double>& signal, const std::vector<double>& scales,
                 const RowDestination& destination, const RowUse& use,
                 const ProgressCallback& progress);

} // namespace engine
