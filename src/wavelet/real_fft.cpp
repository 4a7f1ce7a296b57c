// SPDX-License-Identifier: GPL-3.0-or-later
#include "real_fft.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Four doubles operated on together. GCC's generic vectors compile to AVX2 in the AVX2 build and
// to pairs of SSE2 operations in the baseline one; the vectoriser alone leaves the radix-5 and
// radix-3 stages scalar. V4u is the same vector at any double's address, for loads and stores.
// Passed by reference: by value their ABI differs between the builds.
typedef double V4 __attribute__((vector_size(32)));
typedef double V4u __attribute__((vector_size(32), aligned(8), may_alias));
typedef long long V4i __attribute__((vector_size(32)));

inline __attribute__((always_inline)) void load4(V4& v, const double* p) {
    v = *reinterpret_cast<const V4u*>(p);
}
inline __attribute__((always_inline)) void store4(double* p, const V4& v) {
    *reinterpret_cast<V4u*>(p) = v;
}

// In-place DFTs of R = 2, 3, 4, 5 points: b_j = sum_k a_k exp(-2 pi i j k / R), on doubles or
// on V4 lanes.
template <typename T> inline __attribute__((always_inline)) void butterfly(T (&r)[2], T (&i)[2]) {
    const T r0 = r[0] + r[1], i0 = i[0] + i[1];
    r[1] = r[0] - r[1];
    i[1] = i[0] - i[1];
    r[0] = r0;
    i[0] = i0;
}

template <typename T> inline __attribute__((always_inline)) void butterfly(T (&r)[3], T (&i)[3]) {
    constexpr double kSin60 = 0.86602540378443864676;
    const T tr = r[1] + r[2], ti = i[1] + i[2];
    const T dr = kSin60 * (r[1] - r[2]), di = kSin60 * (i[1] - i[2]);
    const T ur = r[0] - 0.5 * tr, ui = i[0] - 0.5 * ti;
    r[0] += tr;
    i[0] += ti;
    r[1] = ur + di; // u - i d
    i[1] = ui - dr;
    r[2] = ur - di; // u + i d
    i[2] = ui + dr;
}

template <typename T> inline __attribute__((always_inline)) void butterfly(T (&r)[4], T (&i)[4]) {
    const T sr = r[0] + r[2], si = i[0] + i[2], dr = r[0] - r[2], di = i[0] - i[2];
    const T tr = r[1] + r[3], ti = i[1] + i[3], er = r[1] - r[3], ei = i[1] - i[3];
    r[0] = sr + tr;
    i[0] = si + ti;
    r[2] = sr - tr;
    i[2] = si - ti;
    r[1] = dr + ei; // d - i e
    i[1] = di - er;
    r[3] = dr - ei; // d + i e
    i[3] = di + er;
}

template <typename T> inline __attribute__((always_inline)) void butterfly(T (&r)[5], T (&i)[5]) {
    constexpr double kC1 = 0.30901699437494742410;  // cos(2 pi / 5)
    constexpr double kC2 = -0.80901699437494742410; // cos(4 pi / 5)
    constexpr double kS1 = 0.95105651629515357212;  // sin(2 pi / 5)
    constexpr double kS2 = 0.58778525229247312917;  // sin(4 pi / 5)
    const T t1r = r[1] + r[4], t1i = i[1] + i[4], t3r = r[1] - r[4], t3i = i[1] - i[4];
    const T t2r = r[2] + r[3], t2i = i[2] + i[3], t4r = r[2] - r[3], t4i = i[2] - i[3];
    const T u1r = r[0] + kC1 * t1r + kC2 * t2r, u1i = i[0] + kC1 * t1i + kC2 * t2i;
    const T u2r = r[0] + kC2 * t1r + kC1 * t2r, u2i = i[0] + kC2 * t1i + kC1 * t2i;
    const T v1r = kS1 * t3r + kS2 * t4r, v1i = kS1 * t3i + kS2 * t4i;
    const T v2r = kS2 * t3r - kS1 * t4r, v2i = kS2 * t3i - kS1 * t4i;
    r[0] += t1r + t2r;
    i[0] += t1i + t2i;
    r[1] = u1r + v1i; // u1 - i v1
    i[1] = u1i - v1r;
    r[4] = u1r - v1i; // u1 + i v1
    i[4] = u1i + v1r;
    r[2] = u2r + v2i; // u2 - i v2
    i[2] = u2i - v2r;
    r[3] = u2r - v2i; // u2 + i v2
    i[3] = u2i + v2r;
}

