// SPDX-License-Identifier: GPL-3.0-or-later
#include "reconstruction_sum.h"

#include "coefficient_threshold.h"
#include "length_plan.h"
#include "mexican_hat.h"
#include "ordered_fold.h"
#include "parallel.h"
#include "shared_ffts.h"
#include "workspace.h"

#include <algorithm>
#include <cmath>

namespace engine {

// The weighted products of row and kernel spectra are summed in the frequency domain and
// transformed back once per unit: a run of at most kUnitScales terms of one FFT length. Units are
// fixed by the terms alone and added in order, each as soon as it and those before it are done (so
// only a few are held at a time). A computed row is convolved from the signal's spectrum at its
// length, made once by the first term that needs it and dropped with the length's FFT.
cv::Mat sumReconstructionTerms(const std::vector<double>& signal, const std::vector<cv::Mat>* rows,
                               const std::vector<ReconstructionTerm>& terms, int n,
                               double threshold, const ProgressCallback& progress) {
    const int termCount = static_cast<int>(terms.size());
    std::vector<double> termScales(termCount);
    std::vector<int> all(termCount);
    for (int t = 0; t < termCount; ++t) {
        termScales[t] = terms[t].scale;
        all[t] = t;
    }

    const LengthPlan plan = planLengths(n, termScales, all);
    constexpr int kUnitScales = 24;
    struct Unit {
        int first, last; // positions in plan.order
    };
    std::vector<Unit> units;
    for (int k = 0; k < termCount;) {
        int end = k + 1;
        while (end < termCount && end - k < kUnitScales && plan.group[end] == plan.group[k])
            ++end;
        units.push_back({k, end});
        k = end;
    }

    const int workers = workerCount();
    cv::Mat result = cv::Mat::zeros(1, n, CV_64F);
    OrderedFold<cv::Mat> fold(static_cast<int>(units.size()),
                              [&](int, const cv::Mat& unitSum) { result += unitSum; });
    std::vector<int> unitsOfLength(plan.lengths.size(), 0);
    for (const Unit& unit : units)
        ++unitsOfLength[plan.group[unit.first]];
    FftPlans ffts(plan, unitsOfLength);
    SignalSpectra spectra(signal, plan.lengths.size());
    Workspaces workspaces(workers, plan.lengths.back());
    ProgressTicker ticker(progress, termCount);
    parallelFor(
        static_cast<int>(units.size()), workers,
        [&](int u, int worker) {
            const int g = plan.group[units[u].first];
            Workspace& ws = workspaces.of(worker, ffts.of(g));
            const int bins = ws.fft().bins();
            std::fill_n(ws.sum.re.begin(), bins, 0.0);
            std::fill_n(ws.sum.im.begin(), bins, 0.0);
            for (int k = units[u].first; k < units[u].last && !ticker.cancelled(); ++k) {
                const ReconstructionTerm& term = terms[plan.order[k]];
                const double s = term.scale;
                const double* coefficients = nullptr;
                if (rows && term.row >= 0) {
                    coefficients = (*rows)[term.row].ptr<double>(0);
                } else {
                    // The row as the transform computes it, into ws.row (free until the unit's
                    // inverse transform at its end).
                    const Spectrum& x = spectra.of(g, ws);
                    ws.splitKernel(s);
                    ws.fft().convolve(ws.kernelEven.data(), ws.kernelOdd.data(), x.re.data(),
                                      x.im.data(), mexicanHatRowFactor(s), ws.row.data(), n,
                                      ws.scratchSpace());
                    coefficients = ws.row.data();
                }
                const int kept = splitThresholded(coefficients, n, threshold, ws.length() / 2,
                                                  ws.rowEven.data(), ws.rowOdd.data());
                // A row with every coefficient below the threshold adds nothing.
                if (kept > 0) {
                    ws.splitKernel(s);
                    ws.fft().accumulateProduct(ws.rowEven.data(), ws.rowOdd.data(),
                                               ws.kernelEven.data(), ws.kernelOdd.data(),
                                               term.weight, ws.sum.re.data(), ws.sum.im.data(),
                                               ws.scratchSpace());
                }
                ticker.tick(worker);
            }
            ws.fft().inverse(ws.sum.re.data(), ws.sum.im.data(), ws.row.data(), ws.scratchSpace());
            if (ffts.done(g))
                spectra.drop(g);
            fold.put(u, cv::Mat(1, n, CV_64F, ws.row.data()).clone());
        },
        &ticker);
    ticker.throwIfCancelled();
    return result;
}

} // namespace engine
