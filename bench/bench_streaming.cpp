// SPDX-License-Identifier: GPL-3.0-or-later
// Denoising long signals: the in-memory analysis and reconstruction against the streamed form,
// and the streamed form's growth with the length on the grid of a piece (--grid-length). Each row
// runs in a child process of its own (this program again), so that its peak memory is its own:
// the child's ru_maxrss is reported as "peak_MB" beside the time, and its user and system time
// as "cpu_s". Counters, from one run:
//   vs_in_memory          streamed time / in-memory time, same length, same run
//   ns_per_sample         time per sample
//   per_sample_vs_100000  ns_per_sample / that of the 100,000-sample row of the same grid
//   cpu_vs_grid2500       CPU time / that of the --grid-length=2500 row of the same length
// Every row denoises as `tarvex-batch denoise --threshold=20` does (two passes when streamed).
// The log_grid rows use the grid of `--grid=log --voices=16 --min-freq=0.5 --max-freq=100
// --rate=250` (scales 1 to 112.5, 110 rows). A last row draws the scalogram of one spike in
// 5,000,000 samples in 1,200 columns.
//
//   build/bench/bench_streaming
//   build/bench/bench_streaming --benchmark_filter=grid2500    (the rows of --grid-length=2500)
//   build/bench/bench_streaming --benchmark_filter='grid2500|log_grid'  (the two grids compared)

#include "analysis.h"
#include "log_grid.h"
#include "scale_frequency.h"
#include "streamed_denoise.h"
#include "streaming.h"
#include "wavelet.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr int kThreshold = 20;

// How a child denoises: in memory, streamed on the window's grid (of the signal or of a piece),
// or streamed on the logarithmic grid of 0.5 to 100 Hz at 250 Hz.
enum class Mode { Memory, Streamed, Log };

// The logarithmic grid of --min-freq=0.5 --max-freq=100 --rate=250: 100 Hz lies above scale 1's
// frequency (56.27 Hz), so the grid starts at scale 1.
StreamGrid benchLogGrid() {
    return logStreamGrid(1.0, frequencyScale(0.5, 250), 16);
}

