// SPDX-License-Identifier: GPL-3.0-or-later
// The fast transform, coefficient image and reconstruction.

#include "wavelet.h"

#include "analysis_state.h"
#include "convolution_plan.h"
#include "kernel_samples.h"
#include "memory.h"
#include "parallel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

using namespace engine;

// The transform computes every row as the step-by-step definition does (centred convolution
// with the scale's kernel, times 1 / sqrt(s)), but convolves each scale at the shortest fast
// length that is exact for it, transforms the signal once per length, convolves with real-to-real
// spectra, reuses per-thread buffers and spreads the scales over the processor's cores. Each row
// is computed by one thread alone, so results do not depend on the number of threads.
std::vector<cv::Mat> waveletTransform(const std::vector<double>& signal, std::vector<double> scales,
                                      const ProgressCallback& progress) {
    const int n = static_cast<int>(signal.size());
    CV_Assert(n > 0 || scales.empty());
    const int count = static_cast<int>(scales.size());
    std::vector<cv::Mat> rows(count);
    if (count == 0)
        return rows;

    std::vector<int> all(count);
    for (int i = 0; i < count; ++i)
        all[i] = i;
    const LengthPlan plan = planLengths(n, scales, all);

    std::vector<int> scalesOfLength(plan.lengths.size(), 0);
    for (const int g : plan.group)
        ++scalesOfLength[g];
    FftPlans ffts(plan, scalesOfLength);
    // The signal's spectrum at each length, made by the first task that needs it and dropped
    // with the length's FFT after the last, so that only the lengths in use are held.
    struct SignalSpectrum {
        std::once_flag made;
        Spectrum spectrum;
    };
    std::vector<SignalSpectrum> spectra(plan.lengths.size());

    const size_t rowBytes = static_cast<size_t>(n) * sizeof(double);
    std::unique_ptr<RowArena, void (*)(RowArena*)> arena(nullptr,
                                                         [](RowArena* a) { a->release(); });
    if (rowBytes * count >= kMappedFrom)
        arena.reset(new RowArena(count, rowBytes));

    const int workers = workerCount();
    Workspaces workspaces(workers, plan.lengths.back());
    ProgressTicker ticker(progress, count);
    parallelFor(
        count, workers,
        [&](int k, int worker) {
            const int i = plan.order[k];
            const int g = plan.group[k];
            Workspace& ws = workspaces.of(worker, ffts.of(g));
            SignalSpectrum& x = spectra[g];
            std::call_once(x.made, [&] {
                std::fill(ws.row.begin() + n, ws.row.begin() + ws.length(), 0.0);
                std::copy(signal.begin(), signal.end(), ws.row.begin());
                x.spectrum.resize(ws.fft().bins());
                ws.fft().forward(ws.row.data(), x.spectrum.re.data(), x.spectrum.im.data(),
                                 ws.scratchSpace());
            });
            const double s = scales[i];
            ws.splitKernel(s);
            cv::Mat row = arena ? arenaRow(*arena, i, n) : largeMatrix(1, n);
            ws.fft().convolve(ws.kernelEven.data(), ws.kernelOdd.data(), x.spectrum.re.data(),
                              x.spectrum.im.data(), 1.0 / std::sqrt(s), row.ptr<double>(0), n,
                              ws.scratchSpace());
            if (ffts.done(g))
                x.spectrum = Spectrum();
            rows[i] = std::move(row);
            ticker.tick(worker);
        },
        ticker.stopFlag());
    ticker.throwIfCancelled();
    return rows;
}

// One pass over the rows finds the extremes, a second writes the normalised image directly, so
// the image is written once and never read back; rows are shared among the cores.
cv::Mat coefficientImage(const std::vector<cv::Mat>& rows, double& minOut, double& maxOut) {
    const int n = rows.front().cols;
    const int r = static_cast<int>(rows.size());
    const int workers = workerCount();
    const int chunks = std::min(r, workers * 4);

    std::vector<double> chunkMin(chunks), chunkMax(chunks);
    parallelFor(chunks, workers, [&](int c, int) {
        double lo = 0.0, hi = 0.0;
        cv::minMaxLoc(rows[c * r / chunks], &lo, &hi);
        for (int i = c * r / chunks + 1; i < (c + 1) * r / chunks; ++i) {
            double rowLo = 0.0, rowHi = 0.0;
            cv::minMaxLoc(rows[i], &rowLo, &rowHi);
            lo = std::min(lo, rowLo);
            hi = std::max(hi, rowHi);
        }
        chunkMin[c] = lo;
        chunkMax[c] = hi;
    });
    minOut = *std::min_element(chunkMin.begin(), chunkMin.end());
    maxOut = *std::max_element(chunkMax.begin(), chunkMax.end());

    const double lo = minOut;
    const double factor = (minOut != maxOut) ? 1.0 / (maxOut - minOut) : 1.0;
    cv::Mat image = largeMatrix(r, n);
    parallelFor(chunks, workers, [&](int c, int) {
        for (int i = c * r / chunks; i < (c + 1) * r / chunks; ++i) {
            const double* src = rows[i].ptr<double>(0);
            double* dst = image.ptr<double>(i);
            for (int j = 0; j < n; ++j)
                dst[j] = (src[j] - lo) * factor;
        }
    });
    return image;
}

