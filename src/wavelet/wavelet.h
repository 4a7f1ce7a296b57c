// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The wavelet analysis engine: test signal, scale grid, Mexican-hat kernel, DFT convolution,
// continuous wavelet transform, coefficient image and thresholded reconstruction.
//
// All functions are free, keep no state between calls and touch no global state of the program
// (what the window keeps of an analysis is kept outside the engine). waveletTransform,
// coefficientImage and reconstructSignal use every core (the calling thread waits for the work).
// Matrices of 32 MiB and more that they return (the rows of a long signal, large images) are mapped
// on transparent huge pages where the system offers them. Their convolutions run through the
// engine's own real FFT (real_fft.h), each scale at the shortest fast length that is exact for its
// kernel. Matrices are single-channel CV_64F. Inputs are never modified; results are new vectors
// and matrices returned by value. Errors of the matrix library (cv::Exception, std::bad_alloc)
// propagate to the caller.

#include "mexican_hat.h"

#include <opencv2/core.hpp>

#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

// The gain applied once to a finished reconstruction from `scaleCount` rows of `samples`
// columns: mexicanHatInverseGain(step) = 16 * step / 49 (mexican_hat.h), where step = samples /
// (10 * scaleCount) is the step of the scale grid as makeScales rounds it. The reconstruction is a
// discretised inverse transform over that grid, so each of its terms stands for a strip of the
// grid's width; with a fixed gain a full reconstruction of N samples would come back at about
// 1000 / N of the signal's amplitude. For 1000 samples and 800 scales the step is 1/8 and the
// gain is exactly the double nearest to 2/49.
double reconstructionGain(int samples, int scaleCount);

// Tunes the C library's heap for the engine, for the whole process: blocks under 32 MiB stay in
// the heap instead of being mapped from the system (glibc's mmap threshold), and up to 128 MiB of
// free heap is kept instead of being returned (its trim threshold). Every transform and
// reconstruction of a long signal allocates work buffers of a few megabytes; by default each is
// mapped fresh and every page faults again on first touch, which costs as much as the transforms
// at 100,000 samples. Programs call this once at start-up, before other threads allocate. A
// program that does not gets the same results, more slowly on long signals. Does nothing outside
// glibc.
void tuneHeapForLongSignals();

// Sets how many threads waveletTransform, coefficientImage and reconstructSignal use, for the
// whole process: 0 (the default) for one per processor core, otherwise `threads`. Results do not
// depend on it. Takes effect at the next computation.
void setWorkerThreads(int threads);

// Ends every computation of the process at its next step with AnalysisCancelled (and those
// started later at their first), and returns once no worker thread of the engine runs: for a
// program that exits while other threads compute, such as an interpreter ending its daemon
// threads, whose exit would otherwise tear down what those workers use. Cannot be undone; may be
// called from any thread that is not itself computing.
void stopComputations();

// Whether stopComputations was called.
bool computationsStopped();

// The most threads a front end lets its user ask for: beyond any machine's cores, and below what
// the threads' stacks and working sets would exhaust.
constexpr int kMostWorkerThreads = 4096;

// The 1000 samples of the built-in test signal: sin(i/27), plus sin(j/3) on samples 400..599,
// plus uniform noise (rand() % 10000 - 5000) / 20000 drawn from the unseeded C generator, one
// draw per sample in index order. Consumes 1000 values of rand().
std::vector<double> makeTestSignal();

// `count` ascending scales for a signal of `n` samples: scale i is i * step + 1 rounded once,
// with step = n / (10 * count) rounded once. The first scale is 1.0; the grid stops one step
// short of 1 + n / 10. count <= 0 gives an empty grid, n = 0 a grid of ones.
std::vector<double> makeScales(int n, int count);

// The Mexican hat (1 - t^2) exp(-t^2 / 2) (mexican_hat.h) sampled at t = (l - 5 s) / s for
// l = 0 .. m, 5 s being mexicanHatReach(s), as a 1 x (m + 1) matrix with
// m = mexicanHatKernelLength(s) - 1. No normalising factor: the wavelet's value at t = 0 is 1.
// s >= 1; nothing is validated.
cv::Mat mexicanHatKernel(double s);

// Convolution of a 1 x N signal with a 1 x K kernel through the DFT, cut to the N samples that
// line up with the signal: result[i] = sum_j signal[j] * kernel[i + w - j], w = (K - 1) / 2.
// The result is a 1 x N view into a buffer of the call (reference counted, contiguous).
// Throws cv::Exception when the signal has other than one row or no columns.
cv::Mat convolveDft(const cv::Mat& signal, const cv::Mat& kernel);

// Reports progress of a long computation: `done` of `total` steps (scales). It is called on the
// thread that called the computation, between steps, so it may process the caller's events;
// returning false stops the computation, which then throws AnalysisCancelled.
using ProgressCallback = std::function<bool(int done, int total)>;

// Thrown by a computation whose progress callback asked it to stop. Nothing it was computing is
// returned; its inputs are unchanged.
class AnalysisCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "the computation was cancelled"; }
};

