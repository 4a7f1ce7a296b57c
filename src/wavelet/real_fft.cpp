#include "real_fft.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

constexpr double kPi = 3.14159265358979323846;

// In-place DFT of R points: b_j = sum_k a_k exp(-2 pi i j k / R).
template <int R> inline void butterfly(double (&r)[R], double (&i)[R]);

template <> inline void butterfly<2>(double (&r)[2], double (&i)[2]) {
    const double r0 = r[0] + r[1], i0 = i[0] + i[1];
    r[1] = r[0] - r[1];
    i[1] = i[0] - i[1];
    r[0] = r0;
    i[0] = i0;
}

template <> inline void butterfly<3>(double (&r)[3], double (&i)[3]) {
    constexpr double kSin60 = 0.86602540378443864676;
    const double tr = r[1] + r[2], ti = i[1] + i[2];
    const double dr = kSin60 * (r[1] - r[2]), di = kSin60 * (i[1] - i[2]);
    const double ur = r[0] - 0.5 * tr, ui = i[0] - 0.5 * ti;
    r[0] += tr;
    i[0] += ti;
    r[1] = ur + di; // u - i d
    i[1] = ui - dr;
    r[2] = ur - di; // u + i d
    i[2] = ui + dr;
}

template <> inline void butterfly<4>(double (&r)[4], double (&i)[4]) {
    const double sr = r[0] + r[2], si = i[0] + i[2], dr = r[0] - r[2], di = i[0] - i[2];
    const double tr = r[1] + r[3], ti = i[1] + i[3], er = r[1] - r[3], ei = i[1] - i[3];
    r[0] = sr + tr;
    i[0] = si + ti;
    r[2] = sr - tr;
    i[2] = si - ti;
    r[1] = dr + ei; // d - i e
    i[1] = di - er;
    r[3] = dr - ei; // d + i e
    i[3] = di + er;
}

template <> inline void butterfly<5>(double (&r)[5], double (&i)[5]) {
    constexpr double kC1 = 0.30901699437494742410;  // cos(2 pi / 5)
    constexpr double kC2 = -0.80901699437494742410; // cos(4 pi / 5)
    constexpr double kS1 = 0.95105651629515357212;  // sin(2 pi / 5)
    constexpr double kS2 = 0.58778525229247312917;  // sin(4 pi / 5)
    const double t1r = r[1] + r[4], t1i = i[1] + i[4], t3r = r[1] - r[4], t3i = i[1] - i[4];
    const double t2r = r[2] + r[3], t2i = i[2] + i[3], t4r = r[2] - r[3], t4i = i[2] - i[3];
    const double u1r = r[0] + kC1 * t1r + kC2 * t2r, u1i = i[0] + kC1 * t1i + kC2 * t2i;
    const double u2r = r[0] + kC2 * t1r + kC1 * t2r, u2i = i[0] + kC2 * t1i + kC1 * t2i;
    const double v1r = kS1 * t3r + kS2 * t4r, v1i = kS1 * t3i + kS2 * t4i;
    const double v2r = kS2 * t3r - kS1 * t4r, v2i = kS2 * t3i - kS1 * t4i;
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

// One self-sorting (Stockham) decimation-in-frequency stage of radix R on a transform of length
// M, at a point where sub-transforms of length n remain, s = M / n of them interleaved:
//   y[q + s (R p + j)] = w_n^(j p) * sum_k x[q + s (p + k n / R)] w_R^(j k)
// for p < n / R, q < s, j < R. The inner loop runs along q, over contiguous memory.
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
        for (int q = 0; q < s; ++q) {
            double ar[R], ai[R];
            for (int k = 0; k < R; ++k) {
                ar[k] = xr0[q + k * s * m];
                ai[k] = xi0[q + k * s * m];
            }
            butterfly<R>(ar, ai);
            yr0[q] = ar[0];
            yi0[q] = ai[0];
            for (int j = 1; j < R; ++j) {
                yr0[q + j * s] = ar[j] * wr[j] - ai[j] * wi[j];
                yi0[q + j * s] = ar[j] * wi[j] + ai[j] * wr[j];
            }
        }
    }
}

