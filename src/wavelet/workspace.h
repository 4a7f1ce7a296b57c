// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A thread's buffers for the fast paths' convolutions.

#include "kernel_samples.h"
#include "real_fft.h"

#include <memory>
#include <vector>

namespace engine {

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

} // namespace engine
