// SPDX-License-Identifier: GPL-3.0-or-later
// The gain of a full reconstruction at periods of 4, 10, 15, 30 and 100 samples and a quarter of
// the signal, for signals longer than the tests can afford (they check 1,500 to 100,000 samples):
// reported as counters gain_pP. Every period from 15 samples to a quarter of the signal should
// come back within [0.95, 1.10], period 10 near 0.92 and period 4 at most 0.6. One iteration
// each; 1,000,000 samples need about 7 GB.
//
//   build/bench/bench_response

#include "response.h"
#include "wavelet.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_FullReconstructionResponse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> periods = {4, 10, 15, 30, 100, n / 4.0};
    std::vector<double> gains;
    for (auto _ : state)
        gains = fullReconstructionGains(n, periods);
    for (size_t p = 0; p < periods.size(); ++p)
        state.counters["gain_p" + std::to_string(static_cast<long>(periods[p]))] = gains[p];
}

} // namespace

BENCHMARK(BM_FullReconstructionResponse)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->Setup([](const benchmark::State&) { tuneHeapForLongSignals(); });

BENCHMARK_MAIN();
