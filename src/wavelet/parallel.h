// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Parallel execution for the engine: a loop over tasks spread over threads, and progress with
// cancellation reported on the calling thread.

#include "wavelet.h"

#include <atomic>
#include <functional>

namespace engine {

// Runs fn(task, worker) for task = 0 .. count - 1 on up to `workers` threads, the calling thread
// among them as worker 0; tasks are handed out in order. Returns when all have run, or when
// *stop has become true and the running tasks have ended. The first exception thrown by a task is
// rethrown here after the others have stopped.
void parallelFor(int count, int workers, const std::function<void(int, int)>& fn,
                 const std::atomic<bool>* stop = nullptr);

// Counts finished steps from any thread and reports them through the caller's callback on the
// calling thread (worker 0) only. Once the callback has asked to stop, cancelled() is true for
// every thread.
class ProgressTicker {
public:
    ProgressTicker(const ProgressCallback& callback, int total)
        : callback(callback), total(total) {}
    void tick(int worker) {
        const int now = ++done;
        if (worker == 0 && callback && !stop && !callback(now, total))
            stop = true;
    }
    bool cancelled() const { return stop; }
    const std::atomic<bool>* stopFlag() const { return &stop; }
    void throwIfCancelled() const {
        if (stop)
            throw AnalysisCancelled();
    }

private:
    const ProgressCallback& callback;
    const int total;
    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
};

// The number of threads the engine's computations use: as setWorkerThreads chose, or the
// processor's cores.
int workerCount();

} // namespace engine