// One double at p, or the four from p on, as T = double or V4.
template <typename T> inline __attribute__((always_inline)) void load(T& v, const double* p) {
    if constexpr (sizeof(T) == sizeof(double))
        v = *p;
    else
        load4(v, p);
}
template <typename T> inline __attribute__((always_inline)) void store(double* p, const T& v) {
    if constexpr (sizeof(T) == sizeof(double))
        *p = v;
    else
        store4(p, v);
}
// Butterfly q of a stage (see stage), for T = double, or for q .. q + 3 with T = V4.
template <int R, typename T>
inline __attribute__((always_inline)) void
stageColumns(int q, int s, int m, const double* __restrict xr0, const double* __restrict xi0,
             double* __restrict yr0, double* __restrict yi0, const double (&wr)[R],
             const double (&wi)[R]) {
    T ar[R], ai[R];
    for (int k = 0; k < R; ++k) {
        load(ar[k], xr0 + q + k * s * m);
        load(ai[k], xi0 + q + k * s * m);
    }
    butterfly(ar, ai);
    store(yr0 + q, ar[0]);
    store(yi0 + q, ai[0]);
    for (int j = 1; j < R; ++j) {
        store(yr0 + q + j * s, ar[j] * wr[j] - ai[j] * wi[j]);
        store(yi0 + q + j * s, ar[j] * wi[j] + ai[j] * wr[j]);
    }
}

// One self-sorting (Stockham) decimation-in-frequency stage of radix R on a transform of length
// M, at a point where sub-transforms of length n remain, s = M / n of them interleaved:
//   y[q + s (R p + j)] = w_n^(j p) * sum_k x[q + s (p + k n / R)] w_R^(j k)
// for p < n / R, q < s, j < R. The inner loop runs along q, over contiguous memory, four
// columns at a time.
template <int R>
inline __attribute__((always_inline)) void
stage(int n, int s, int M, const double* __restrict xr, const double* __restrict xi,
      double* __restrict yr, double* __restrict yi, const double* rootRe, const double* rootIm) {
    const int m = n / R;
    const int step = M / n;
    for (int p = 0; p < m; ++p) {
        double wr[R], wi[R];
        for (int j = 1; j < R; ++j) {
            wr[j] = rootRe[j * p * step];
            wi[j] = rootIm[j * p * step];
        }
        const double* __restrict xr0 = xr + s * p;
        const double* __restrict xi0 = xi + s * p;
        double* __restrict yr0 = yr + s * R * p;
        double* __restrict yi0 = yi + s * R * p;
        int q = 0;
        for (; q + 4 <= s; q += 4)
            stageColumns<R, V4>(q, s, m, xr0, xi0, yr0, yi0, wr, wi);
        for (; q < s; ++q)
            stageColumns<R, double>(q, s, m, xr0, xi0, yr0, yi0, wr, wi);
    }
}

// Butterfly p of the first stage, for T = double, or for p .. p + 3 with T = V4; the results
// go to out[j] (for V4, lane l of out[j] belongs to butterfly p + l).
template <int R, typename T>
inline __attribute__((always_inline)) void
firstColumns(int p, int m, const double* __restrict xr, const double* __restrict xi,
             const double* __restrict twRe, const double* __restrict twIm, T (&outR)[R],
             T (&outI)[R]) {
    for (int k = 0; k < R; ++k) {
        load(outR[k], xr + p + k * m);
        load(outI[k], xi + p + k * m);
    }
    butterfly(outR, outI);
    for (int j = 1; j < R; ++j) {
        T wr, wi;
        load(wr, twRe + (j - 1) * m + p);
        load(wi, twIm + (j - 1) * m + p);
        const T r = outR[j] * wr - outI[j] * wi;
        outI[j] = outR[j] * wi + outI[j] * wr;
        outR[j] = r;
    }
}

