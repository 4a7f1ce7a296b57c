// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's transform, coefficient image and reconstruction against the step-by-step
// computation (one convolveDft per scale, fresh buffers) and against the floor: 800 real FFTs, on
// one thread, of the length that the linear convolution of the signal with the longest kernel
// needs, through the engine's own FFT. The yardsticks run first, as the
// step-by-step program would, with the C library's default heap; ours run after the heap tuning
// that the programs make at start-up (tuneHeapForLongSignals). Each of ours is reported with its
// ratio to both (counters "vs_stepwise" and "vs_floor", medians over the repetitions).
//
//   build/bench/bench_engine --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "real_fft.h"
#include "stepwise.h"
#include "wavelet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>

namespace {

constexpr int kScales = 800;

struct Case {
    std::vector<double> signal;
    std::vector<double> scales;
    std::vector<cv::Mat> rows;
    double lo = 0, hi = 0;
};

const Case& caseFor(int n) {
    static std::map<int, Case> cases;
    Case& c = cases[n];
    if (c.signal.empty()) {
        c.signal.resize(n);
        for (int i = 0; i < n; ++i)
            c.signal[i] = std::sin(i / 27.0) + 0.3 * std::sin(i / 3.0) + 0.1 * std::cos(i * 1.3);
        c.scales = makeScales(n, kScales);
        // Prepared step by step, so that nothing of the engine runs before the yardsticks.
        c.rows = stepwise::waveletTransform(c.signal, c.scales);
        stepwise::coefficientImage(c.rows, c.lo, c.hi);
    }
    return c;
}

// Seconds per run of the stepwise yardstick and of the floor, one entry per repetition, filled by
// their own benchmarks, which run first; ours are reported as ratios to their medians.
std::map<std::string, std::vector<double>>& yardsticks() {
    static std::map<std::string, std::vector<double>> y;
    return y;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double seconds(const std::chrono::steady_clock::time_point& t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

enum class Work { Transform, Image, FullReconstruction, BandReconstruction };

const char* name(Work w) {
    switch (w) {
    case Work::Transform:
        return "transform";
    case Work::Image:
        return "image";
    case Work::FullReconstruction:
        return "reconstruction_full";
    case Work::BandReconstruction:
        return "reconstruction_band";
    }
    return "";
}

void runWork(Work w, bool stepwiseImpl, const Case& c) {
    const double largest = std::max(std::abs(c.lo), std::abs(c.hi));
    const double sMin = c.scales.front(), sMax = c.scales.back();
    double lo = 0, hi = 0;
    switch (w) {
    case Work::Transform:
        benchmark::DoNotOptimize(stepwiseImpl ? stepwise::waveletTransform(c.signal, c.scales)
                                              : waveletTransform(c.signal, c.scales));
        break;
    case Work::Image:
        benchmark::DoNotOptimize(stepwiseImpl ? stepwise::coefficientImage(c.rows, lo, hi)
                                              : coefficientImage(c.rows, lo, hi));
        break;
    case Work::FullReconstruction:
        benchmark::DoNotOptimize(
            stepwiseImpl
                ? stepwise::reconstructSignal(c.signal, c.rows, c.scales, 0.0, sMax + 1, 0.0)
                : reconstructSignal(c.signal, c.rows, c.scales, 0.0, sMax + 1, 0.0));
        break;
    case Work::BandReconstruction: {
        // Threshold 20 %, scales 10 % to 50 %, as the sliders give them.
        const double a = sMin + 10 * (sMax - sMin) / 100, b = sMin + 50 * (sMax - sMin) / 100;
        const double t = largest * 20 / 100;
        benchmark::DoNotOptimize(
            stepwiseImpl ? stepwise::reconstructSignal(c.signal, c.rows, c.scales, a, b, t)
                         : reconstructSignal(c.signal, c.rows, c.scales, a, b, t));
        break;
    }
    }
}

std::string key(const char* what, Work w, int n) {
    return std::string(what) + "/" + name(w) + "/" + std::to_string(n);
}

// Times `run` once per iteration and returns the mean seconds of a run.
template <typename Run> double timeRuns(benchmark::State& state, Run run) {
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const double t = seconds(t0);
        total += t;
        state.SetIterationTime(t);
    }
    return total / state.iterations();
}

void BM_Stepwise(benchmark::State& state, Work w) {
    const int n = static_cast<int>(state.range(0));
    const Case& c = caseFor(n);
    yardsticks()[key("stepwise", w, n)].push_back(timeRuns(state, [&] { runWork(w, true, c); }));
}

void BM_Floor(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Case& c = caseFor(n);
    int longest = 1;
    for (double s : c.scales)
        longest = std::max(longest, mexicanHatKernelLength(s));
    const int length = fastDftLength(n + longest - 1);
    const RealFft fft(length);
    std::vector<double> x(length), re(fft.bins()), im(fft.bins()), scratch(fft.scratchSize());
    std::copy(c.signal.begin(), c.signal.end(), x.begin());
    const double mean = timeRuns(state, [&] {
        for (int i = 0; i < kScales; ++i)
            fft.forward(x.data(), re.data(), im.data(), scratch.data());
        benchmark::DoNotOptimize(re.data());
    });
    state.counters["fft_length"] = length;
    yardsticks()["floor/" + std::to_string(n)].push_back(mean);
}

void BM_Ours(benchmark::State& state, Work w) {
    // The programs tune the heap at start-up; the yardsticks ran before this, untuned, as the
    // step-by-step program would run.
    static const bool tuned = (tuneHeapForLongSignals(), true);
    (void)tuned;
    const int n = static_cast<int>(state.range(0));
    const Case& c = caseFor(n);
    const double mean = timeRuns(state, [&] { runWork(w, false, c); });
    const auto& y = yardsticks();
    const auto ref = y.find(key("stepwise", w, n));
    const auto floor = y.find("floor/" + std::to_string(n));
    if (ref != y.end())
        state.counters["vs_stepwise"] = mean / median(ref->second);
    if (floor != y.end())
        state.counters["vs_floor"] = mean / median(floor->second);
}

void lengths(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

} // namespace

// Yardsticks first: Google Benchmark runs benchmarks in registration order.
BENCHMARK(BM_Floor)->Apply(lengths);
BENCHMARK_CAPTURE(BM_Stepwise, transform, Work::Transform)->Apply(lengths);
BENCHMARK_CAPTURE(BM_Stepwise, image, Work::Image)->Apply(lengths);
BENCHMARK_CAPTURE(BM_Stepwise, reconstruction_full, Work::FullReconstruction)->Apply(lengths);
BENCHMARK_CAPTURE(BM_Stepwise, reconstruction_band, Work::BandReconstruction)->Apply(lengths);
BENCHMARK_CAPTURE(BM_Ours, transform, Work::Transform)->Apply(lengths);
BENCHMARK_CAPTURE(BM_Ours, image, Work::Image)->Apply(lengths);
BENCHMARK_CAPTURE(BM_Ours, reconstruction_full, Work::FullReconstruction)->Apply(lengths);
BENCHMARK_CAPTURE(BM_Ours, reconstruction_band, Work::BandReconstruction)->Apply(lengths);

BENCHMARK_MAIN();