cv::Mat coefficientImage(const std::vector<cv::Mat>& rows) {
    return coefficientImage(rows, coefMin, coefMax);
}

// The reconstruction sums the weighted products of row and kernel spectra in the frequency
// domain and transforms back once per unit: a run of at most kUnitScales terms of one FFT length.
// Units are fixed by the terms alone and added in order, each as soon as it and those before it
// are done (so only a few are held at a time), and the result does not depend on the number of
// threads. A fine term's row is convolved from the signal's spectrum at its length, made once by
// the first term that needs it.
cv::Mat reconstructSignal(const std::vector<double>& signal, const std::vector<cv::Mat>& rows,
                          std::vector<double> scales, double minScale, double maxScale,
                          double threshold, const ProgressCallback& progress) {
    const int n = rows.front().cols;
    const int rowCount = static_cast<int>(rows.size());
    const std::vector<ReconstructionTerm> terms =
        reconstructionTerms(scales, scaleGridStep(n, rowCount), minScale, maxScale);
    if (terms.empty())
        return cv::Mat::zeros(1, n, CV_64F);
    const int termCount = static_cast<int>(terms.size());
    std::vector<double> termScales(termCount);
    std::vector<int> all(termCount);
    bool needsSignal = false;
    for (int t = 0; t < termCount; ++t) {
        termScales[t] = terms[t].scale;
        all[t] = t;
        needsSignal = needsSignal || terms[t].row < 0;
    }
    CV_Assert(!needsSignal || signal.size() == static_cast<size_t>(n));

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
    std::vector<cv::Mat> partial(units.size());
    cv::Mat result = cv::Mat::zeros(1, n, CV_64F);
    size_t folded = 0; // units added to result so far
    std::mutex foldMutex;
    std::vector<int> unitsOfLength(plan.lengths.size(), 0);
    for (const Unit& unit : units)
        ++unitsOfLength[plan.group[unit.first]];
    FftPlans ffts(plan, unitsOfLength);
    struct SignalSpectrum {
        std::once_flag made;
        Spectrum spectrum;
    };
    std::vector<SignalSpectrum> spectra(plan.lengths.size());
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
                if (term.row >= 0) {
                    coefficients = rows[term.row].ptr<double>(0);
                } else {
                    // The fine row, as the transform computes a row, into ws.row (free until the
                    // unit's inverse transform at its end).
                    SignalSpectrum& x = spectra[g];
                    std::call_once(x.made, [&] {
                        std::fill(ws.row.begin() + n, ws.row.begin() + ws.length(), 0.0);
                        std::copy(signal.begin(), signal.end(), ws.row.begin());
                        x.spectrum.resize(bins);
                        ws.fft().forward(ws.row.data(), x.spectrum.re.data(), x.spectrum.im.data(),
                                         ws.scratchSpace());
                    });
                    ws.splitKernel(s);
                    ws.fft().convolve(ws.kernelEven.data(), ws.kernelOdd.data(),
                                      x.spectrum.re.data(), x.spectrum.im.data(),
                                      1.0 / std::sqrt(s), ws.row.data(), n, ws.scratchSpace());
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
                spectra[g].spectrum = Spectrum();
            cv::Mat mine = cv::Mat(1, n, CV_64F, ws.row.data()).clone();
            std::lock_guard<std::mutex> lock(foldMutex);
            partial[u] = std::move(mine);
            for (; folded < partial.size() && !partial[folded].empty(); ++folded) {
                result += partial[folded];
                partial[folded].release();
            }
        },
        ticker.stopFlag());
    ticker.throwIfCancelled();
    result *= reconstructionGain(n, rowCount);
    return result;
}