// out[j] lane l to y[R (p + l) + j]: a transpose of the R x 4 block, for R = 2 and 4.
template <int R>
inline __attribute__((always_inline)) void storeTransposed(double* y, int p, const V4 (&out)[R]) {
    if constexpr (R == 2) {
        store4(y + 2 * p, __builtin_shuffle(out[0], out[1], V4i{0, 4, 1, 5}));
        store4(y + 2 * p + 4, __builtin_shuffle(out[0], out[1], V4i{2, 6, 3, 7}));
    } else {
        const V4 t0 = __builtin_shuffle(out[0], out[1], V4i{0, 4, 2, 6});
        const V4 t1 = __builtin_shuffle(out[0], out[1], V4i{1, 5, 3, 7});
        const V4 t2 = __builtin_shuffle(out[2], out[3], V4i{0, 4, 2, 6});
        const V4 t3 = __builtin_shuffle(out[2], out[3], V4i{1, 5, 3, 7});
        store4(y + 4 * p, __builtin_shuffle(t0, t2, V4i{0, 1, 4, 5}));
        store4(y + 4 * p + 4, __builtin_shuffle(t1, t3, V4i{0, 1, 4, 5}));
        store4(y + 4 * p + 8, __builtin_shuffle(t0, t2, V4i{2, 3, 6, 7}));
        store4(y + 4 * p + 12, __builtin_shuffle(t1, t3, V4i{2, 3, 6, 7}));
    }
}

// The first stage (n = M, s = 1), running along p with its twiddles in contiguous runs; for
// radix 2 and 4, four butterflies at a time, their outputs transposed into place.
template <int R>
inline __attribute__((always_inline)) void
firstStage(int M, const double* __restrict xr, const double* __restrict xi, double* __restrict yr,
           double* __restrict yi, const double* __restrict twRe, const double* __restrict twIm) {
    const int m = M / R;
    int p = 0;
    if constexpr (R == 2 || R == 4) {
        for (; p + 4 <= m; p += 4) {
            V4 outR[R], outI[R];
            firstColumns<R>(p, m, xr, xi, twRe, twIm, outR, outI);
            storeTransposed<R>(yr, p, outR);
            storeTransposed<R>(yi, p, outI);
        }
    }
    for (; p < m; ++p) {
        double outR[R], outI[R];
        firstColumns<R>(p, m, xr, xi, twRe, twIm, outR, outI);
        for (int j = 0; j < R; ++j) {
            yr[R * p + j] = outR[j];
            yi[R * p + j] = outI[j];
        }
    }
}

// Compiled for AVX2 as well as for the baseline; the loader picks one for the processor.
#if defined(__x86_64__) && defined(__GLIBC__) && !defined(__clang__)
#define TARVEX_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define TARVEX_CLONES
#endif

TARVEX_CLONES void runStage(int radix, int n, int s, int M, const double* xr, const double* xi,
                            double* yr, double* yi, const double* rootRe, const double* rootIm) {
    switch (radix) {
    case 2:
        stage<2>(n, s, M, xr, xi, yr, yi, rootRe, rootIm);
        break;
    case 3:
        stage<3>(n, s, M, xr, xi, yr, yi, rootRe, rootIm);
        break;
    case 4:
        stage<4>(n, s, M, xr, xi, yr, yi, rootRe, rootIm);
        break;
    default:
        stage<5>(n, s, M, xr, xi, yr, yi, rootRe, rootIm);
        break;
    }
}

TARVEX_CLONES void runFirstStage(int radix, int M, const double* xr, const double* xi, double* yr,
                                 double* yi, const double* twRe, const double* twIm) {
    switch (radix) {
    case 2:
        firstStage<2>(M, xr, xi, yr, yi, twRe, twIm);
        break;
    case 3:
        firstStage<3>(M, xr, xi, yr, yi, twRe, twIm);
        break;
    case 4:
        firstStage<4>(M, xr, xi, yr, yi, twRe, twIm);
        break;
    default:
        firstStage<5>(M, xr, xi, yr, yi, twRe, twIm);
        break;
    }
}

// The real row's spectrum X from the complex transform Z of its even (real part) and odd
// (imaginary part) samples, two bins at a time: with W = exp(-2 pi i k / L),
//   X[k] = E + T and X[M - k] = conj(E - T), E = (Z[k] + conj Z[M-k]) / 2,
//   T = W (Z[k] - conj Z[M-k]) / 2i.
// (a, b) are Z[k] and Z[M - k]; (x, y) receive X[k] and X[M - k]. For k = M / 2 both are X[k].
// On doubles, or on V4 lanes holding k .. k + 3 and M - k .. M - k - 3.
template <typename T>
inline __attribute__((always_inline)) void splitPair(const T& ar, const T& ai, const T& br,
                                                     const T& bi, const T& wr, const T& wi, T& xr,
                                                     T& xi, T& yr, T& yi) {
    const T er = 0.5 * (ar + br), ei = 0.5 * (ai - bi);
    const T orr = 0.5 * (ai + bi), oi = -0.5 * (ar - br);
    const T tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
    xr = er + tr;
    xi = ei + ti;
    yr = er - tr;
    yi = ti - ei;
}

