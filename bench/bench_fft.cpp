// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's own FFT against the libraries it could use instead, at lengths the engine uses:
// one convolution round trip per iteration (the forward transform of a real row, the product
// with a fixed spectrum, the inverse transform back to a real row), single-threaded.
//   - RealFft: the engine's FFT, through RealFft::convolve as the transform calls it;
//   - OpenCV's dft, mulSpectrums and idft, as the step-by-step convolution calls them;
//   - FFTW (only when its development package was found at build time), r2c and c2r plans made
//     with FFTW_ESTIMATE before timing; with TARVEX_FFTW_MEASURE=1 also with FFTW_MEASURE, whose
//     planning takes seconds to minutes per length.
// Each row reports "roundtrip_error": the largest error of transforming a row forward and back,
// relative to the row's largest value. Run with:
//
//   build/bench/bench_fft --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "real_fft.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#ifdef TARVEX_HAVE_FFTW
#include <fftw3.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A row and a second one whose spectrum the round trip multiplies by, both reproducible.
std::vector<double> row(int length, double seed) {
    std::vector<double> x(length);
    for (int i = 0; i < length; ++i)
        x[i] = std::sin(i * 0.37 + seed) + 0.5 * std::cos(i * 0.011 * seed);
    return x;
}

double relativeError(const std::vector<double>& a, const double* b, double scale = 1.0) {
    double worst = 0.0, largest = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(a[i] - b[i] * scale));
        largest = std::max(largest, std::abs(a[i]));
    }
    return worst / largest;
}

void BM_RealFft(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const RealFft fft(length);
    const int half = length / 2;
    const std::vector<double> x = row(length, 1.0), k = row(length, 2.0);
    std::vector<double> re(fft.bins()), im(fft.bins()), scratch(fft.scratchSize());
    std::vector<double> even(half), odd(half), out(length);
    fft.forward(k.data(), re.data(), im.data(), scratch.data());
    for (auto _ : state) {
        for (int i = 0; i < half; ++i) { // the split input, as the engine writes its rows
            even[i] = x[2 * i];
            odd[i] = x[2 * i + 1];
        }
        fft.convolve(even.data(), odd.data(), re.data(), im.data(), 1.0, out.data(), length,
                     scratch.data());
        benchmark::DoNotOptimize(out.data());
    }
    fft.forward(x.data(), re.data(), im.data(), scratch.data());
    fft.inverse(re.data(), im.data(), out.data(), scratch.data());
    state.counters["roundtrip_error"] = relativeError(x, out.data());
}

void BM_OpenCvDft(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    cv::setNumThreads(1);
    const std::vector<double> x = row(length, 1.0), k = row(length, 2.0);
    const cv::Mat xm(1, length, CV_64F, const_cast<double*>(x.data()));
    cv::Mat kSpectrum, spectrum, product, out;
    cv::dft(cv::Mat(1, length, CV_64F, const_cast<double*>(k.data())), kSpectrum,
            cv::DFT_COMPLEX_OUTPUT | cv::DFT_ROWS);
    for (auto _ : state) {
        cv::dft(xm, spectrum, cv::DFT_COMPLEX_OUTPUT | cv::DFT_ROWS);
        cv::mulSpectrums(spectrum, kSpectrum, product, 0, false);
        cv::idft(product, out, cv::DFT_SCALE | cv::DFT_ROWS | cv::DFT_REAL_OUTPUT);
        benchmark::DoNotOptimize(out.data);
    }
    cv::dft(xm, spectrum, cv::DFT_COMPLEX_OUTPUT | cv::DFT_ROWS);
    cv::idft(spectrum, out, cv::DFT_SCALE | cv::DFT_ROWS | cv::DFT_REAL_OUTPUT);
    state.counters["roundtrip_error"] = relativeError(x, out.ptr<double>(0));
}

#ifdef TARVEX_HAVE_FFTW
void fftwRoundTrip(benchmark::State& state, unsigned flags) {
    const int length = static_cast<int>(state.range(0));
    const int bins = length / 2 + 1;
    const std::vector<double> x = row(length, 1.0), k = row(length, 2.0);
    double* in = fftw_alloc_real(length);
    double* out = fftw_alloc_real(length);
    fftw_complex* spectrum = fftw_alloc_complex(bins);
    fftw_complex* kSpectrum = fftw_alloc_complex(bins);
    const fftw_plan forward = fftw_plan_dft_r2c_1d(length, in, spectrum, flags);
    const fftw_plan backward = fftw_plan_dft_c2r_1d(length, spectrum, out, flags);
    std::copy(k.begin(), k.end(), in);
    fftw_execute_dft_r2c(forward, in, kSpectrum);
    const double scale = 1.0 / length;
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), in);
        fftw_execute(forward);
        for (int b = 0; b < bins; ++b) {
            const double re = spectrum[b][0] * kSpectrum[b][0] - spectrum[b][1] * kSpectrum[b][1];
            const double im = spectrum[b][0] * kSpectrum[b][1] + spectrum[b][1] * kSpectrum[b][0];
            spectrum[b][0] = re * scale;
            spectrum[b][1] = im * scale;
        }
        fftw_execute(backward);
        benchmark::DoNotOptimize(out);
    }
    std::copy(x.begin(), x.end(), in);
    fftw_execute(forward);
    fftw_execute(backward);
    state.counters["roundtrip_error"] = relativeError(x, out, scale);
    fftw_destroy_plan(forward);
    fftw_destroy_plan(backward);
    fftw_free(in);
    fftw_free(out);
    fftw_free(spectrum);
    fftw_free(kSpectrum);
}

void BM_FftwEstimate(benchmark::State& state) {
    fftwRoundTrip(state, FFTW_ESTIMATE);
}

void BM_FftwMeasure(benchmark::State& state) {
    fftwRoundTrip(state, FFTW_MEASURE);
}
#endif

// Lengths the engine chooses (fastDftLength) for signals of 1,000, 10,000, 100,000 and 1,000,000
// samples, at their smallest and their largest kernels.
void lengths(benchmark::internal::Benchmark* b) {
    for (const int length : {1000, 1536, 10000, 15000, 100000, 150000, 1000000, 1500000})
        b->Arg(length);
    b->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_RealFft)->Apply(lengths);
BENCHMARK(BM_OpenCvDft)->Apply(lengths);
#ifdef TARVEX_HAVE_FFTW
BENCHMARK(BM_FftwEstimate)->Apply(lengths);
#endif

int main(int argc, char** argv) {
#ifdef TARVEX_HAVE_FFTW
    const char* measure = std::getenv("TARVEX_FFTW_MEASURE");
    if (measure && std::string(measure) == "1")
        benchmark::RegisterBenchmark("BM_FftwMeasure", BM_FftwMeasure)->Apply(lengths);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
