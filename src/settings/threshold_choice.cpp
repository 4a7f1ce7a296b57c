// SPDX-License-Identifier: GPL-3.0-or-later
#include "threshold_choice.h"

#include <cmath>

void checkSliders(const SliderSettings& s, const SettingWords& words) {
    const std::pair<int, const std::string*> sliders[] = {
        {s.threshold, &words.threshold}, {s.minScale, &words.minScale}, {s.maxScale, &words.maxScale}};
    for (const auto& [percent, word] : sliders)
        if (percent < 0 || percent > 100)
            throw SettingError{*word + " takes a whole number of percent from 0 to 100, not " +
                               std::to_string(percent)};
    if (s.minScale > s.maxScale)
        throw SettingError{words.minScale + " must not exceed " + words.maxScale};
}

void checkThresholdChoice(const ThresholdChoice& t, bool gridLength, const SettingWords& words) {
    if (t.value && t.percentGiven)
        throw SettingError{words.threshold + " and " + words.thresholdValue +
                           " both set the threshold: give one"};
    if (t.value && !(std::isfinite(*t.value) && *t.value >= 0))
        throw SettingError{words.thresholdValue + " takes a magnitude, a number of 0 or more"};
    if (t.reference && gridLength)
        throw SettingError{words.reference + " sets the grid to the piece's length; it cannot be " +
                           "combined with " + words.gridLength};
}

std::optional<double> fixedThreshold(const ThresholdChoice& t, const StreamGrid& grid) {
    if (t.value || !t.reference)
        return t.value;
    return referenceThreshold(t.piece, grid, t.percent);
}
