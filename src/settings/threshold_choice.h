// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How denoise finds a signal's threshold: a percentage of the signal's own largest coefficient
// magnitude (the window's rule), of a reference piece's on the same grid (so that settings chosen
// in the window on the piece carry over to the whole recording), an absolute value, or set from
// the noise by the frame's denoiser (frame_denoise.h: the noise's sigma given, estimated on the
// reference piece, or estimated on the signal); and the checks of the sliders and the threshold
// together, the same for every front end.

#include "grid_choice.h"
#include "setting_words.h"
#include "stream_grid.h"
#include "streamed_denoise.h"

#include <optional>
#include <string>
#include <vector>

struct ThresholdChoice {
    double percent = 0;          // of the largest coefficient magnitude, 0..100, any fraction
    bool percentGiven = false;   // the percentage was set, even to 0
    std::optional<double> value; // an absolute threshold, in the coefficients' units
    // The reference piece: its name for messages (a path), and its samples once read.
    std::optional<std::string> reference;
    std::vector<double> piece;
    bool automatic = false;      // set from the noise, by the frame's denoiser
    std::optional<double> noise; // the noise's standard deviation, instead of its estimate
};

// Throws SettingError unless the threshold is a percentage from 0 to 100 (any fraction), the band's
// ends whole percentages from 0 to 100, and the lower end of the band does not exceed its upper
// end.
void checkSliders(const SliderSettings& s, const SettingWords& words);

// Checks the threshold settings together: not both a percentage (or the threshold from the noise)
// and an absolute value (a percentage of 0 given counts); an absolute value finite and at least 0;
// a reference, which sets the grid to the piece's length, without a grid length (`gridLength`:
// one was given); a noise only with the threshold from the noise, finite and at least 0; the
// threshold from the noise with the whole band of scales (`s`: the sliders). Throws SettingError.
void checkThresholdChoice(const ThresholdChoice& t, bool gridLength, const SettingWords& words,
                          const SliderSettings& s = {});

// Checks a band given in frequencies on the window's grid (g.bandOnWindowGrid) against the other
// settings of denoise: it replaces the band's percentages, which must stay at 0 and 100, and the
// threshold from the noise, which keeps every scale, does not take it. Throws SettingError.
void checkFrequencyBand(const GridChoice& g, const ThresholdChoice& t, const SliderSettings& s,
                        const SettingWords& words);

// The noise's sigma for the threshold from the noise fixed before a signal is read: the noise
// given, or estimated on the reference piece; none when each signal's own estimate decides.
// Throws std::invalid_argument when the piece shows no noise (estimateNoise).
std::optional<double> fixedNoise(const ThresholdChoice& t);

// The threshold fixed before a signal is read: the absolute value, or the percentage of the
// piece's largest coefficient magnitude over `grid`; none when the signal's own largest
// coefficient decides. Throws ValuesTooLarge when the piece's coefficients overflow.
std::optional<double> fixedThreshold(const ThresholdChoice& t, const StreamGrid& grid);
