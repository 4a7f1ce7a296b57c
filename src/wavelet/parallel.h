// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Parallel execution for the engine: a loop over tasks spread over threads, and progress with
// cancellation reported on the calling thread.

#include "wavelet.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace engine {

class ProgressTicker;

// Runs fn(task, worker) for task = 0 .. count - 1 on up to `workers` threads, the calling thread
// among them as worker 0; tasks are handed out in order. Returns when all have run, or when the
// ticker has been cancelled and the running tasks have ended. The first exception thrown by a
// task is rethrown here after the others have stopped. With a ticker, the calling thread goes on
// reporting the other workers' steps once its own tasks are done, and reports the final count
// before returning, so the callback hears of every step even when worker 0 ran none.
void parallelFor(int count, int workers, const std::function<void(int, int)>& fn,
                 ProgressTicker* ticker = nullptr);

// Counts finished steps from any thread and reports them through the caller's callback on the
// calling thread (worker 0) only: at each of worker 0's steps, and while parallelFor waits for the
// other workers. Once the callback has asked to stop, cancelled() is true for every thread.
class ProgressTicker {
public:
    ProgressTicker(const ProgressCallback& callback, int total)
        : callback(callback), total(total) {}
    void tick(int worker) {
        const int now = ++done;
        if (worker == 0)
            report(now);
    }
    bool cancelled() const { return stop; }
    void throwIfCancelled() const {
        if (stop)
            throw AnalysisCancelled();
    }

private:
    friend void parallelFor(int, int, const std::function<void(int, int)>&, ProgressTicker*);
    // Calling thread only.
    void report(int now) {
        if (now <= reported || !callback || stop)
            return;
        reported = now;
        if (!callback(now, total))
            stop = true;
    }
    // Calling thread only: reports the count as it grows until `others` workers have ended.
    void reportUntilEnded(int others);
    void workerEnded();

    const ProgressCallback& callback;
    const int total;
    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
    int reported = 0;
    std::mutex mutex; // guards ended, with `changed`
    std::condition_variable changed;
    int ended = 0;
};

// The number of threads the engine's computations use: as setWorkerThreads chose, or the
// processor's cores.
int workerCount();

} // namespace engine
