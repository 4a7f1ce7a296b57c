// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The scale grid that denoise and scalogram analyse with: the window's grid for the whole signal
// (the default), the window's grid for a piece of L samples (a grid length, or a reference piece
// in denoise), or a logarithmic grid of voices per octave between two frequencies; and the band
// that two frequencies select on the window's grid in denoise.

#include "frame_grid.h"
#include "log_grid.h"
#include "setting_words.h"
#include "streaming.h"
#include "time_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Voices per octave of a logarithmic grid: the range taken, and the default.
inline constexpr int kFewestVoices = 1, kMostVoices = 64, kDefaultVoices = 16;

struct GridChoice {
    std::optional<TimeValue> length; // the window's grid for a piece this long
    bool logarithmic = false;        // a logarithmic grid instead of the window's
    std::optional<int> voices;       // per octave (default kDefaultVoices)
    // The band as given: Hz with a rate, cycles per sample without.
    std::optional<double> minFreq, maxFreq;
    // Whether the band may select rows of the window's grid (denoise); without, it needs the
    // logarithmic grid, which it bounds.
    bool bandOnWindowGrid = false;
};

// Checks the settings together: a grid length in samples within 1..kLongestStreamedSignal; voices
// within kFewestVoices..kMostVoices, frequencies positive finite numbers; voices only with the
// logarithmic grid, which takes no grid length, and frequencies only with it unless
// bandOnWindowGrid; the lower frequency below the upper one. Throws SettingError.
void checkGridChoice(const GridChoice& o, const SettingWords& words);

// The value of a grid length: a whole number of samples (1 to kLongestStreamedSignal) or a time
// such as "10s", which becomes samples at each recording's rate. Throws SettingError otherwise.
TimeValue gridLengthValue(const std::string& text, const SettingWords& words);

// The grid length that `length` (when given) names for a recording at `rate` samples per second
// (0: unknown): 0, the window's grid, without it. Throws SettingError for a time without a rate,
// or a length outside 1..kLongestStreamedSignal samples.
uint64_t gridLengthSamples(const std::optional<TimeValue>& length, double rate,
                           const SettingWords& words);

// The grid for a signal of `samples` samples (>= 1) at `rate` samples per second (0: unknown),
// `pieceLength` (>= 1 when given) being the length of the piece the grid is chosen on
// (a reference): the window's grid for that length, or the default band of a logarithmic grid
// reaches to a tenth of it instead of a tenth of the signal.
// A logarithmic grid runs from the scale of the upper frequency (default: scale 1; a higher
// frequency than scale 1's is taken as scale 1's, the finest the sampled kernel resolves) to that
// of the lower frequency (default: 1 + a tenth of the signal or piece, the window's range), by 2^(1
// / voices); the frequency of a scale is scaleFrequency's (scale_frequency.h). Throws SettingError
// for a grid length time without a rate, a grid length out of range, and a lower frequency at or
// above scale 1's, or below the coarsest scale's.
StreamGrid gridFor(const GridChoice& o, uint64_t samples, double rate, const SettingWords& words,
                   std::optional<uint64_t> pieceLength = std::nullopt);

// The frame (frame.h) that the threshold from the noise analyses with: without grid settings the
// frame's own logarithmic grid (kFrameVoices per octave from the Nyquist frequency down to
// kFrameCoarsestScale), which does not depend on the signal; with them, gridFor's grid completed
// to a frame (its missing fine scales added, at its voices for a logarithmic grid, else at
// kFrameVoices). Throws as gridFor, and SettingError for a grid the frame cannot take.
FrameGrid frameGridFor(const GridChoice& o, uint64_t samples, double rate,
                       const SettingWords& words,
                       std::optional<uint64_t> pieceLength = std::nullopt);

// What the two frequencies select on `grid`, and what a value beyond its reach was taken as.
// On the window's grid (a grid length's too), the scale window of the rows whose frequency
// (mexicanHatPeakFrequency: where a tone's amplitude view peaks, the label of the scalogram's rows
// with a rate) lies between the lower and the upper frequency, both included; an upper frequency
// above the finest row's keeps every fine row, a lower one below the coarsest row's every coarse
// row, each with a note. On a logarithmic grid the frequencies are the grid's own ends (gridFor):
// no scale window, and a note when the upper frequency lies above scale 1's. No frequency: no
// scale window and no note. `grid` is the grid gridFor made for the same choice; `rate` as
// gridFor's. Notes are sentences in the caller's words, without a file's name. Throws
// SettingError for a band that keeps no row of the grid.
struct FrequencyBand {
    std::optional<ScaleBounds> scales; // for SliderSettings::band
    std::vector<std::string> notes;
};
FrequencyBand frequencyBand(const GridChoice& o, const StreamGrid& grid, double rate,
                            const SettingWords& words);

// A line describing a frame: "53 rows and the residual, about 8 per octave, from 0.7071 to 64
// (0.5 cycles per sample to 0.003517 cycles per sample)": where its finest and coarsest rows peak
// (frameRowFrequency), in Hz with a rate.
std::string describeFrame(const FrameGrid& frame, double rate);

// A line describing `grid`, e.g. "800 scales, the window's for 2500 samples (1 to
// 250.7)" or "109 scales, 16 per octave, from 1 to 112.5 (56.27 Hz to 0.5 Hz)"; frequencies in
// Hz with a rate, in cycles per sample without.
std::string describeGrid(const StreamGrid& grid, double rate);