// Thrown by waveletTransform, waveletTransformInto and reconstructSignal, before anything is
// allocated, for a scale whose working length (the FFT length of its convolution: about 10 s
// samples for a scale far above the signal's length, N + 5 s otherwise) is beyond the longest the
// engine plans (1.5 * 2^30 samples). what() names the scale and the largest scale allowed for the
// signal.
class ScaleTooLarge : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Thrown as ScaleTooLarge when the working buffers of the call's largest scale need more memory
// than the system has available: what() names what they need, what is available and the largest
// scale that fits.
class ScaleNeedsMoreMemory : public std::bad_alloc {
public:
    explicit ScaleNeedsMoreMemory(std::string message) : message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

// The FFT length the transform and the reconstruction use for a convolution that needs at least
// `minimum` samples: the smallest multiple of 8 at or above it whose only prime factors are 2, 3
// and 5, and which is a multiple of neither 4096 nor 5120 (slow lengths for the engine's FFT).
int fastDftLength(int minimum);

// The continuous wavelet transform: one 1 x N row per scale, in the order of `scales`, row i
// being convolveDft(signal, mexicanHatKernel(scales[i])) / sqrt(scales[i]). Every row owns its
// own continuous buffer. Throws cv::Exception for an empty signal; an empty grid gives an empty
// result. Scales must be >= 1; ScaleTooLarge and ScaleNeedsMoreMemory bound them. `progress`, when
// given, is told of every row computed.
std::vector<cv::Mat> waveletTransform(const std::vector<double>& signal, std::vector<double> scales,
                                      const ProgressCallback& progress = nullptr);

// As waveletTransform, with row i written to out + i * signal.size() instead of a matrix of its
// own: a caller's buffer of scales.size() * signal.size() doubles (a NumPy array), filled in place
// with the same values, bit for bit. Throws cv::Exception for an empty signal with a non-empty
// grid; AnalysisCancelled when `progress` asks to stop (the buffer is then partly written).
void waveletTransformInto(const std::vector<double>& signal, const std::vector<double>& scales,
                          double* out, const ProgressCallback& progress = nullptr);

// Stacks equally long coefficient rows into an R x N matrix (row = scale index, column =
// sample), stores its minimum and maximum in `minOut` and `maxOut`, and maps it linearly so that
// the minimum becomes 0 and the maximum 1: (v - min) / (max - min), or v - min when min == max.
// The result shares no memory with the rows. `rows` must hold at least one row of at least one
// column.
cv::Mat coefficientImage(const std::vector<cv::Mat>& rows, double& minOut, double& maxOut);

// The step of the grid makeScales(n, count) makes: n / (10 * count), divided once.
double scaleGridStep(int n, int count);

// One term of a reconstruction's sum: the coefficient row at `scale`, thresholded, convolved with
// mexicanHatKernel(scale) and multiplied by `weight`. `row` is the index of the grid's row, or -1
// for a fine scale, whose row is computed from the signal and never stored.
struct ReconstructionTerm {
    double scale;
    double weight;
    int row;
};

// The terms of a reconstruction over the ascending grid `scales` whose step is `step`, keeping the
// scales s with minScale <= s < maxScale (a scale that is not a number is left out), in the order
// they are summed. The reconstruction is a quadrature of the inverse transform over the scales;
// each grid row stands for a strip of the grid's width, which is fine while the step is small
// against the first scale. Weights are the wavelet's s^(-5/2) (mexicanHatInverseWeight) times
// the term's strip in units of the grid's step. With c = 8 * step:
//   - c <= 1 (grids of up to 1000 samples for 800 scales): every grid row in the window, weighted
//     s^(-5/2).
//   - otherwise the grid rows with s < c are left out and the fine scales f_k = 1.125^k (k = 0, 1,
//     ... while f_k < c) take their place, each weighted f^(-5/2) * (f * ln(9/8) / step): its own
//     strip of a logarithmic grid of relative step 1/8, in units of the grid's step. Grid rows with
//     s >= c keep the weight s^(-5/2).
// Fine terms come first, in ascending order, then the grid rows in grid order. Does not throw
// beyond std::bad_alloc.
std::vector<ReconstructionTerm> reconstructionTerms(const std::vector<double>& scales, double step,
                                                    double minScale, double maxScale);

// Rebuilds a 1 x N signal from the coefficient rows of `signal`: the sum over
// reconstructionTerms(scales, scaleGridStep(N, rows.size()), minScale, maxScale) of weight times
// the term's row, with the coefficients of |c| < threshold zeroed, convolved with the term's
// kernel; the sum is multiplied by reconstructionGain(N, rows.size()). A grid term takes its row
// from `rows` (never modified); a fine term computes its row from `signal` as waveletTransform
// would. On grids of up to 1000 samples for 800 rows there are no fine terms and `signal` is not
// read. The signal's mean is not representable by the wavelet (its kernels sum to about zero) and
// does not come back; a coefficient that is not a number is kept. `scales` must not be longer than
// `rows`; all rows have the same N >= 1; `signal` holds the N samples the rows were computed from
// (cv::Exception otherwise, when a fine term needs it). `progress`, when given, is told of every
// term summed.
cv::Mat reconstructSignal(const std::vector<double>& signal, const std::vector<cv::Mat>& rows,
                          std::vector<double> scales, double minScale, double maxScale,
                          double threshold, const ProgressCallback& progress = nullptr);