std::vector<double> signalOf(long n) {
    std::vector<double> x(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        x[i] = std::sin(i / 27.0) + 0.5 * std::sin(i / 310.0) + 0.1 * std::cos(i * 1.3);
    return x;
}

// The child's work: one denoise, its seconds printed on standard output.
int child(Mode mode, long n, long gridLength) {
    tuneHeapForLongSignals();
    const std::vector<double> x = signalOf(n);
    const auto t0 = std::chrono::steady_clock::now();
    cv::Mat result;
    if (mode == Mode::Memory) {
        const Analysis a = analyseSignal(x);
        const ReconstructionWindow w =
            reconstructionWindow(a.scales, a.coefMin, a.coefMax, kThreshold, 0, 100);
        result = reconstructSignal(x, a.coefs, a.scales, w.minScale, w.maxScale, w.threshold);
    } else {
        const StreamGrid grid =
            mode == Mode::Log
                ? benchLogGrid()
                : streamGrid(static_cast<int>(gridLength > 0 ? gridLength : n), kScaleCount);
        result = streamedDenoise(x, SliderSettings{kThreshold, 0, 100}, grid);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(result.data);
    std::printf("%.9g\n", seconds);
    return 0;
}

struct ChildRun {
    double seconds = -1;
    double cpuSeconds = -1;
    double peakMB = -1;
};

const char* modeName(Mode mode) {
    return mode == Mode::Memory ? "memory" : mode == Mode::Streamed ? "streamed" : "log";
}

ChildRun runChild(Mode mode, long n, long gridLength) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        const std::string a = std::to_string(n), b = std::to_string(gridLength);
        execl("/proc/self/exe", "bench_streaming", "--child", modeName(mode), a.c_str(), b.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return {};
    const auto secondsOf = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
    return {std::atof(out.c_str()), secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime),
            usage.ru_maxrss / 1024.0};
}

std::map<std::string, double>& secondsOf() {
    static std::map<std::string, double> s;
    return s;
}

std::map<std::string, double>& cpuSecondsOf() {
    static std::map<std::string, double> s;
    return s;
}

void BM_Denoise(benchmark::State& state, Mode mode, long gridLength) {
    const long n = state.range(0);
    ChildRun run;
    for (auto _ : state) {
        run = runChild(mode, n, gridLength);
        if (run.seconds < 0) {
            state.SkipWithError("the child process failed");
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    const std::string key =
        std::string(modeName(mode)) + "/" + std::to_string(gridLength) + "/" + std::to_string(n);
    secondsOf()[key] = run.seconds;
    cpuSecondsOf()[key] = run.cpuSeconds;
    state.counters["peak_MB"] = run.peakMB;
    state.counters["cpu_s"] = run.cpuSeconds;
    state.counters["ns_per_sample"] = run.seconds * 1e9 / static_cast<double>(n);
    const auto& s = secondsOf();
    if (mode == Mode::Streamed && gridLength == 0) {
        const auto ref = s.find("memory/0/" + std::to_string(n));
        if (ref != s.end())
            state.counters["vs_in_memory"] = run.seconds / ref->second;
    }
    if (mode == Mode::Streamed && gridLength > 0 && n != 100000) {
        const auto ref = s.find("streamed/" + std::to_string(gridLength) + "/100000");
        if (ref != s.end())
            state.counters["per_sample_vs_100000"] = run.seconds / ref->second * 100000.0 / n;
    }
    if (mode == Mode::Log) {
        const auto ref = cpuSecondsOf().find("streamed/2500/" + std::to_string(n));
        if (ref != cpuSecondsOf().end())
            state.counters["cpu_vs_grid2500"] = run.cpuSeconds / ref->second;
    }
}

// A single spike in 5,000,000 samples of a quiet signal, in an image 1,200 columns wide on the
// grid of 2,500 samples: "spike_shown" is 1 when the spike's column holds the largest value of the
// finest scale's row, as drawn.
void BM_SpikeScalogram(benchmark::State& state) {
    const long n = state.range(0), spike = 3141592;
    const int columns = 1200;
    std::vector<double> x = signalOf(n);
    for (double& v : x)
        v *= 0.05;
    x[spike] = 2.0;
    StreamedImage image;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        image = streamedScalogram(x, streamGrid(2500, kScaleCount), columns);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    cv::Point brightest;
    cv::minMaxLoc(image.image.row(0), nullptr, nullptr, nullptr, &brightest);
    state.counters["spike_shown"] = brightest.x == columnOfSample(spike, n, columns) ? 1 : 0;
}

// Every row runs once, timed by its own clock (the child's, for the denoising rows).
void runOnce(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

} // namespace

// The in-memory row first: the streamed row of the same length is reported as a ratio to it.
BENCHMARK_CAPTURE(BM_Denoise, in_memory, Mode::Memory, 0L)->Arg(1000000)->Apply(runOnce);
BENCHMARK_CAPTURE(BM_Denoise, streamed, Mode::Streamed, 0L)->Arg(1000000)->Apply(runOnce);
BENCHMARK_CAPTURE(BM_Denoise, streamed_grid2500, Mode::Streamed, 2500L)
    ->Arg(100000)
    ->Arg(2160000)
    ->Arg(21600000)
    ->Apply(runOnce);
// After the rows of the grid of 2,500 samples, to which its CPU time is compared.
BENCHMARK_CAPTURE(BM_Denoise, log_grid, Mode::Log, 0L)->Arg(2160000)->Arg(21600000)->Apply(runOnce);

BENCHMARK(BM_SpikeScalogram)->Arg(5000000)->Apply(runOnce);

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return child(std::strcmp(argv[2], "memory") == 0     ? Mode::Memory
                     : std::strcmp(argv[2], "streamed") == 0 ? Mode::Streamed
                                                             : Mode::Log,
                     std::atol(argv[3]), std::atol(argv[4]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
