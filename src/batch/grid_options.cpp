// SPDX-License-Identifier: GPL-3.0-or-later
#include "grid_options.h"

#include "arguments.h"
#include "log_grid.h"
#include "mexican_hat.h"
#include "scale_frequency.h"
#include "streamed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr int kDefaultVoices = 16;
// The coarsest scale whose kernel (2 kMexicanHatHalfWidth s samples) the engine's int indices
// hold twice over.
constexpr double kCoarsestScale =
    std::numeric_limits<int>::max() / static_cast<int>(4 * kMexicanHatHalfWidth);

// A number as --verbose prints it: 4 significant digits.
std::string shortNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return text;
}

// A frequency in cycles per sample as the user gave it: Hz with a rate.
std::string frequencyText(double cyclesPerSample, double rate) {
    return rate > 0 ? shortNumber(cyclesPerSample * rate) + " Hz"
                    : shortNumber(cyclesPerSample) + " cycles per sample";
}

} // namespace

bool readGridOption(ArgumentReader& r, GridOptions& o) {
    const std::string& a = r.current();
    if (a == "--grid-length") {
        o.length = parseGridLength(a, r.value());
    } else if (a == "--grid") {
        const std::string v = r.value();
        if (v != "linear" && v != "log")
            throw UsageError{a + " takes linear or log, not '" + v + "'"};
        o.logarithmic = v == "log";
    } else if (a == "--voices") {
        o.voices = parseWholeNumber(a, r.value(), 1, 64);
    } else if (a == "--min-freq" || a == "--max-freq") {
        const double f = parsePositiveNumber(
            a, r.value(), "a frequency, in Hz with a rate or in cycles per sample without");
        (a == "--min-freq" ? o.minFreq : o.maxFreq) = f;
    } else {
        return false;
    }
    return true;
}

void checkGridOptions(const GridOptions& o) {
    if (!o.logarithmic && (o.voices || o.minFreq || o.maxFreq))
        throw UsageError{std::string(o.voices    ? "--voices"
                                     : o.minFreq ? "--min-freq"
                                                 : "--max-freq") +
                         " sets a logarithmic grid: add --grid=log"};
    if (o.logarithmic && o.length)
        throw UsageError{"--grid-length sets the window's grid; it cannot be combined with "
                         "--grid=log"};
    if (o.minFreq && o.maxFreq && !(*o.minFreq < *o.maxFreq))
        throw UsageError{"--min-freq must be below --max-freq"};
}

StreamGrid gridFor(const GridOptions& o, uint64_t samples, double rate,
                   std::optional<uint64_t> pieceLength) {
    if (!o.logarithmic) {
        uint64_t length = pieceLength.value_or(0);
        if (o.length) {
            try {
                length = gridLengthSamples(o.length, rate);
            } catch (const TimeValueError& e) {
                throw GridError{"--grid-length: " + e.message};
            }
        }
        return batchGrid(samples, length);
    }
    // Frequencies in cycles per sample.
    const double unit = rate > 0 ? rate : 1.0;
    if (o.minFreq && *o.minFreq / unit >= mexicanHatPeakFrequency(1.0))
        throw GridError{"--min-freq: " + frequencyText(*o.minFreq / unit, rate) +
                        " is at or above the highest frequency the wavelet resolves, " +
                        frequencyText(mexicanHatPeakFrequency(1.0), rate) + " (that of scale 1)"};
    const double finest =
        o.maxFreq ? std::max(1.0, mexicanHatPeakScale(*o.maxFreq / unit)) : 1.0;
    const double span = static_cast<double>(pieceLength.value_or(samples));
    const double coarsest = o.minFreq ? mexicanHatPeakScale(*o.minFreq / unit)
                                      : std::min(1.0 + span / 10.0, kCoarsestScale);
    if (coarsest > kCoarsestScale)
        throw GridError{"--min-freq: " + frequencyText(*o.minFreq / unit, rate) +
                        " is below the lowest frequency a grid reaches, " +
                        frequencyText(mexicanHatPeakFrequency(kCoarsestScale), rate)};
    return logStreamGrid(finest, std::max(finest, coarsest), o.voices.value_or(kDefaultVoices));
}

std::string describeGrid(const StreamGrid& grid, double rate) {
    const double finest = grid.scales.front(), coarsest = grid.scales.back();
    const std::string range = shortNumber(finest) + " to " + shortNumber(coarsest);
    const std::string count = std::to_string(grid.scales.size()) + " scales";
    if (grid.ratio == 0.0)
        return count + ", the window's for " + std::to_string(grid.length) + " samples (" + range +
               ")";
    const int voices = static_cast<int>(std::lround(1.0 / std::log2(grid.ratio)));
    return count + ", " + std::to_string(voices) + " per octave, from " + range + " (" +
           frequencyText(scaleFrequency(finest), rate) + " to " +
           frequencyText(scaleFrequency(coarsest), rate) + ")";
}
