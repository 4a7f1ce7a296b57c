// SPDX-License-Identifier: GPL-3.0-or-later
#include "threshold_choice.h"

#include "noise_threshold.h"

#include <cmath>

// Refuses settings that are out of range or contradict each other, and works out the noise level
// and threshold that can be fixed from the settings alone. The three checks change nothing and
// throw SettingError at the first broken rule, so the order of the tests decides which message the
// user sees. The two functions at the end prefer a number the user gave, then fall back on the
// reference piece, and return empty when there is neither.
void checkSliders(const SliderSettings& s, const SettingWords& words) {
    // Written as a negated range so that NaN, which fails every comparison, is refused as well.
    if (!(s.threshold >= 0 && s.threshold <= 100))
        throw SettingError{words.threshold + " takes a percent from 0 to 100, not " +
                           shortestNumber(s.threshold)};
    const std::pair<int, const std::string*> band[] = {{s.minScale, &words.minScale},
                                                       {s.maxScale, &words.maxScale}};
    for (const auto& [percent, word] : band)
        if (percent < 0 || percent > 100)
            throw SettingError{*word + " takes a whole number of percent from 0 to 100, not " +
                               std::to_string(percent)};
    // Equal bounds pass: 40 and 40 is accepted, 60 and 40 is not.
    if (s.minScale > s.maxScale)
        throw SettingError{words.minScale + " must not exceed " + words.maxScale};
}

void checkThresholdChoice(const ThresholdChoice& t, bool gridLength, const SettingWords& words,
                          const SliderSettings& s) {
    // percentGiven is tested rather than the percentage itself, which holds a number whether or
    // not the user set it.
    if (t.value && (t.percentGiven || t.automatic))
        throw SettingError{words.threshold + " and " + words.thresholdValue +
                           " both set the threshold: give one"};
    if (t.value && !(std::isfinite(*t.value) && *t.value >= 0))
        throw SettingError{words.thresholdValue + " takes a magnitude, a number of 0 or more"};
    if (t.reference && gridLength)
        throw SettingError{words.reference + " sets the grid to the piece's length; it cannot be " +
                           "combined with " + words.gridLength};
    if (t.noise && !t.automatic)
        throw SettingError{words.noise + " gives the noise to " + words.automatic +
                           "; add it, or leave the noise out"};
    if (t.noise && !(std::isfinite(*t.noise) && *t.noise >= 0))
        throw SettingError{words.noise +
                           " takes the noise's standard deviation, a number of 0 or more"};
    // 0 and 100 mean the full band, so giving just these values explicitly is not refused.
    if (t.automatic && (s.minScale != 0 || s.maxScale != 100))
        throw SettingError{words.automatic + " keeps every scale, shrinking each against the " +
                           "noise; " + words.minScale + " and " + words.maxScale +
                           " go with a percentage"};
}

void checkFrequencyBand(const GridChoice& g, const ThresholdChoice& t, const SliderSettings& s,
                        const SettingWords& words) {
    // One frequency is enough to go on to the tests below; on a logarithmic grid the frequencies
    // bound the grid itself and clash with neither setting.
    if (g.logarithmic || !(g.minFreq || g.maxFreq))
        return;
    const std::string both = words.minFreq + " and " + words.maxFreq;
    if (s.minScale != 0 || s.maxScale != 100)
        throw SettingError{both + " set the band in frequencies, " + words.minScale + " and " +
                           words.maxScale + " in percent of the scales: give one"};
    if (t.automatic)
        throw SettingError{words.automatic + " keeps every scale, shrinking each against the " +
                           "noise; " + both + " select the band kept with a percentage, or " +
                           "bound the frame's grid with " + words.logGrid};
}

std::optional<double> fixedNoise(const ThresholdChoice& t) {
    // Without a reference this hands back t.noise, which may be empty; a given noise, even 0, wins
    // over the estimate.
    if (t.noise || !t.reference)
        return t.noise;
    return estimateNoise(t.piece.data(), static_cast<int64_t>(t.piece.size()));
}

std::optional<double> fixedThreshold(const ThresholdChoice& t, const StreamGrid& grid) {
    if (t.value || !t.reference)
        return t.value;
    // The percentage counts only here: an explicit value has already been returned unchanged.
    return referenceThreshold(t.piece, grid, t.percent);
}