// The inverse's way back, two bins at a time: from X[k] = a and X[M - k] = b, with
// V = exp(2 pi i k / L), S = a + conj b and T = V (a - conj b),
//   Z'[k] = S + i T and Z'[M - k] = conj S + i conj T,
// whose inverse complex transform is the row's even and odd samples (times 2). The conjugates are
// stored, since the inverse is computed as the conjugate of a forward transform of them.
template <typename T>
inline __attribute__((always_inline)) void joinPair(const T& ar, const T& ai, const T& br,
                                                    const T& bi, const T& wr, const T& wi, T& zr,
                                                    T& zi, T& yr, T& yi) {
    const T sr = ar + br, si = ai - bi, dr = ar - br, di = ai + bi;
    const T tr = dr * wr + di * wi, ti = di * wr - dr * wi; // (d) times conj(W)
    zr = sr - ti;
    zi = -(si + tr);
    yr = sr + ti;
    yi = si - tr;
}

// Bin k of an array as T: one double, or V4 lanes k .. k + 3.
template <typename T> inline __attribute__((always_inline)) void at(T& v, const double* a, int k) {
    load(v, a + k);
}
// Bin j of an array as T, counting down: one double, or V4 lanes j, j - 1, j - 2, j - 3.
template <typename T>
inline __attribute__((always_inline)) void mirrored(T& v, const double* a, int j) {
    if constexpr (sizeof(T) == sizeof(double)) {
        v = a[j];
    } else {
        load4(v, a + j - 3);
        v = __builtin_shuffle(v, V4i{3, 2, 1, 0});
    }
}
template <typename T>
inline __attribute__((always_inline)) void putMirrored(double* a, int j, const T& v) {
    if constexpr (sizeof(T) == sizeof(double))
        a[j] = v;
    else
        store4(a + j - 3, __builtin_shuffle(v, V4i{3, 2, 1, 0}));
}

// Runs pair(T*, k) for k = first .. last, with T = V4 (lanes k .. k + 3) where the four bins from
// k and the four down from M - k do not meet, and with T = double from there on. The null
// pointer only carries the type.
template <typename Pair>
inline __attribute__((always_inline)) void forPairs(int first, int last, int M, Pair pair) {
    int k = first;
    for (; k + 3 < M - k - 3 && k + 3 <= last; k += 4)
        pair(static_cast<V4*>(nullptr), k);
    for (; k <= last; ++k)
        pair(static_cast<double*>(nullptr), k);
}

TARVEX_CLONES void splitSpectrum(int M, const double* __restrict zr, const double* __restrict zi,
                                 const double* __restrict wRe, const double* __restrict wIm,
                                 double* __restrict re, double* __restrict im) {
    re[0] = zr[0] + zi[0];
    im[0] = 0.0;
    re[M] = zr[0] - zi[0];
    im[M] = 0.0;
    for (int k = 1; k <= M / 2; ++k)
        splitPair(zr[k], zi[k], zr[M - k], zi[M - k], wRe[k], wIm[k], re[k], im[k], re[M - k],
                  im[M - k]);
}

TARVEX_CLONES void joinSpectrum(int M, const double* __restrict re, const double* __restrict im,
                                const double* __restrict wRe, const double* __restrict wIm,
                                double* __restrict zr, double* __restrict zi) {
    zr[0] = re[0] + re[M];
    zi[0] = -(re[0] - re[M]);
    for (int k = 1; k <= M / 2; ++k)
        joinPair(re[k], im[k], re[M - k], im[M - k], wRe[k], wIm[k], zr[k], zi[k], zr[M - k],
                 zi[M - k]);
}

