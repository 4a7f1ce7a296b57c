// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The sum at the heart of every reconstruction, in memory or streamed over a whole signal.

#include "wavelet.h"

#include <opencv2/core.hpp>

#include <vector>

namespace engine {

// The sum over `terms` of weight times the term's row, its coefficients of |c| < threshold
// zeroed, convolved with mexicanHatKernel(scale): a 1 x n row, without the gain. A term's row is
// rows[term.row] when `rows` is given and term.row >= 0 (never modified); otherwise it is computed
// from `signal` (n samples) as waveletTransform computes a row, and let go. Terms of one FFT length
// are summed in the frequency domain in units of a few, transformed back once per unit, and units
// are added in a fixed order, so the result does not depend on the number of threads.
// `progress` is told of every term; AnalysisCancelled when it asks to stop. `terms` not empty.
cv::Mat sumReconstructionTerms(const std::vector<double>& signal, const std::vector<cv::Mat>* rows,
                               const std::vector<ReconstructionTerm>& terms, int n,
                               double threshold, const ProgressCallback& progress);

} // namespace engine
