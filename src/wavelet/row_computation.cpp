// SPDX-License-Identifier: GPL-3.0-or-later
#include "row_computation.h"

#include "length_plan.h"
#include "mexican_hat.h"
#include "parallel.h"
#include "shared_ffts.h"
#include "workspace.h"

#include <cmath>

namespace engine {

// The signal is transformed once per FFT length, each kernel is made in the FFT's split form and
// multiplied in, and buffers are reused per thread.
void computeRows(const std::vector<double>& signal, const std::vector<double>& scales,
                 const RowDestination& destination, const RowUse& use,
                 const ProgressCallback& progress) {
    const int n = static_cast<int>(signal.size());
    const int count = static_cast<int>(scales.size());
    if (count == 0)
        return;
    std::vector<int> all(count);
    for (int i = 0; i < count; ++i)
        all[i] = i;
    const LengthPlan plan = planLengths(n, scales, all);
    // Tasks per FFT length, which FftPlans counts down to decide when to free a length: groups 0,
    // 0, 1 give 2 and 1.
    std::vector<int> scalesOfLength(plan.lengths.size(), 0);
    for (const int g : plan.group)
        ++scalesOfLength[g];
    FftPlans ffts(plan, scalesOfLength);
    SignalSpectra spectra(signal, plan.lengths.size());
    const int workers = workerCount();
    Workspaces workspaces(workers, plan.lengths.back());
    ProgressTicker ticker(progress, count);
    parallelFor(
        count, workers,
        [&](int k, int worker) {
            // k is a position in the plan and i the caller's scale index. The group is looked up
            // by k, while the scale and the destination go by i; swapping them would pair a scale
            // with another's FFT length.
            const int i = plan.order[k];
            const int g = plan.group[k];
            Workspace& ws = workspaces.of(worker, ffts.of(g));
            // Fetched before the convolution because the first task of a length builds the
            // spectrum through ws.row and the scratch space, and ws.row may be this row's output.
            const Spectrum& x = spectra.of(g, ws);
            const double s = scales[i];
            ws.splitKernel(s);
            double* row = destination ? destination(i) : ws.row.data();
            ws.fft().convolve(ws.kernelEven.data(), ws.kernelOdd.data(), x.re.data(), x.im.data(),
                              mexicanHatRowFactor(s), row, n, ws.scratchSpace());
            // Comes after the last use of ws.fft() and x, since the last task of a length frees
            // both here.
            if (ffts.done(g))
                spectra.drop(g);
            // Without a destination, row is this worker's buffer, which its next task overwrites,
            // so use must take what it needs before returning.
            if (use)
                use(worker, i, row);
            ticker.tick(worker);
        },
        &ticker);
    ticker.throwIfCancelled();
}

} // namespace engine