// In place: Z (the complex transform of a real row b) becomes the stored Z' (see joinPair) of
// the product spectrum X * B, X given in split form.
TARVEX_CLONES void multiplyForInverse(int M, double* __restrict zr, double* __restrict zi,
                                      const double* __restrict xRe, const double* __restrict xIm,
                                      const double* __restrict wRe, const double* __restrict wIm) {
    {
        const double b0 = zr[0] + zi[0], bM = zr[0] - zi[0];
        const double p0 = xRe[0] * b0, pM = xRe[M] * bM;
        zr[0] = p0 + pM;
        zi[0] = -(p0 - pM);
    }
    forPairs(1, M / 2, M, [&](auto lanes, int k) {
        using T = std::remove_pointer_t<decltype(lanes)>;
        const int j = M - k;
        T zkr, zki, zjr, zji, wr, wi, xkr, xki, xjr, xji;
        at(zkr, zr, k), at(zki, zi, k), mirrored(zjr, zr, j), mirrored(zji, zi, j);
        at(wr, wRe, k), at(wi, wIm, k);
        at(xkr, xRe, k), at(xki, xIm, k), mirrored(xjr, xRe, j), mirrored(xji, xIm, j);
        T bkr, bki, bjr, bji;
        splitPair(zkr, zki, zjr, zji, wr, wi, bkr, bki, bjr, bji);
        const T pkr = xkr * bkr - xki * bki, pki = xkr * bki + xki * bkr;
        const T pjr = xjr * bjr - xji * bji, pji = xjr * bji + xji * bjr;
        joinPair(pkr, pki, pjr, pji, wr, wi, zkr, zki, zjr, zji);
        // Bin M / 2 is its own mirror: both stores go to it, and the mirror's, equal to the other
        // up to rounding, comes last.
        store(zr + k, zkr), store(zi + k, zki), putMirrored(zr, j, zjr), putMirrored(zi, j, zji);
    });
}

// sum += weight * A * B, A and B being the spectra of two real rows given by their complex
// transforms (see splitPair).
TARVEX_CLONES void accumulateProducts(int M, const double* __restrict ar,
                                      const double* __restrict ai, const double* __restrict br,
                                      const double* __restrict bi, const double* __restrict wRe,
                                      const double* __restrict wIm, double weight,
                                      double* __restrict sumRe, double* __restrict sumIm) {
    sumRe[0] += weight * ((ar[0] + ai[0]) * (br[0] + bi[0]));
    sumRe[M] += weight * ((ar[0] - ai[0]) * (br[0] - bi[0]));
    // Up to the middle in pairs; the middle bin of an even M is its own pair and is added once.
    forPairs(1, (M - 1) / 2, M, [&](auto lanes, int k) {
        using T = std::remove_pointer_t<decltype(lanes)>;
        const int j = M - k;
        T akr, aki, ajr, aji, bkr, bki, bjr, bji, wr, wi;
        at(akr, ar, k), at(aki, ai, k), mirrored(ajr, ar, j), mirrored(aji, ai, j);
        at(bkr, br, k), at(bki, bi, k), mirrored(bjr, br, j), mirrored(bji, bi, j);
        at(wr, wRe, k), at(wi, wIm, k);
        splitPair(akr, aki, ajr, aji, wr, wi, akr, aki, ajr, aji);
        splitPair(bkr, bki, bjr, bji, wr, wi, bkr, bki, bjr, bji);
        T skr, ski, sjr, sji;
        at(skr, sumRe, k), at(ski, sumIm, k), mirrored(sjr, sumRe, j), mirrored(sji, sumIm, j);
        store(sumRe + k, skr + weight * (akr * bkr - aki * bki));
        store(sumIm + k, ski + weight * (akr * bki + aki * bkr));
        putMirrored(sumRe, j, sjr + weight * (ajr * bjr - aji * bji));
        putMirrored(sumIm, j, sji + weight * (ajr * bji + aji * bjr));
    });
    if (M % 2 == 0 && M > 0) {
        const int k = M / 2;
        double akr, aki, bkr, bki, unused0, unused1;
        splitPair(ar[k], ai[k], ar[k], ai[k], wRe[k], wIm[k], akr, aki, unused0, unused1);
        splitPair(br[k], bi[k], br[k], bi[k], wRe[k], wIm[k], bkr, bki, unused0, unused1);
        sumRe[k] += weight * (akr * bkr - aki * bki);
        sumIm[k] += weight * (akr * bki + aki * bkr);
    }
}

std::vector<int> factorise(int m) {
    std::vector<int> radices;
    while (m % 4 == 0) {
        radices.push_back(4);
        m /= 4;
    }
    for (const int p : {2, 3, 5})
        while (m % p == 0) {
            radices.push_back(p);
            m /= p;
        }
    if (m != 1)
        throw std::invalid_argument("RealFft: length must have prime factors 2, 3 and 5 only");
    return radices;
}

} // namespace

