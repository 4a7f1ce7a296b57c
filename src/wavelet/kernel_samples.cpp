// SPDX-License-Identifier: GPL-3.0-or-later
#include "kernel_samples.h"

#include "wavelet.h"

#include <algorithm>
#include <cmath>
#ifdef TARVEX_HAVE_LIBMVEC
#include <immintrin.h>
#endif

namespace engine {

#ifdef TARVEX_HAVE_LIBMVEC
// glibc's vector exp for AVX2 (libmvec): four doubles at a time, within 4 ulp of exp.
extern "C" __m256d _ZGVdN4v_exp(__m256d);

// kernelSample for l = first, first + stride, ... (count samples), four at a time. The
// exponential is taken from glibc's vector exp only every kRestart vectors and carried between by
// the Gaussian's recurrence, g(t + d) = g(t) * exp(-d t - d^2 / 2) with d = 4 stride / s: two
// products per step, whose rounding stays within about a hundred ulp (2e-14) until the next
// restart. No FMA target: the products and differences of (1 - t^2) round as kernelSample's do.
static __attribute__((target("avx2"))) void kernelSamplesAvx2(int first, int count, int stride,
                                                              double c, double s, double* out) {
    constexpr int kRestart = 16;
    const double d = 4.0 * stride / s;
    const __m256d centre = _mm256_set1_pd(c), scale = _mm256_set1_pd(s);
    const __m256d one = _mm256_set1_pd(1.0), minusHalf = _mm256_set1_pd(-0.5);
    const __m256d minusD = _mm256_set1_pd(-d), minusHalfDD = _mm256_set1_pd(-0.5 * d * d);
    // Each step's ratio shrinks by exp(-d^2) from one step to the next.
    const __m256d ratioStep = _mm256_set1_pd(std::exp(-d * d));
    const __m256d lanes = _mm256_set_pd(3.0 * stride, 2.0 * stride, stride, 0.0);
    int m = 0;
    while (m + 4 <= count) {
        __m256d index =
            _mm256_add_pd(_mm256_set1_pd(first + static_cast<double>(m) * stride), lanes);
        __m256d t = _mm256_div_pd(_mm256_sub_pd(index, centre), scale);
        __m256d g = _ZGVdN4v_exp(_mm256_mul_pd(_mm256_mul_pd(t, t), minusHalf));
        __m256d ratio = _ZGVdN4v_exp(_mm256_add_pd(_mm256_mul_pd(minusD, t), minusHalfDD));
        for (const int end = std::min(count, m + 4 * kRestart); m + 4 <= end; m += 4) {
            index = _mm256_add_pd(_mm256_set1_pd(first + static_cast<double>(m) * stride), lanes);
            t = _mm256_div_pd(_mm256_sub_pd(index, centre), scale);
            _mm256_storeu_pd(out + m, _mm256_mul_pd(g, _mm256_sub_pd(one, _mm256_mul_pd(t, t))));
            g = _mm256_mul_pd(g, ratio);
            ratio = _mm256_mul_pd(ratio, ratioStep);
        }
    }
    for (; m < count; ++m)
        out[m] = kernelSample(first + m * stride, c, s);
}
#endif

void kernelSamples(int first, int count, int stride, double s, double* out) {
    const double c = mexicanHatReach(s);
#ifdef TARVEX_HAVE_LIBMVEC
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        kernelSamplesAvx2(first, count, stride, c, s, out);
        return;
    }
#endif
    for (int m = 0; m < count; ++m)
        out[m] = kernelSample(first + m * stride, c, s);
}

void splitRotatedKernel(double s, int length, double* even, double* odd) {
    const int size = mexicanHatKernelLength(s);
    const int w = (size - 1) / 2;
    const int half = length / 2;
    // Row samples 0 .. size - w - 1 hold kernel samples w .. size - 1, samples length - w ..
    // length - 1 hold 0 .. w - 1, and the rest are zero.
    for (const int parity : {0, 1}) {
        double* out = parity ? odd : even;
        const int head = std::max(0, (size - w - parity + 1) / 2);
        const int tail = (length - w - parity + 1) / 2; // first i with 2 i + parity >= length - w
        kernelSamples(w + parity, head, 2, s, out);
        std::fill(out + head, out + tail, 0.0);
        kernelSamples(2 * tail + parity - (length - w), half - tail, 2, s, out + tail);
    }
}

} // namespace engine
