// SPDX-License-Identifier: GPL-3.0-or-later
#include "parallel.h"

#include <algorithm>
#include <chrono>
#include <cxxabi.h>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

namespace {

// stopComputations's flag, and the number of parallelFor calls running.
std::atomic<bool> stopping{false};
std::atomic<int> running{0};

struct Running {
    Running() { ++running; }
    ~Running() { --running; }
};

} // namespace

void ProgressTicker::workerEnded() {
    std::lock_guard<std::mutex> lock(mutex);
    ++ended;
    changed.notify_one();
}

void ProgressTicker::reportUntilEnded(int others) {
    // Steps are not signalled one by one: a look every 20 ms is as often as anyone reads a
    // progress display, and the workers' ends wake this at once.
    std::unique_lock<std::mutex> lock(mutex);
    while (ended < others) {
        changed.wait_for(lock, std::chrono::milliseconds(20));
        lock.unlock();
        report(done);
        lock.lock();
    }
    lock.unlock();
    report(done);
}

void parallelFor(int count, int workers, const std::function<void(int, int)>& fn,
                 ProgressTicker* ticker) {
    const Running counted; // until every worker has been joined
    if (stopping)
        throw AnalysisCancelled();
    const std::atomic<bool>* stop = ticker ? &ticker->stop : nullptr;
    workers = std::max(1, std::min(workers, count));
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto run = [&](int worker) {
        try {
            for (int task = next++; task < count && !(stop && *stop) && !stopping; task = next++)
                fn(task, worker);
        } catch (abi::__forced_unwind&) {
            // The thread is being ended (pthread_exit, pthread_cancel, an interpreter ending a
            // daemon thread): the others stop, and the unwinding must go on or the process aborts.
            next = count;
            throw;
        } catch (...) {
            next = count;
            std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    const auto joinAll = [&threads] {
        for (std::thread& t : threads)
            if (t.joinable())
                t.join();
    };
    try {
        try {
            for (int w = 1; w < workers; ++w)
                threads.emplace_back([&run, ticker, w] {
                    run(w);
                    if (ticker)
                        ticker->workerEnded();
                });
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            // Could not start a thread: the ones started and this one share the work.
        }
        run(0);
        if (ticker) {
            try {
                ticker->reportUntilEnded(static_cast<int>(threads.size()));
            } catch (abi::__forced_unwind&) {
                throw;
            } catch (...) { // a callback that throws stops the others like a failing task
                ticker->stop = true;
                std::lock_guard<std::mutex> lock(failureMutex);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    } catch (abi::__forced_unwind&) {
        // This thread is being ended, in a task or in the progress callback: the workers stop
        // and are joined (a joinable thread destroyed would abort), then the unwinding goes on.
        next = count;
        if (ticker)
            ticker->stop = true;
        joinAll();
        throw;
    }
    joinAll();
    if (failure)
        std::rethrow_exception(failure);
    if (stopping)
        throw AnalysisCancelled();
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

void stopComputations() {
    engine::stopping = true;
    // A running task ends its step; a thread between two loops throws at the next one.
    while (engine::running > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool computationsStopped() {
    return engine::stopping;
}
