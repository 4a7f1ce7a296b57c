// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_denoise.h"

#include "frame_blocks.h"
#include "noise_threshold.h"
#include "parallel.h"
#include "real_fft.h"

#include <algorithm>
#include <stdexcept>

using namespace engine;

int frameDenoisePad(const FrameGrid& grid) {
    // Each stage's coefficients need the previous stage's result over the analysis reach, and
    // the result needs its coefficients over the synthesis reach.
    const int stages = 1 + kWienerPasses;
    return stages * (frameAnalysisReach(grid) + frameSynthesisReach(grid)) +
           kWienerPasses * (kEnergySpan / 2);
}

void frameDenoise(const double* x, int64_t n, const FrameGrid& grid, double sigma, double* out,
                  int64_t blockLength, const ProgressCallback& progress) {
    if (sigma == 0.0) {
        std::copy(x, x + n, out);
        return;
    }
    const int wavelets = grid.rows() - 1;
    std::vector<double> threshold(wavelets), variance(wavelets);
    for (int j = 0; j < wavelets; ++j) {
        const double noise = sigma * frameRowNorm(grid.scales[j]);
        threshold[j] = kPilotFactor * noise;
        variance[j] = noise * noise;
    }
    const FrameBlocks blocks = planFrameBlocks(n, frameDenoisePad(grid), blockLength);
    const RealFft fft(blocks.fft);
    const int bins = fft.bins(), length = fft.length();
    const FrameSpectra spectra(grid, blocks.fft);
    std::vector<FrameWorker> workers(workerCount(), FrameWorker(fft));
    std::vector<double> piece(length), xRe(bins), xIm(bins), pRe(bins), pIm(bins), yRe(bins),
        yIm(bins), scratch(fft.scratchSize());

    // The coefficients of the signal whose spectrum is (re, im) in the row whose analysis spectrum
    // is in w.spectrum, into `row`.
    auto coefficients = [&](FrameWorker& w, const double* re, const double* im, double* row) {
        for (int k = 0; k < bins; ++k) {
            w.re[k] = re[k] * w.spectrum[k];
            w.im[k] = im[k] * w.spectrum[k];
        }
        fft.inverse(w.re.data(), w.im.data(), row, w.scratch.data());
    };
    // Adds the image of the coefficients in w.row through the row's synthesis spectrum (w.dual)
    // to the sums.
    auto synthesise = [&](FrameWorker& w, double* sumRe, double* sumIm) {
        fft.forward(w.row.data(), w.re.data(), w.im.data(), w.scratch.data());
        for (int k = 0; k < bins; ++k) {
            sumRe[k] += w.re[k] * w.dual[k];
            sumIm[k] += w.im[k] * w.dual[k];
        }
    };
    // The residual row, unchanged, goes straight from the signal's spectrum to the sums.
    auto residual = [&](FrameWorker& w, double* sumRe, double* sumIm) {
        for (int k = 0; k < bins; ++k) {
            const double g = w.spectrum[k] * w.dual[k];
            sumRe[k] += xRe[k] * g;
            sumIm[k] += xIm[k] * g;
        }
    };

    for (int64_t b = 0; b < blocks.count(n); ++b) {
        const int64_t start = b * blocks.block;
        const int64_t count = std::min(blocks.block, n - start);
        mirroredPiece(x, n, start - blocks.pad, length, piece.data());
        fft.forward(piece.data(), xRe.data(), xIm.data(), scratch.data());
        // The pilot, as a spectrum.
        sumRows(
            grid.rows(), bins,
            [&](int j, int worker, double* sumRe, double* sumIm) {
                FrameWorker& w = workers[worker];
                spectra.analysis(j, w.spectrum.data());
                spectra.synthesis(j, w.dual.data());
                if (j == wavelets)
                    return residual(w, sumRe, sumIm);
                coefficients(w, xRe.data(), xIm.data(), w.row.data());
                keepAbove(w.row.data(), length, threshold[j]);
                synthesise(w, sumRe, sumIm);
            },
            pRe.data(), pIm.data());
        // The signal's coefficients shrunk by the local energy of the previous stage's result.
        for (int pass = 0; pass < kWienerPasses; ++pass) {
            sumRows(
                grid.rows(), bins,
                [&](int j, int worker, double* sumRe, double* sumIm) {
                    FrameWorker& w = workers[worker];
                    spectra.analysis(j, w.spectrum.data());
                    spectra.synthesis(j, w.dual.data());
                    if (j == wavelets)
                        return residual(w, sumRe, sumIm);
                    coefficients(w, pRe.data(), pIm.data(), w.other.data());
                    coefficients(w, xRe.data(), xIm.data(), w.row.data());
                    wienerShrink(w.row.data(), w.other.data(), length, variance[j]);
                    synthesise(w, sumRe, sumIm);
                },
                yRe.data(), yIm.data());
            std::swap(pRe, yRe);
            std::swap(pIm, yIm);
        }
        fft.inverse(pRe.data(), pIm.data(), piece.data(), scratch.data());
        std::copy(piece.begin() + blocks.pad, piece.begin() + blocks.pad + count, out + start);
        reportBlocks(progress, b + 1, blocks.count(n));
    }
}

std::vector<double> denoiseAuto(const std::vector<double>& x, std::optional<double> noise,
                                const FrameGrid& grid, double* sigmaUsed,
                                const ProgressCallback& progress) {
    if (x.empty())
        throw std::invalid_argument("the signal has no samples");
    const auto n = static_cast<int64_t>(x.size());
    const double sigma = noise ? checkedNoise(*noise) : estimateNoise(x.data(), n);
    if (sigmaUsed)
        *sigmaUsed = sigma;
    std::vector<double> out(x.size());
    frameDenoise(x.data(), n, grid, sigma, out.data(), 0, progress);
    return out;
}

uint64_t frameWorkingBytes(int64_t n, const FrameGrid& grid) {
    // The denoiser's layout has the widest margins: every other computation's blocks are smaller.
    const FrameBlocks blocks = planFrameBlocks(n, frameDenoisePad(grid), 0);
    const uint64_t fft = static_cast<uint64_t>(blocks.fft) + 2;
    const uint64_t rows = static_cast<uint64_t>(grid.rows());
    const uint64_t perWorker = 6 * fft;           // FrameWorker
    const uint64_t groups = (rows + 7) / 8 * fft; // sumRows's group sums
    const uint64_t table = std::min<uint64_t>(rows * (fft / 2), 8 * 1024 * 1024);
    const uint64_t shared = 6 * fft; // the block, its spectrum and the sums
    return sizeof(double) *
           (static_cast<uint64_t>(workerCount()) * perWorker + groups + table + shared);
}
