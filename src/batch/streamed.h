// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What tarvex-batch computes, streamed: the rows of the analysis are computed from the signal,
// used and let go, so that a recording of any length needs only its samples, the result and a
// working set. The grid is the window's grid for the whole signal, or with --grid-length the
// grid the window uses for a piece of L samples.

#include "progress.h"
#include "streamed_denoise.h"
#include "time_value.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The value of --grid-length: a whole number of samples (at least 1) or a time such as "10s",
// which becomes samples at each recording's rate. Throws UsageError naming `option` otherwise.
TimeValue parseGridLength(const std::string& option, const std::string& value);

// The grid length that --grid-length (`length`, when given) names for a recording at `rate`
// samples per second (0: unknown): 0, the window's grid, without the option. Throws
// TimeValueError for a time without a rate, or a length of 0 samples.
uint64_t gridLengthSamples(const std::optional<TimeValue>& length, double rate);

// The progress of streamedDenoise's passes on `progress`, each named as the user sees it:
// "pass 1 of 2: largest coefficient", "pass 2 of 2: reconstructing", or "reconstructing" alone.
// Valid while `progress` lives.
PassProgress passProgress(TerminalProgress& progress);

// What a streamed run of n samples holds at its peak, in bytes: the signal, the result and its
// text (`withResult`) or else a scalogram's image, and the working set of every worker thread,
// over batchGrid(n, gridLength) or `grid`.
uint64_t streamedRunBytes(uint64_t n, uint64_t gridLength, bool withResult);
uint64_t streamedRunBytes(uint64_t n, const StreamGrid& grid, bool withResult);

// The longest signal that a streamed run can hold in `availableBytes` on the smallest grid: the
// limit of reading, before the grid of each file is known.
uint64_t longestStreamableSignal(uint64_t availableBytes);

// Empty when a streamed run over `samples` samples fits in `availableBytes` beside the samples
// already read; else the message for the user, naming the longest signal that fits (and, for
// the window's grid, the grid length with which this one would).
std::string memoryRefusal(const std::string& path, uint64_t samples, uint64_t gridLength,
                          bool withResult, uint64_t availableBytes);
// The same for `grid` as gridFor made it: a window's grid for a length of its own (`fixedLength`,
// --grid-length or --reference) or for the whole signal, or a logarithmic grid, on which it names
// the longest signal that fits.
std::string memoryRefusal(const std::string& path, uint64_t samples, const StreamGrid& grid,
                          bool fixedLength, bool withResult, uint64_t availableBytes);
