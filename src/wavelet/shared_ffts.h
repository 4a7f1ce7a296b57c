// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the threads of one call share per FFT length: the FFT and the signal's spectrum, each
// made by the first thread that needs it and dropped after the length's last task.

#include "length_plan.h"
#include "real_fft.h"
#include "workspace.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {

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

} // namespace engine
