// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The options of tarvex-batch's streamed computations (streamed_denoise.h): --grid-length, the
// grid the window uses for a piece of L samples instead of the whole signal's, and the names of
// the passes its progress shows.

#include "progress.h"
#include "streamed_denoise.h"
#include "time_value.h"

#include <cstdint>
#include <optional>
#include <string>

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
