// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The scale grid that denoise and scalogram analyse with, as the command line chooses it: the
// window's grid for the whole signal (the default), the window's grid for a piece of L samples
// (--grid-length, or --reference in denoise), or a logarithmic grid of voices per octave between
// two frequencies (--grid=log, --voices, --min-freq, --max-freq).

#include "streaming.h"
#include "time_value.h"

#include <cstdint>
#include <optional>
#include <string>

class ArgumentReader;

struct GridOptions {
    std::optional<TimeValue> length; // --grid-length
    bool logarithmic = false;        // --grid=log
    std::optional<int> voices;       // --voices, per octave (default 16)
    // --min-freq and --max-freq as given: Hz with a rate, cycles per sample without.
    std::optional<double> minFreq, maxFreq;
};

// When the current option of `r` is a grid option, reads its value into `o` and returns true;
// otherwise returns false and leaves both alone. Throws UsageError for a value that can never be
// right (--grid other than linear or log, --voices outside 1..64, a frequency that is not a
// positive number).
bool readGridOption(ArgumentReader& r, GridOptions& o);

// Checks the options together once the command line is read: --voices, --min-freq and --max-freq
// need --grid=log; --grid=log takes no --grid-length; --min-freq below --max-freq. Throws
// UsageError.
void checkGridOptions(const GridOptions& o);

// A grid that cannot be made for this recording; `message` is a sentence naming the option.
struct GridError {
    std::string message;
};

// The grid for a signal of `samples` samples (>= 1) at `rate` samples per second (0: unknown),
// `pieceLength` (>= 1 when given) being the length of the piece the grid is chosen on
// (--reference): the window's grid for that length, or the default band of a logarithmic grid
// reaches to a tenth of it instead of a tenth of the signal.
// A logarithmic grid runs from the scale of --max-freq (default: scale 1; a higher frequency
// than scale 1's is taken as scale 1's, the finest the sampled kernel resolves) to that of
// --min-freq (default: 1 + a tenth of the signal or piece, the window's range), by 2^(1 / voices);
// the frequency of a scale is scaleFrequency's (scale_frequency.h).
// Throws GridError for a --grid-length time without a rate, a grid length out of range, and a
// --min-freq at or above scale 1's frequency.
StreamGrid gridFor(const GridOptions& o, uint64_t samples, double rate,
                   std::optional<uint64_t> pieceLength = std::nullopt);

// A line for --verbose describing `grid`, e.g. "800 scales, the window's for 2500 samples (1 to
// 250.7)" or "109 scales, 16 per octave, from 1 to 112.5 (56.27 Hz to 0.5 Hz)"; frequencies in
// Hz with a rate, in cycles per sample without.
std::string describeGrid(const StreamGrid& grid, double rate);
