// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Discrete Fourier transforms of real rows for the engine's convolutions: one even length
// L = 2 M whose prime factors are 2, 3 and 5 only, computed as a complex transform of length M
// (mixed radix 4, 2, 3, 5, self-sorting) followed by the split into the spectrum of the real
// row. Spectra are kept in split form: the real parts and the imaginary parts of the bins
// 0 .. M, each an array of M + 1 doubles (bins M + 1 .. L - 1 are the complex conjugates of
// bins M - 1 .. 1 and are not stored).
//
// A RealFft is immutable once made and may be used by any number of threads at once, each with
// scratch of its own (scratchSize() doubles). No Qt, no OpenCV.
//
// Why the engine carries its own FFT. Measured on the development machine (single thread,
// medians, one convolution round trip at the lengths the engine uses; bench/bench_fft.cpp
// measures it again on any machine):
//   - OpenCV's dft, which the step-by-step convolution uses, takes 2 to 4 times as long and is
//     far less accurate: a round trip's largest relative error is about 1e-10 at 2,000,000
//     points, against 4e-16 here (100 to 250,000 times larger, depending on the length).
//   - FFTW with FFTW_ESTIMATE plans is as fast as this one or slower. With FFTW_MEASURE plans it
//     is at most about a quarter faster (this one takes 0.93 to 1.28 times its time), but
//     measuring a plan takes 9 to 93 seconds per length in every new process, and one analysis
//     needs dozens of lengths (one per run of scales, see fastDftLength), so the planning alone
//     would outlast the analysis many times over. Wisdom saved between runs would bind results
//     and start-up to files outside the program.
// The engine also needs what a library gives only at extra cost: the convolution fused between
// the two complex transforms (convolve, accumulateProduct), and rows taken in split form as the
// engine writes them.

#include <utility>
#include <vector>

class RealFft {
public:
    // Throws std::invalid_argument unless length >= 2, even, and 5-smooth.
    explicit RealFft(int length);

    int length() const { return 2 * half; }
    int bins() const { return half + 1; }
    int scratchSize() const { return 4 * half; }

    // X[k] = sum_j x[j] exp(-2 pi i j k / L) for k = 0 .. M into re[k], im[k]. Reads x[0 .. L-1];
    // x may not overlap the outputs.
    void forward(const double* x, double* re, double* im, double* scratch) const;

    // x[j] = (1 / L) sum_k X[k] exp(2 pi i j k / L) over all L bins, the bins past M being the
    // conjugates of those below it. The imaginary parts of bins 0 and M are taken as zero. Writes
    // x[0 .. L-1]; the spectrum may not overlap x.
    void inverse(const double* re, const double* im, double* x, double* scratch) const;

    // Rows that the caller generates are handed over in split form, which the complex transform
    // reads directly: a real row r of L samples as its even samples r[0], r[2], ... in even[0 ..
    // M-1] and its odd samples r[1], r[3], ... in odd[0 .. M-1]. The functions below use those
    // arrays as work space and leave them undefined.

    // out[j] = factor * y[j] for j < count (count <= L), y being the circular convolution of the
    // row whose spectrum is X (split form) with the real row b: inverse(X * forward(b)), in one
    // pass between the two complex transforms. out may not overlap the inputs.
    void convolve(double* bEven, double* bOdd, const double* xRe, const double* xIm, double factor,
                  double* out, int count, double* scratch) const;

    // sum += weight * forward(a) * forward(b), bin by bin, for the real rows a and b.
    void accumulateProduct(double* aEven, double* aOdd, double* bEven, double* bOdd, double weight,
                           double* sumRe, double* sumIm, double* scratch) const;

private:
    // Transforms (re, im), M points, using (re2, im2) as the other buffer of the stages; returns
    // the pair that holds the result.
    std::pair<double*, double*> complexForward(double* re, double* im, double* re2,
                                               double* im2) const;
    // out[j] = factor / L * (the row whose Z' was transformed to (yr, yi))[j], for j < count.
    void scaledOutput(const double* yr, const double* yi, double factor, double* out,
                      int count) const;

    int half; // M
    std::vector<int> radices;
    // exp(-2 pi i t / M) for t = 0 .. M - 1, and exp(-2 pi i k / L) for k = 0 .. M.
    std::vector<double> rootRe, rootIm, splitRe, splitIm;
    // The first stage's twiddles exp(-2 pi i j p / M), p = 0 .. M / r - 1, for j = 1 .. r - 1,
    // one contiguous run per j so that the stage can run along p.
    std::vector<double> firstRe, firstIm;
};

// A spectrum in the FFT's split form: real and imaginary parts of bins 0 .. M.
struct Spectrum {
    std::vector<double> re, im;
    void resize(int bins) {
        re.resize(bins);
        im.resize(bins);
    }
};
