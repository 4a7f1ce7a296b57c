// SPDX-License-Identifier: GPL-3.0-or-later
#include "scale_frequency.h"

#include "mexican_hat.h"

// Scale and frequency are inversely proportional through kMexicanHatPeakFrequency * rate, so one
// quotient converts either way; the divisor must be above zero. Doubling the scale halves the
// frequency.
double scaleFrequency(double scale, double rate) {
    return kMexicanHatPeakFrequency * rate / scale;
}

std::vector<double> scaleFrequencies(const std::vector<double>& scales, double rate) {
    std::vector<double> frequencies;
    frequencies.reserve(scales.size());
    for (const double s : scales)
        frequencies.push_back(scaleFrequency(s, rate));
    return frequencies;
}

double frequencyScale(double frequency, double rate) {
    return kMexicanHatPeakFrequency * rate / frequency;
}