// The first stage (n = M, s = 1), running along p with its twiddles in contiguous runs.
template <int R>
inline __attribute__((always_inline)) void
firstStage(int M, const double* __restrict xr, const double* __restrict xi, double* __restrict yr,
           double* __restrict yi, const double* __restrict twRe, const double* __restrict twIm) {
    const int m = M / R;
    for (int p = 0; p < m; ++p) {
        double ar[R], ai[R];
        for (int k = 0; k < R; ++k) {
            ar[k] = xr[p + k * m];
            ai[k] = xi[p + k * m];
        }
        butterfly<R>(ar, ai);
        yr[R * p] = ar[0];
        yi[R * p] = ai[0];
        for (int j = 1; j < R; ++j) {
            const double wr = twRe[(j - 1) * m + p], wi = twIm[(j - 1) * m + p];
            yr[R * p + j] = ar[j] * wr - ai[j] * wi;
            yi[R * p + j] = ar[j] * wi + ai[j] * wr;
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

// Spectrum of the real row from the complex transform Z of its even and odd samples:
// X[k] = E[k] + exp(-2 pi i k / L) O[k], E = (Z[k] + conj Z[M-k]) / 2, O = (Z[k] - conj Z[M-k]) /
// 2i.
TARVEX_CLONES void splitSpectrum(int M, const double* __restrict zr, const double* __restrict zi,
                                 const double* __restrict wRe, const double* __restrict wIm,
                                 double* __restrict re, double* __restrict im) {
    re[0] = zr[0] + zi[0];
    im[0] = 0.0;
    re[M] = zr[0] - zi[0];
    im[M] = 0.0;
    for (int k = 1; k < M; ++k) {
        const double ar = zr[k], ai = zi[k], br = zr[M - k], bi = zi[M - k];
        const double er = 0.5 * (ar + br), ei = 0.5 * (ai - bi);
        const double orr = 0.5 * (ai + bi), oi = -0.5 * (ar - br);
        re[k] = er + (wRe[k] * orr - wIm[k] * oi);
        im[k] = ei + (wRe[k] * oi + wIm[k] * orr);
    }
}

// The conjugate of Z' = (X[k] + conj X[M-k]) + i exp(2 pi i k / L) (X[k] - conj X[M-k]),
// whose inverse transform, over 2M, is the real row's even and odd samples.
TARVEX_CLONES void joinSpectrum(int M, const double* __restrict re, const double* __restrict im,
                                const double* __restrict wRe, const double* __restrict wIm,
                                double* __restrict zr, double* __restrict zi) {
    zr[0] = re[0] + re[M];
    zi[0] = -(re[0] - re[M]);
    for (int k = 1; k < M; ++k) {
        const double ar = re[k], ai = im[k], br = re[M - k], bi = im[M - k];
        const double sr = ar + br, si = ai - bi, dr = ar - br, di = ai + bi;
        const double vr = wRe[k], vi = -wIm[k];
        const double tr = dr * vr - di * vi, ti = dr * vi + di * vr;
        zr[k] = sr - ti;
        zi[k] = -(si + tr);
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
    rootRe.resize(M);
    rootIm.resize(M);
    for (int t = 0; t < M; ++t) {
        const double a = 2.0 * kPi * t / M;
        rootRe[t] = std::cos(a);
        rootIm[t] = -std::sin(a);
    }
    splitRe.resize(M + 1);
    splitIm.resize(M + 1);
    for (int k = 0; k <= M; ++k) {
        const double a = 2.0 * kPi * k / L;
        splitRe[k] = std::cos(a);
        splitIm[k] = -std::sin(a);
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

void RealFft::forward(const double* x, double* re, double* im, double* scratch) const {
    const int M = half;
    double* zr = scratch;
    double* zi = scratch + M;
    for (int k = 0; k < M; ++k) {
        zr[k] = x[2 * k];
        zi[k] = x[2 * k + 1];
    }
    const auto [zr2, zi2] = complexForward(zr, zi, scratch + 2 * M, scratch + 3 * M);
    splitSpectrum(M, zr2, zi2, splitRe.data(), splitIm.data(), re, im);
}

void RealFft::inverse(const double* re, const double* im, double* x, double* scratch) const {
    const int M = half;
    double* zr = scratch;
    double* zi = scratch + M;
    joinSpectrum(M, re, im, splitRe.data(), splitIm.data(), zr, zi);
    const auto [yr, yi] = complexForward(zr, zi, scratch + 2 * M, scratch + 3 * M);
    const double scale = 1.0 / (2.0 * M);
    for (int k = 0; k < M; ++k) {
        x[2 * k] = yr[k] * scale;
        x[2 * k + 1] = -yi[k] * scale;
    }
}

TARVEX_CLONES void multiplySpectra(const double* aRe, const double* aIm, const double* bRe,
                                   const double* bIm, double* outRe, double* outIm, int bins) {
    for (int k = 0; k < bins; ++k) {
        const double re = aRe[k] * bRe[k] - aIm[k] * bIm[k];
        const double im = aRe[k] * bIm[k] + aIm[k] * bRe[k];
        outRe[k] = re;
        outIm[k] = im;
    }
}

TARVEX_CLONES void
multiplyAccumulateSpectra(const double* __restrict aRe, const double* __restrict aIm,
                          const double* __restrict bRe, const double* __restrict bIm, double weight,
                          double* __restrict sumRe, double* __restrict sumIm, int bins) {
    for (int k = 0; k < bins; ++k) {
        sumRe[k] += weight * (aRe[k] * bRe[k] - aIm[k] * bIm[k]);
        sumIm[k] += weight * (aRe[k] * bIm[k] + aIm[k] * bRe[k]);
    }
}
