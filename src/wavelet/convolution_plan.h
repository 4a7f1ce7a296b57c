// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the fast paths convolve: which FFT length each scale uses, the FFTs of a call shared
// among its threads, and each thread's buffers.

#include "kernel_samples.h"
#include "real_fft.h"
#include "wavelet.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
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

// The FFTs of a call, one per length of its LengthPlan, each made by the first thread that needs
// it, then shared, and dropped when the last of its `users` (tasks of that length) is done, so
// that only the lengths in use hold their tables.
class FftPlans {
public:
    FftPlans(const LengthPlan& plan, const std::vector<int>& users)
        : lengths(plan.lengths), made(plan.lengths.size()), ffts(plan.lengths.size()),
          remaining(plan.lengths.size()) {
        for (size_t g = 0; g < users.size(); ++g)
            remaining[g] = users[g];
    }
    const RealFft& of(int group) {
        std::call_once(made[group],
                       [&] { ffts[group] = std::make_unique<RealFft>(lengths[group]); });
        return *ffts[group];
    }
    // One user of the group is done with its FFT; returns whether it was the last.
    bool done(int group) {
        if (--remaining[group] != 0)
            return false;
        ffts[group].reset();
        return true;
    }

private:
    std::vector<int> lengths;
    std::vector<std::once_flag> made;
    std::vector<std::unique_ptr<RealFft>> ffts;
    std::vector<std::atomic<int>> remaining;
};

// A spectrum in the FFT's split form: real and imaginary parts of bins 0 .. M.
struct Spectrum {
    std::vector<double> re, im;
    void resize(int bins) {
        re.resize(bins);
        im.resize(bins);
    }
};

// One thread's buffers for convolutions, allocated once for the longest length of the call: a
// real row, two rows in the FFT's split form (the kernel, and the reconstruction's thresholded
// coefficients), a spectrum sum and the FFT's scratch. use() selects the FFT (and so the length)
// of the next convolutions.
class Workspace {
public:
    explicit Workspace(int capacity)
        : row(capacity), kernelEven(capacity / 2), kernelOdd(capacity / 2), rowEven(capacity / 2),
          rowOdd(capacity / 2), scratch(2 * static_cast<size_t>(capacity)) {
        sum.resize(capacity / 2 + 1);
    }
    void use(const RealFft& f) { current = &f; }
    const RealFft& fft() const { return *current; }
    int length() const { return current->length(); }
    double* scratchSpace() { return scratch.data(); }

    // Leaves the kernel of scale s, rotated for the current length, in kernelEven and kernelOdd.
    void splitKernel(double s) {
        splitRotatedKernel(s, length(), kernelEven.data(), kernelOdd.data());
    }

    std::vector<double> row, kernelEven, kernelOdd, rowEven, rowOdd;
    Spectrum sum;

private:
    const RealFft* current = nullptr;
    std::vector<double> scratch;
};

// Per-thread workspaces, each made when its thread first asks for it.
class Workspaces {
public:
    Workspaces(int workers, int capacity) : capacity(capacity), spaces(workers) {}
    Workspace& of(int worker, const RealFft& fft) {
        if (!spaces[worker])
            spaces[worker] = std::make_unique<Workspace>(capacity);
        spaces[worker]->use(fft);
        return *spaces[worker];
    }

private:
    int capacity;
    std::vector<std::unique_ptr<Workspace>> spaces;
};

// The signal's spectrum at each length of a LengthPlan, made by the first task that asks for it
// (through that task's workspace, whose `row` it overwrites) and dropped by drop() after the
// length's last task, so that only the lengths in use are held. The signal must outlive this.
class SignalSpectra {
public:
    SignalSpectra(const std::vector<double>& signal, size_t lengths)
        : signal(signal), entries(lengths) {}
    const Spectrum& of(int group, Workspace& ws) {
        Entry& e = entries[group];
        std::call_once(e.made, [&] {
            std::copy(signal.begin(), signal.end(), ws.row.begin());
            std::fill(ws.row.begin() + static_cast<long>(signal.size()),
                      ws.row.begin() + ws.length(), 0.0);
            e.spectrum.resize(ws.fft().bins());
            ws.fft().forward(ws.row.data(), e.spectrum.re.data(), e.spectrum.im.data(),
                             ws.scratchSpace());
        });
        return e.spectrum;
    }
    void drop(int group) { entries[group].spectrum = Spectrum(); }

private:
    struct Entry {
        std::once_flag made;
        Spectrum spectrum;
    };
    const std::vector<double>& signal;
    std::vector<Entry> entries;
};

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
