// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Denoising that sets its own threshold: a signal analysed by a frame (frame.h), its coefficients
// shrunk by the rule of noise_threshold.h against the noise sigma, and rebuilt by the frame's
// exact dual. With sigma 0 nothing is shrunk and the signal comes back as it is.
//
// Streamed: the signal is processed in blocks (frame_blocks.h), each computed from its stretch of
// the input with margins of frameDenoisePad samples on both sides (mirrored only at the signal's
// two real ends), so the result does not depend on the blocks beyond rounding (about 1e-15 of the
// largest sample; tests check 1e-12). Memory: 8 bytes per sample for the input and 8 for the
// output, which the caller holds; estimating sigma holds 8 more per sample for the time it runs
// (before the output is written); beside them frameWorkingBytes(n, grid), which depends on the
// grid and not on n once n passes a few margins (about 35 MB for the default grid on two threads).
// Uses the engine's worker threads; results do not depend on their number.

#include "frame.h"

#include <cstdint>
#include <optional>
#include <vector>

// The margin a block's output needs on each side: the pilot's coefficients need the analysis
// reach, the pilot itself the synthesis reach, and both again for the second stage, plus the
// local energy's half span.
int frameDenoisePad(const FrameGrid& grid);

// Denoises x[0 .. n) (n >= 1) into out[0 .. n) (which may not overlap x) against the noise sigma
// (finite, >= 0; the caller checks it). blockLength > 0 forces blocks of at most that many
// samples (tests); 0 chooses. `progress` as in frame.h.
void frameDenoise(const double* x, int64_t n, const FrameGrid& grid, double sigma, double* out,
                  int64_t blockLength = 0, const ProgressCallback& progress = nullptr);

// The denoiser with sigma given (`noise`) or estimated from the whole signal (estimateNoise):
// frameDenoise's result as a vector; `sigmaUsed`, when given, receives sigma. Throws
// std::invalid_argument for an empty signal, for a noise that is negative or not finite, and when
// sigma must be estimated and the estimate is zero. `progress` as in frameDenoise.
std::vector<double> denoiseAuto(const std::vector<double>& x, std::optional<double> noise,
                                const FrameGrid& grid, double* sigmaUsed = nullptr,
                                const ProgressCallback& progress = nullptr);

// Bytes a frame computation on n samples holds beyond its input and its output, an estimate from
// above: per worker thread a few buffers of the block's FFT length, and the blocks' shared
// spectra.
uint64_t frameWorkingBytes(int64_t n, const FrameGrid& grid);
