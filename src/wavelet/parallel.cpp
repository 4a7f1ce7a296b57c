// SPDX-License-Identifier: GPL-3.0-or-later
#include "parallel.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

void parallelFor(int count, int workers, const std::function<void(int, int)>& fn,
                 const std::atomic<bool>* stop) {
    workers = std::max(1, std::min(workers, count));
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto run = [&](int worker) {
        try {
            for (int task = next++; task < count && !(stop && *stop); task = next++)
                fn(task, worker);
        } catch (...) {
            next = count;
            std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    try {
        for (int w = 1; w < workers; ++w)
            threads.emplace_back(run, w);
    } catch (...) {
        // Could not start a thread: the ones started and this one share the work.
    }
    run(0);
    for (std::thread& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

namespace {
std::atomic<int> chosenThreads{0};
} // namespace

int workerCount() {
    const int chosen = chosenThreads;
    if (chosen > 0)
        return chosen;
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

} // namespace engine

void setWorkerThreads(int threads) {
    engine::chosenThreads = threads > 0 ? threads : 0;
}