RealFft::RealFft(int length) : half(length / 2) {
    if (length < 2 || length % 2 != 0)
        throw std::invalid_argument("RealFft: length must be even and at least 2");
    radices = factorise(half);
    const int M = half, L = length;
    // exp(-2 pi i k / L) on the half turn k = 0 .. M: computed up to the quarter turn and
    // mirrored (cos(pi - a) = -cos a, sin(pi - a) = sin a), so that making a transform costs a
    // quarter of the sines and cosines it would otherwise; the roots of order M are every other
    // one of these on the half turn, and mirrored past it.
    splitRe.resize(M + 1);
    splitIm.resize(M + 1);
    for (int k = 0; 2 * k <= M; ++k) {
        const double a = 2.0 * kPi * k / L;
        splitRe[k] = std::cos(a);
        splitIm[k] = -std::sin(a);
        splitRe[M - k] = -splitRe[k];
        splitIm[M - k] = splitIm[k];
    }
    rootRe.resize(M);
    rootIm.resize(M);
    for (int t = 0; 2 * t <= M; ++t) {
        rootRe[t] = splitRe[2 * t];
        rootIm[t] = splitIm[2 * t];
        if (t > 0) {
            rootRe[M - t] = rootRe[t];
            rootIm[M - t] = -rootIm[t];
        }
    }
    if (!radices.empty()) {
        const int r = radices.front(), m = M / r;
        firstRe.resize(static_cast<size_t>(r - 1) * m);
        firstIm.resize(firstRe.size());
        for (int j = 1; j < r; ++j)
            for (int p = 0; p < m; ++p) {
                firstRe[(j - 1) * m + p] = rootRe[j * p];
                firstIm[(j - 1) * m + p] = rootIm[j * p];
            }
    }
}

std::pair<double*, double*> RealFft::complexForward(double* re, double* im, double* re2,
                                                    double* im2) const {
    const int M = half;
    double *xr = re, *xi = im, *yr = re2, *yi = im2;
    int n = M, s = 1;
    for (size_t stageIndex = 0; stageIndex < radices.size(); ++stageIndex) {
        const int r = radices[stageIndex];
        if (stageIndex == 0)
            runFirstStage(r, M, xr, xi, yr, yi, firstRe.data(), firstIm.data());
        else
            runStage(r, n, s, M, xr, xi, yr, yi, rootRe.data(), rootIm.data());
        n /= r;
        s *= r;
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    return {xr, xi};
}

void RealFft::scaledOutput(const double* yr, const double* yi, double factor, double* out,
                           int count) const {
    const double scale = factor / (2.0 * half);
    const int pairs = count / 2;
    for (int k = 0; k < pairs; ++k) {
        out[2 * k] = yr[k] * scale;
        out[2 * k + 1] = -yi[k] * scale;
    }
    if (count % 2 != 0)
        out[count - 1] = yr[pairs] * scale;
}

void RealFft::forward(const double* x, double* re, double* im, double* scratch) const {
    const int M = half;
    for (int k = 0; k < M; ++k) {
        scratch[k] = x[2 * k];
        scratch[M + k] = x[2 * k + 1];
    }
    const auto [zr, zi] = complexForward(scratch, scratch + M, scratch + 2 * M, scratch + 3 * M);
    splitSpectrum(M, zr, zi, splitRe.data(), splitIm.data(), re, im);
}

void RealFft::inverse(const double* re, const double* im, double* x, double* scratch) const {
    const int M = half;
    double* zr = scratch;
    double* zi = scratch + M;
    joinSpectrum(M, re, im, splitRe.data(), splitIm.data(), zr, zi);
    const auto [yr, yi] = complexForward(zr, zi, scratch + 2 * M, scratch + 3 * M);
    scaledOutput(yr, yi, 1.0, x, length());
}

void RealFft::convolve(double* bEven, double* bOdd, const double* xRe, const double* xIm,
                       double factor, double* out, int count, double* scratch) const {
    const int M = half;
    const auto [zr, zi] = complexForward(bEven, bOdd, scratch, scratch + M);
    multiplyForInverse(M, zr, zi, xRe, xIm, splitRe.data(), splitIm.data());
    const bool inScratch = zr == scratch;
    const auto [yr, yi] =
        complexForward(zr, zi, inScratch ? bEven : scratch, inScratch ? bOdd : scratch + M);
    scaledOutput(yr, yi, factor, out, count);
}

void RealFft::accumulateProduct(double* aEven, double* aOdd, double* bEven, double* bOdd,
                                double weight, double* sumRe, double* sumIm,
                                double* scratch) const {
    const int M = half;
    const auto [ar, ai] = complexForward(aEven, aOdd, scratch, scratch + M);
    const auto [br, bi] = complexForward(bEven, bOdd, scratch + 2 * M, scratch + 3 * M);
    accumulateProducts(M, ar, ai, br, bi, splitRe.data(), splitIm.data(), weight, sumRe, sumIm);
}
